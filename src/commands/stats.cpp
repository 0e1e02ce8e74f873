/*
 * Registers the two read-only statistics commands, a summary as of now and a history over a given
 * number of days, both run on the executor with a pooled connection.
 */
#include "overlay/stats.h"
#include "commands/args.h"
#include "commands/commands.h"

namespace tirvel {

void register_stats_commands(CommandRouter& router, const CommandContext& ctx) {
    // The arguments are ignored, but the router still insists on an object, so the page sends {}.
    router.add("get_stats_summary", CommandRouter::Runs::on_executor,
               [pool = ctx.state.db, clock = ctx.clock](const Json&) -> std::expected<BoundCall, std::string> {
                   return [pool, clock] {
                       return with_connection(*pool, [&](db::Connection& c) {
                           // The clock is read when the body runs, so time spent waiting in the
                           // executor's queue does not make the summary stale.
                           return to_command_result(stats_summary(c, clock->utc_now()));
                       });
                   };
               });

    router.add("get_stats_history", CommandRouter::Runs::on_executor,
               [pool = ctx.state.db](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto days = args::get<std::int64_t>(a, "days", "get_stats_history");
                   if (!days) return std::unexpected(days.error());
                   return [pool, days = *days] {
                       return with_connection(
                           *pool, [&](db::Connection& c) { return to_command_result(stats_history(c, days)); });
                   };
               });
}

}  // namespace tirvel
