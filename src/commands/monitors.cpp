/*
 * Answers list_monitors through a shell held by reference, so that shell must outlive the
 * registered handler; arguments are ignored.
 */
#include "overlay/monitors.h"
#include "commands/commands.h"

namespace tirvel {

void register_monitor_commands(CommandRouter& router, const CommandContext& ctx) {
    router.add("list_monitors", CommandRouter::Runs::on_caller,
               [&shell = ctx.shell](const Json&) -> std::expected<BoundCall, std::string> {
                   return [&shell] { return to_command_result(list_monitors(shell)); };
               });
}

}  // namespace tirvel
