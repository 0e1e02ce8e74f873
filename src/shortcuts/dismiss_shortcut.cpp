/*
 * Keeps the dismiss chord registered with the desktop and its text in the settings table. The
 * stored text is parsed and registered with a callback that posts the dismissal to the executor. A
 * change takes the same path with the new text and saves it last, so after a failure the row still
 * names the chord to go back to.
 */
#include "shortcuts/dismiss_shortcut.h"

#include "db/settings.h"
#include "overlay/dismiss_history.h"
#include "support/log.h"

namespace tirvel {

namespace {

// Registers `text` as the dismiss chord in place of any other. A text that does not parse changes nothing.
Status register_chord(GlobalShortcuts& shortcuts, const AppState& state, Executor& executor,
                      std::shared_ptr<const Clock> clock, const std::string& text) {
    // Parsed first, while the previous chord is still registered, so that a bad text can return
    // without touching it.
    auto accelerator = parse_accelerator(text);
    if (!accelerator) return fail(accelerator.error());
    (void)shortcuts.unregister_all();
    // Runs on the GUI thread and only posts. The copies of `state` and `clock` live as long as the
    // callback, while `executor` is a reference and must outlive the registration.
    auto on_press = [state, &executor, clock] {
        executor.post([state, clock] {
            auto r = dismiss_by_user(*state.overlay, *state.dismiss_history, *clock, "shortcut");
            if (!r) logging::log(kShortcutsTarget, logging::Level::warn, "shortcut dismiss failed: ", r.error().what());
        });
    };
    if (auto r = shortcuts.register_shortcut(*accelerator, on_press); !r) return r;
    logging::log(kShortcutsTarget, logging::Level::info, "registered dismiss shortcut: ", text);
    return {};
}

Result<std::string> stored_chord(const AppState& state) {
    std::optional<std::string> stored;
    auto c = state.db->acquire();
    if (!c) return std::unexpected(c.error());
    auto stmt = (*c)->prepare("SELECT value FROM settings WHERE key = 'global_shortcut_dismiss'");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    // Without a row `stored` stays empty, which lets dismiss_shortcut_text tell a missing setting
    // from a stored text.
    if (*row) stored = stmt->text(0);
    return dismiss_shortcut_text(stored);
}

}  // namespace

Status register_dismiss_shortcut(GlobalShortcuts& shortcuts, const AppState& state, Executor& executor,
                                 std::shared_ptr<const Clock> clock) {
    auto text = stored_chord(state);
    if (!text) return std::unexpected(text.error());
    return register_chord(shortcuts, state, executor, std::move(clock), *text);
}

Status change_dismiss_shortcut(GlobalShortcuts& shortcuts, const AppState& state, Executor& executor,
                               std::shared_ptr<const Clock> clock, const std::string& text) {
    // A rejected text still registers the stored chord, because it may have been unregistered for
    // recording.
    if (auto parsed = parse_accelerator(text); !parsed) {
        (void)register_dismiss_shortcut(shortcuts, state, executor, clock);
        return fail(parsed.error());
    }
    auto registered = register_chord(shortcuts, state, executor, clock, text);
    // Saved only once the desktop has accepted the chord; a refused one leaves the row as it was
    // and `stored` as a plain success.
    Status stored = registered ? [&]() -> Status {
        auto c = state.db->acquire();
        if (!c) return std::unexpected(c.error());
        return db::write_setting(**c, "global_shortcut_dismiss", Json(text));
    }()
        : Status{};
    if (registered && stored) return {};
    // The stored chord is active again, whatever happened to the new one.
    (void)register_dismiss_shortcut(shortcuts, state, executor, clock);
    // Checked before `stored`, which holds an error only when the registration worked and the
    // write failed.
    if (!registered) return std::unexpected(std::move(registered.error()).context("cannot use " + text));
    return std::unexpected(std::move(stored.error()).context("saving the shortcut"));
}

}  // namespace tirvel
