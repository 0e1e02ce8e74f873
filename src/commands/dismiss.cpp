/*
 * Connects the actions on a glow already shown, which are dismissing it, snoozing it and taking a
 * dismissal back, to the functions that do the work. The handlers capture a copy of the context
 * and run on the executor. Dismissing and undoing work on the same overlay and dismiss history,
 * which is how an undo finds what an earlier dismissal left. Each command answers with an id, or
 * null when the function gave none.
 */
#include "app/snooze.h"
#include "commands/args.h"
#include "commands/commands.h"
#include "overlay/dismiss_history.h"

namespace tirvel {

namespace {

// No id is a normal answer and not a failure; failures have been returned before this is reached.
Json id_or_null(const std::optional<std::int64_t>& id) {
    return id ? Json(*id) : Json(nullptr);
}

}  // namespace

void register_dismiss_commands(CommandRouter& router, const CommandContext& ctx) {
    router.add("dismiss_current", CommandRouter::Runs::on_executor,
               [ctx](const Json&) -> std::expected<BoundCall, std::string> {
                   return [ctx]() -> CommandResult {
                       auto r = dismiss_by_user(*ctx.state.overlay, *ctx.state.dismiss_history, *ctx.clock, "tray");
                       if (!r) return std::unexpected(CommandError::from(r.error()));
                       return id_or_null(*r);
                   };
               });

    // The tray's "Snooze this reminder": the newest glow comes back `minutes` (1 to 1440) later.
    router.add("snooze_current", CommandRouter::Runs::on_executor,
               [ctx](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto minutes = args::get<std::int64_t>(a, "minutes", "snooze_current");
                   if (!minutes) return std::unexpected(minutes.error());
                   return [ctx, minutes = *minutes]() -> CommandResult {
                       // The type was checked when the call was bound, the range only now, so 0 or
                       // 1441 fails as the command's own error and not as an invalid argument. The
                       // check must precede the snooze, which receives the number as a duration.
                       if (minutes < 1 || minutes > 1440) {
                           return std::unexpected(
                               CommandError{"error", "invalid minutes: " + std::to_string(minutes) + " (1 to 1440)"});
                       }
                       auto r = snooze_current_glow(ctx.state, *ctx.clock, std::chrono::minutes(minutes));
                       if (!r) return std::unexpected(CommandError::from(r.error()));
                       return id_or_null(*r);
                   };
               });

    router.add("undo_last_dismiss", CommandRouter::Runs::on_executor,
               [ctx](const Json&) -> std::expected<BoundCall, std::string> {
                   return [ctx]() -> CommandResult {
                       // Unlike a dismissal, the undo is also given the database.
                       auto r = undo_newest_dismissal(*ctx.state.overlay, *ctx.state.dismiss_history, *ctx.clock,
                                                      *ctx.state.db);
                       if (!r) return std::unexpected(CommandError::from(r.error()));
                       return id_or_null(*r);
                   };
               });
}

}  // namespace tirvel
