#pragma once

#include <optional>

#include "commands/commands.h"
#include "support/fake_autostart.h"
#include "support/fake_launcher.h"
#include "support/fake_shortcuts.h"
#include "support/fake_updates.h"
#include "support/test_app.h"

namespace tirvel::testing {

// Every port the commands reach besides the shell, as fakes.
struct CommandFakes {
    FakeShortcuts shortcuts;  // the dismiss chord's registration
    FakeShortcuts snooze_shortcuts;
    FakeAutostart autostart;
    FakeLauncher launcher;
    FakeHttp http;
    FakeInstaller installer;
    GnomeKeys* gnome = nullptr;  // GNOME's keyboard settings, where a test gives them
    int quits = 0;               // how often a command ended the program

    // What the command bodies see: `app`'s state, shell and clock, these fakes, and `updates` as the build's
    // updater configuration (none: updates are not built in).
    CommandContext context(TestApp& app, Executor& executor, std::optional<UpdaterConfig> updates = std::nullopt) {
        return CommandContext{app.state, app.shell, {shortcuts, snooze_shortcuts, gnome},
                              autostart, launcher,  {std::move(updates), http, installer},
                              executor,  app.clock, [this] { ++quits; }};
    }
};

}  // namespace tirvel::testing
