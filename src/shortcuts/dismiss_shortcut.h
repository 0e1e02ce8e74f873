#pragma once

#include <functional>
#include <memory>

#include "app/app_state.h"
#include "shortcuts/accelerator.h"
#include "support/executor.h"
#include "support/time.h"

namespace tirvel {

// The desktop's system-wide shortcuts: at most one is registered by the program at a time.
class GlobalShortcuts {
  public:
    virtual ~GlobalShortcuts() = default;
    // `on_press` runs on the GUI thread for each press (releases are not reported). Fails when the chord is taken.
    virtual Status register_shortcut(const Accelerator& accelerator, std::function<void()> on_press) = 0;
    virtual Status unregister_all() = 0;
};

inline constexpr std::string_view kShortcutsTarget = "tirvel_lib::shortcuts";

// Registers the stored dismiss shortcut. A text that does not parse fails and leaves the previous registration;
// a refused registration fails and leaves none. Each press dismisses the newest glow (method "shortcut").
Status register_dismiss_shortcut(GlobalShortcuts& shortcuts, const AppState& state, Executor& executor,
                                 std::shared_ptr<const Clock> clock);

// Makes `text` the dismiss shortcut: it must parse and register, and only then is it stored. On any failure the
// stored chord is registered again (also after a pause for recording), so the user is never left without one.
Status change_dismiss_shortcut(GlobalShortcuts& shortcuts, const AppState& state, Executor& executor,
                               std::shared_ptr<const Clock> clock, const std::string& text);

}  // namespace tirvel
