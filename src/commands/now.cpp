#include "app/now.h"
#include "app/quiet.h"
#include "commands/args.h"
#include "commands/commands.h"

namespace tirvel {

namespace {

// 1 to 1440 minutes, or none.
std::expected<std::optional<std::chrono::minutes>, CommandError> minutes_or_none(
    const std::optional<std::int64_t>& minutes) {
    if (!minutes) return std::nullopt;
    if (*minutes < 1 || *minutes > 1440) {
        return std::unexpected(CommandError{"error", "invalid minutes: " + std::to_string(*minutes) + " (1 to 1440)"});
    }
    return std::chrono::minutes(*minutes);
}

}  // namespace

// The settings page's "now" strip: what the tray shows, and what the tray does that the window did not offer.
void register_now_commands(CommandRouter& router, const CommandContext& ctx) {
    // What is glowing, paused, quiet and held, as now_json() writes it; "now:changed" carries each change.
    router.add("get_now", CommandRouter::Runs::on_executor,
               [ctx](const Json&) -> std::expected<BoundCall, std::string> {
                   return [ctx]() -> CommandResult { return ctx.state.now->current_json(); };
               });

    // Pauses all reminders for `minutes` (1 to 1440), or until resumed (null), as the tray's "Pause reminders".
    router.add("pause_reminders", CommandRouter::Runs::on_executor,
               [ctx](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto minutes = args::get<std::optional<std::int64_t>>(a, "minutes", "pause_reminders");
                   if (!minutes) return std::unexpected(minutes.error());
                   return [ctx, minutes = *minutes]() -> CommandResult {
                       auto by = minutes_or_none(minutes);
                       if (!by) return std::unexpected(by.error());
                       ctx.state.scheduler_tx->send(
                           *by ? SchedulerSignal::snooze_until(
                                     std::chrono::floor<std::chrono::seconds>(ctx.clock->utc_now() + **by))
                               : SchedulerSignal::pause_indefinite());
                       return nullptr;
                   };
               });

    router.add("resume_reminders", CommandRouter::Runs::on_executor,
               [ctx](const Json&) -> std::expected<BoundCall, std::string> {
                   return [ctx]() -> CommandResult {
                       ctx.state.scheduler_tx->send(SchedulerSignal::resume());
                       return nullptr;
                   };
               });

    // Quiet for `minutes` (1 to 1440), or sound and notifications back on (null), as the tray's "Quiet".
    router.add("set_quiet", CommandRouter::Runs::on_executor,
               [ctx](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto minutes = args::get<std::optional<std::int64_t>>(a, "minutes", "set_quiet");
                   if (!minutes) return std::unexpected(minutes.error());
                   return [ctx, minutes = *minutes]() -> CommandResult {
                       auto for_ = minutes_or_none(minutes);
                       if (!for_) return std::unexpected(for_.error());
                       if (auto r = set_quiet(ctx.state, *ctx.clock, *for_); !r)
                           return std::unexpected(CommandError::from(r.error()));
                       return nullptr;
                   };
               });

    // Ends the program, as the tray's "Quit" does (exit status 0).
    router.add("quit", CommandRouter::Runs::on_executor, [ctx](const Json&) -> std::expected<BoundCall, std::string> {
        return [ctx]() -> CommandResult {
            ctx.quit();
            return nullptr;
        };
    });
}

}  // namespace tirvel
