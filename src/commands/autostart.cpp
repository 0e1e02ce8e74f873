/*
 * Lets the pages read and switch the program's registration to start by itself, through the
 * Autostart object of the context. Both commands run on the executor and hold that object by
 * reference, so it must outlive the router's handlers. Reading never fails, while a failed switch
 * is reported with the direction that was tried.
 */
#include "commands/args.h"
#include "commands/commands.h"

namespace tirvel {

void register_autostart_commands(CommandRouter& router, const CommandContext& ctx) {
    router.add("get_autostart", CommandRouter::Runs::on_executor,
               [&autostart = ctx.autostart](const Json&) -> std::expected<BoundCall, std::string> {
                   // A registration that cannot be read counts as none.
                   return [&autostart]() -> CommandResult { return autostart.is_enabled().value_or(false); };
               });

    router.add("set_autostart", CommandRouter::Runs::on_executor,
               [&autostart = ctx.autostart](const Json& a) -> std::expected<BoundCall, std::string> {
                   // Checked before the call is bound, so a missing or non-boolean `enabled`
                   // changes nothing.
                   auto enabled = args::get<bool>(a, "enabled", "set_autostart");
                   if (!enabled) return std::unexpected(enabled.error());
                   return [&autostart, enabled = *enabled]() -> CommandResult {
                       auto r = enabled ? autostart.enable() : autostart.disable();
                       if (!r) {
                           return std::unexpected(CommandError{
                               "error", (enabled ? "enable autostart: " : "disable autostart: ") + r.error().what()});
                       }
                       // Success carries no data; a page that wants the resulting state asks
                       // get_autostart.
                       return nullptr;
                   };
               });
}

}  // namespace tirvel
