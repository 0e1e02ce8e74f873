#include "commands/args.h"
#include "commands/commands.h"
#include "shortcuts/dismiss_shortcut.h"
#include "support/log.h"

namespace tirvel {

void register_shortcut_commands(CommandRouter& router, const CommandContext& ctx) {
    router.add("pause_dismiss_shortcut", CommandRouter::Runs::on_caller,
               [&shortcuts = ctx.shortcuts](const Json&) -> std::expected<BoundCall, std::string> {
                   return [&shortcuts]() -> CommandResult {
                       if (auto r = shortcuts.unregister_all(); !r) {
                           return std::unexpected(CommandError::from(r.error()));
                       }
                       logging::log(kShortcutsTarget, logging::Level::info,
                                    "unregistered dismiss shortcut (recording mode)");
                       return nullptr;
                   };
               });

    router.add("set_dismiss_shortcut", CommandRouter::Runs::on_executor,
               [ctx](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto text = args::get<std::string>(a, "shortcut", "set_dismiss_shortcut");
                   if (!text) return std::unexpected(text.error());
                   return [ctx, text = *text]() -> CommandResult {
                       auto r = change_dismiss_shortcut(ctx.shortcuts, ctx.state, ctx.executor, ctx.clock, text);
                       if (!r) return std::unexpected(CommandError::from(r.error()));
                       return nullptr;
                   };
               });

    router.add("resume_dismiss_shortcut", CommandRouter::Runs::on_executor,
               [ctx](const Json&) -> std::expected<BoundCall, std::string> {
                   return [ctx]() -> CommandResult {
                       auto r = register_dismiss_shortcut(ctx.shortcuts, ctx.state, ctx.executor, ctx.clock);
                       if (!r) return std::unexpected(CommandError{"error", r.error().message()});
                       return nullptr;
                   };
               });
}

}  // namespace tirvel
