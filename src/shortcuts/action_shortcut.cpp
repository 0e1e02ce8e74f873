/*
 * Turns the stored dismiss and snooze chords into live system-wide shortcuts and carries a changed
 * chord through registration, storage and the GNOME entry, in that order. Both paths meet in
 * register_chord: register_action_shortcut brings it the text from stored_chord,
 * change_action_shortcut brings new text. A press runs the callback from press_action, which posts
 * the work to the executor. The settings row is the fallback: a new chord is saved after it has
 * registered, and a failed change registers the stored one again.
 */
#include "shortcuts/action_shortcut.h"

#include <thread>

#include "app/snooze.h"
#include "db/settings.h"
#include "overlay/dismiss_history.h"
#include "shortcuts/gnome_keys.h"
#include "support/log.h"

namespace tirvel {

namespace {

ShortcutAction other(ShortcutAction action) {
    return action == ShortcutAction::dismiss ? ShortcutAction::snooze : ShortcutAction::dismiss;
}

// The settings row of the action, for example "global_shortcut_snooze". Reading and saving both
// build the key here, so they cannot drift apart.
std::string setting_key(ShortcutAction action) {
    return "global_shortcut_" + std::string(action_name(action));
}

// The callback copies `state` and shares the clock, but holds the executor by reference, so the
// executor must outlive the registration. A press just posts a job; the database work happens
// there, and its failure can only be logged because nobody waits for a result.
std::function<void()> press_action(ShortcutAction action, const AppState& state, Executor& executor,
                                   std::shared_ptr<const Clock> clock) {
    return [action, state, &executor, clock] {
        executor.post([action, state, clock] {
            if (action == ShortcutAction::dismiss) {
                auto r = dismiss_by_user(*state.overlay, *state.dismiss_history, *clock, "shortcut");
                if (!r)
                    logging::log(kShortcutsTarget, logging::Level::warn, "shortcut dismiss failed: ", r.error().what());
            } else {
                auto r = snooze_current_glow(state, *clock, kShortcutSnooze);
                if (!r)
                    logging::log(kShortcutsTarget, logging::Level::warn, "shortcut snooze failed: ", r.error().what());
            }
        });
    };
}

// Fails when the other action's stored chord is the same key combination: one press cannot do both.
Status check_distinct(const AppState& state, ShortcutAction action, const Accelerator& accelerator) {
    // Parsed chords are compared, not texts, so "Ctrl+Shift+D" clashes with a stored
    // "CommandOrControl+Shift+D". A stored text that does not parse cannot clash, but a failed
    // read of it counts as a failure.
    auto theirs = stored_chord(state, other(action));
    if (!theirs) return std::unexpected(theirs.error());
    if (auto parsed = parse_accelerator(*theirs); parsed && *parsed == accelerator) {
        return fail("the " + std::string(action_name(other(action))) + " shortcut is " + *theirs);
    }
    return {};
}

// Registers `text` as the chord of `action` in place of its previous one. A text that does not parse changes
// nothing; "" (no snooze chord) leaves none. With `distinct`, the other action's chord is refused.
Status register_chord(const ActionShortcuts& shortcuts, ShortcutAction action, const AppState& state,
                      Executor& executor, std::shared_ptr<const Clock> clock, const std::string& text, bool distinct) {
    auto name = action_name(action);
    GlobalShortcuts& registration = shortcuts.of(action);
    // Only snooze may be without a chord. An empty dismiss text goes on to the parser like any
    // other.
    if (text.empty() && action == ShortcutAction::snooze) {
        if (auto r = registration.unregister_all(); !r) return r;
        registration.set_outcome({});
        logging::log(kShortcutsTarget, logging::Level::info, "no ", name, " shortcut");
        return {};
    }
    // Parsing comes before unregister_all, which is what keeps the previous chord working when the
    // text is bad.
    auto accelerator = parse_accelerator(text);
    if (!accelerator) return fail(accelerator.error());
    (void)registration.unregister_all();
    // From here on the old chord is gone, so a refusal leaves none active. The reason is kept as
    // the outcome for the settings page, and the same error goes back to the caller.
    auto refused = [&registration](Status r) {
        registration.set_outcome({false, r.error().message()});
        return r;
    };
    if (distinct) {
        if (auto r = check_distinct(state, action, *accelerator); !r) return refused(std::move(r));
    }
    if (auto r = registration.register_shortcut(*accelerator, press_action(action, state, executor, clock)); !r) {
        return refused(std::move(r));
    }
    registration.set_outcome({true, {}});
    logging::log(kShortcutsTarget, logging::Level::info, "registered ", name, " shortcut: ", text);
    return {};
}

// The GNOME shortcut of `action`, when the user added one, runs on the chord `text` from now on (none for "").
void follow_in_gnome(const ActionShortcuts& shortcuts, ShortcutAction action, const std::string& text) {
    if (!shortcuts.gnome) return;
    auto entry = shortcuts.gnome->read(action);
    // A failed read ends here too, without a log line: the chord itself is already registered and
    // stored.
    if (!entry || !*entry) return;  // not there: never written unasked
    auto accelerator = parse_accelerator(text);
    // Some chords register but have no GNOME form: "Shift+D" parses, yet gtk_binding refuses it.
    // The entry is then removed, since it would otherwise keep running on the old chord.
    bool bindable = accelerator && gtk_binding(*accelerator);
    Status r = bindable ? shortcuts.gnome->write(action, *accelerator) : shortcuts.gnome->remove(action);
    if (!r) {
        logging::log(kShortcutsTarget, logging::Level::warn, "the GNOME shortcut did not follow the ",
                     action_name(action), " chord: ", r.error().what());
    } else {
        logging::log(kShortcutsTarget, logging::Level::info, "the GNOME shortcut of ", action_name(action),
                     bindable       ? " now runs on " + text
                     : text.empty() ? std::string(" removed with its chord")
                                    : " removed: GNOME cannot bind " + text);
    }
}

}  // namespace

// A missing row gives the default, Ctrl+Shift+D for dismiss and "" for snooze. A row holding an
// empty text is not replaced by the default.
Result<std::string> stored_chord(const AppState& state, ShortcutAction action) {
    std::optional<std::string> stored;
    auto c = state.db->acquire();
    if (!c) return std::unexpected(c.error());
    auto stmt = (*c)->prepare("SELECT value FROM settings WHERE key = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    std::string key = setting_key(action);
    stmt->bind(1, key);
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (*row) stored = stmt->text(0);
    return shortcut_text(stored, action == ShortcutAction::dismiss ? "CommandOrControl+Shift+D" : "");
}

// Copies the stored chord into GNOME's settings and leaves the program's own registration alone.
// An unset snooze chord is an error here, as there is nothing to bind.
Status add_to_gnome(const ActionShortcuts& shortcuts, ShortcutAction action, const AppState& state) {
    if (!shortcuts.gnome) return fail("this desktop has no GNOME keyboard settings");
    auto text = stored_chord(state, action);
    if (!text) return std::unexpected(text.error());
    if (text->empty()) return fail("there is no " + std::string(action_name(action)) + " shortcut");
    auto accelerator = parse_accelerator(*text);
    if (!accelerator) return fail(accelerator.error());
    if (auto r = shortcuts.gnome->write(action, *accelerator); !r) return r;
    logging::log(kShortcutsTarget, logging::Level::info, "added the ", action_name(action),
                 " shortcut to GNOME's keyboard shortcuts: ", *text);
    return {};
}

Status remove_from_gnome(const ActionShortcuts& shortcuts, ShortcutAction action) {
    if (!shortcuts.gnome) return fail("this desktop has no GNOME keyboard settings");
    if (auto r = shortcuts.gnome->remove(action); !r) return r;
    logging::log(kShortcutsTarget, logging::Level::info, "removed the ", action_name(action),
                 " shortcut from GNOME's keyboard shortcuts");
    return {};
}

std::string_view action_name(ShortcutAction action) {
    return action == ShortcutAction::dismiss ? "dismiss" : "snooze";
}

Status register_action_shortcut(const ActionShortcuts& shortcuts, ShortcutAction action, const AppState& state,
                                Executor& executor, std::shared_ptr<const Clock> clock) {
    auto text = stored_chord(state, action);
    if (!text) return std::unexpected(text.error());
    // Stored chords that clash (set around the checks, through set_setting) leave the dismiss chord working.
    return register_chord(shortcuts, action, state, executor, std::move(clock), *text,
                          action == ShortcutAction::snooze);
}

Status register_action_shortcut_at_start(const ActionShortcuts& shortcuts, ShortcutAction action, const AppState& state,
                                         Executor& executor, std::shared_ptr<const Clock> clock, int attempts,
                                         std::chrono::milliseconds pause) {
    // With `attempts` 3 there are at most three tries and two pauses; 0 still tries once. The
    // pause blocks the calling thread.
    for (int attempt = 1;; ++attempt) {
        auto r = register_action_shortcut(shortcuts, action, state, executor, clock);
        // The retry depends on the exact text of kShortcutTaken. A registration that words or
        // wraps the message differently is not tried again.
        if (r || attempt >= attempts || r.error().message() != kShortcutTaken) return r;
        logging::log(kShortcutsTarget, logging::Level::info, "the ", action_name(action),
                     " shortcut is taken; trying again");
        std::this_thread::sleep_for(pause);
    }
}

Status change_action_shortcut(const ActionShortcuts& shortcuts, ShortcutAction action, const AppState& state,
                              Executor& executor, std::shared_ptr<const Clock> clock, const std::string& text) {
    bool clearing = text.empty() && action == ShortcutAction::snooze;
    // Recording a new chord may have suspended the stored one, so it is registered again before
    // the bad text is reported. The result of that is dropped in favour of the parse error.
    if (auto parsed = parse_accelerator(text); !parsed && !clearing) {
        (void)register_action_shortcut(shortcuts, action, state, executor, clock);
        return fail(parsed.error());
    }
    // Both actions are checked for a clash here, unlike in register_action_shortcut, where the
    // dismiss chord wins.
    auto registered = register_chord(shortcuts, action, state, executor, clock, text, true);
    // Saving is skipped when registration failed. `stored` is then a plain success, so the two
    // results together tell which step went wrong.
    Status stored = registered ? [&]() -> Status {
        auto c = state.db->acquire();
        if (!c) return std::unexpected(c.error());
        return db::write_setting(**c, setting_key(action), Json(text));
    }()
        : Status{};
    if (registered && stored) {
        follow_in_gnome(shortcuts, action, text);
        return {};
    }
    // The stored chord is active again, whatever happened to the new one.
    (void)register_action_shortcut(shortcuts, action, state, executor, clock);
    // For a failed save the new chord had been active for a moment; the call above has already
    // replaced it by the stored one.
    if (!registered) return std::unexpected(std::move(registered.error()).context("cannot use " + text));
    return std::unexpected(std::move(stored.error()).context("saving the shortcut"));
}

}  // namespace tirvel
