#pragma once

#include <functional>
#include <memory>

#include "app/app_state.h"
#include "autostart/autostart.h"
#include "commands/launcher.h"
#include "commands/router.h"
#include "shell/shell.h"
#include "shortcuts/action_shortcut.h"
#include "support/executor.h"
#include "support/time.h"
#include "updater/updater.h"

namespace tirvel {

// What the update commands reach: the build's configuration, the network and the platform's installer.
struct UpdateSupport {
    // May be empty, so the update commands must test it before use; the network and the installer
    // are always there.
    std::optional<UpdaterConfig> config;
    HttpClient& http;
    Installer& installer;
};

// What command bodies reach besides their arguments.
struct CommandContext {
    AppState state;
    Shell& shell;
    ActionShortcuts shortcuts;
    Autostart& autostart;
    Launcher& launcher;
    UpdateSupport updates;
    Executor& executor;
    std::shared_ptr<const Clock> clock;
    std::function<void()> quit;  // ends the program (exit status 0) once the current answers are sent
};

void register_settings_commands(CommandRouter& router, const CommandContext& context);
void register_monitor_commands(CommandRouter& router, const CommandContext& context);
void register_dismiss_commands(CommandRouter& router, const CommandContext& context);
void register_stats_commands(CommandRouter& router, const CommandContext& context);
void register_reminder_commands(CommandRouter& router, const CommandContext& context);
void register_backup_commands(CommandRouter& router, const CommandContext& context);
void register_glow_style_commands(CommandRouter& router, const CommandContext& context);
void register_shortcut_commands(CommandRouter& router, const CommandContext& context);
void register_autostart_commands(CommandRouter& router, const CommandContext& context);
void register_open_commands(CommandRouter& router, const CommandContext& context);
void register_update_commands(CommandRouter& router, const CommandContext& context);
void register_editor_draft_commands(CommandRouter& router);
void register_now_commands(CommandRouter& router, const CommandContext& context);

// Every command whose body exists.
inline void register_all_commands(CommandRouter& router, const CommandContext& context) {
    register_settings_commands(router, context);
    register_monitor_commands(router, context);
    register_dismiss_commands(router, context);
    register_stats_commands(router, context);
    register_reminder_commands(router, context);
    register_backup_commands(router, context);
    register_glow_style_commands(router, context);
    register_shortcut_commands(router, context);
    register_autostart_commands(router, context);
    register_open_commands(router, context);
    register_update_commands(router, context);
    register_editor_draft_commands(router);
    register_now_commands(router, context);
}

// Runs `body` with a pooled connection; a connection failure is the command's error.
template <class Body>
CommandResult with_connection(db::Pool& pool, Body&& body) {
    // The local handle keeps the connection until `body` returns, so `body` must not store the
    // reference or use it later. If none can be had, `body` is not called at all.
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(CommandError::from(connection.error()));
    // The first star opens the expected, the second the handle inside it.
    return body(**connection);
}

// A core result as a command result.
inline CommandResult to_command_result(Result<Json> result) {
    if (!result) return std::unexpected(CommandError::from(result.error()));
    return std::move(*result);
}

}  // namespace tirvel
