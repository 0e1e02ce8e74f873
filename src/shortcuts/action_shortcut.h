#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "shortcuts/accelerator.h"
#include "support/executor.h"
#include "support/time.h"

namespace tirvel {

// One of the desktop's system-wide shortcuts: at most one chord is registered through it at a time.
class GlobalShortcuts {
  public:
    virtual ~GlobalShortcuts() = default;
    // `on_press` runs on the GUI thread for each press (releases are not reported). Fails when the chord is taken.
    virtual Status register_shortcut(const Accelerator& accelerator, std::function<void()> on_press) = 0;
    virtual Status unregister_all() = 0;
    // Where a registered chord is not heard, in plain words; "" when it is heard from every window.
    virtual std::string limit() const { return {}; }
    // What became of the chord when it did not go the usual way, in plain words ("" otherwise). Any thread.
    virtual std::string note() const { return {}; }

    // What the last registration of a chord through this came to, for the settings page: whether one is active,
    // and why not when it failed. Any thread.
    struct Outcome {
        bool active = false;
        std::string problem;
        bool pending = false;  // the desktop has not answered yet
    };
    void set_outcome(Outcome outcome) {
        std::lock_guard lock(outcome_mutex_);
        outcome_ = std::move(outcome);
    }
    // A registration that the desktop answers later says itself what became of it.
    virtual Outcome outcome() const {
        std::lock_guard lock(outcome_mutex_);
        return outcome_;
    }

  private:
    mutable std::mutex outcome_mutex_;
    Outcome outcome_;
};

inline constexpr std::string_view kShortcutsTarget = "tirvel_lib::shortcuts";
// How a registration says that another program holds the chord.
inline constexpr std::string_view kShortcutTaken = "the shortcut is already taken by another program";

// What a system-wide shortcut does: dismiss the newest glow (setting "global_shortcut_dismiss", always set,
// "CommandOrControl+Shift+D" by default) or snooze it for `kShortcutSnooze` (setting "global_shortcut_snooze",
// none by default or when stored as "").
enum class ShortcutAction { dismiss, snooze };
inline constexpr ShortcutAction kShortcutActions[] = {ShortcutAction::dismiss, ShortcutAction::snooze};
inline constexpr std::chrono::minutes kShortcutSnooze{10};

std::string_view action_name(ShortcutAction action);  // "dismiss", "snooze"

class GnomeKeys;

// Each action's chord has its own registration; on GNOME, `gnome` reaches the custom shortcuts of its keyboard
// settings, where a chord can run this program's command line from every window (none elsewhere).
struct ActionShortcuts {
    GlobalShortcuts& dismiss;
    GlobalShortcuts& snooze;
    GnomeKeys* gnome = nullptr;
    GlobalShortcuts& of(ShortcutAction action) const { return action == ShortcutAction::dismiss ? dismiss : snooze; }
};

// Registers the stored chord of `action`. A text that does not parse fails and leaves the previous registration;
// a refused registration fails and leaves none; an unset snooze chord leaves none and succeeds.
Status register_action_shortcut(const ActionShortcuts& shortcuts, ShortcutAction action, const AppState& state,
                                Executor& executor, std::shared_ptr<const Clock> clock);

// At start-up: registers the stored chord of `action`; while it is refused as taken (a previous copy handing over
// to this one may still hold it), tries again every `pause`, `attempts` times in all.
Status register_action_shortcut_at_start(const ActionShortcuts& shortcuts, ShortcutAction action, const AppState& state,
                                         Executor& executor, std::shared_ptr<const Clock> clock, int attempts,
                                         std::chrono::milliseconds pause);

// Makes `text` the chord of `action` ("" clears the snooze chord): it must parse, differ from the other action's
// chord and register, and only then is it stored. On any failure the stored chord is registered again (also after
// a pause for recording), so the user is never left without the one they had. A GNOME shortcut of the action
// that the user added follows the stored chord: changed with it, removed when it is cleared or GNOME cannot bind it.
Status change_action_shortcut(const ActionShortcuts& shortcuts, ShortcutAction action, const AppState& state,
                              Executor& executor, std::shared_ptr<const Clock> clock, const std::string& text);

// The stored chord of `action` as text; "" for an unset snooze chord.
Result<std::string> stored_chord(const AppState& state, ShortcutAction action);

// Asked by the user: adds (or brings up to date) the GNOME shortcut that runs this program for `action` on its stored
// chord; takes it out again.
Status add_to_gnome(const ActionShortcuts& shortcuts, ShortcutAction action, const AppState& state);
Status remove_from_gnome(const ActionShortcuts& shortcuts, ShortcutAction action);

}  // namespace tirvel
