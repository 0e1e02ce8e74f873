#pragma once

#include <functional>
#include <optional>

#include "shortcuts/action_shortcut.h"

namespace tirvel::testing {

// Remembers the one registered shortcut so that a test can press it.
class FakeShortcuts final : public GlobalShortcuts {
  public:
    bool refuse = false;                   // as when another program holds every chord
    std::optional<std::string> taken_key;  // … or the chords with this key
    int refusals_left = 0;                 // … or every chord, this many more times
    int attempts = 0;
    std::string limit_text;  // where the desktop lets a chord be heard, as limit() says

    Status register_shortcut(const Accelerator& accelerator, std::function<void()> on_press) override {
        ++attempts;
        bool refused = refuse || taken_key == accelerator.key || refusals_left > 0;
        if (refusals_left > 0) --refusals_left;
        if (refused) return fail(std::string(kShortcutTaken));
        registered = accelerator;
        press = std::move(on_press);
        return {};
    }
    Status unregister_all() override {
        registered.reset();
        press = nullptr;
        return {};
    }

    std::string limit() const override { return limit_text; }

    std::optional<Accelerator> registered;
    std::function<void()> press;
};

}  // namespace tirvel::testing
