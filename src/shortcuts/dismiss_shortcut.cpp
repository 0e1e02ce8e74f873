#include "shortcuts/dismiss_shortcut.h"

#include "overlay/dismiss_history.h"
#include "support/log.h"

namespace tirvel {

Status register_dismiss_shortcut(GlobalShortcuts& shortcuts, const AppState& state, Executor& executor,
                                 std::shared_ptr<const Clock> clock) {
    std::optional<std::string> stored;
    {
        auto c = state.db->acquire();
        if (!c) return std::unexpected(c.error());
        auto stmt = (*c)->prepare("SELECT value FROM settings WHERE key = 'global_shortcut_dismiss'");
        if (!stmt) return std::unexpected(stmt.error());
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (*row) stored = stmt->text(0);
    }
    std::string text = dismiss_shortcut_text(stored);
    auto accelerator = parse_accelerator(text);
    if (!accelerator) return fail(accelerator.error());

    (void)shortcuts.unregister_all();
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

}  // namespace tirvel
