/*
 * Registers one command that reports the state of the global shortcuts and, for each action in
 * kShortcutActions, three that pause, set and resume its chord. The names are built from
 * action_name, so a new action in that list gets its commands without changes here. The state
 * query and the pause run on the caller's thread and are finished when the call returns; setting
 * and resuming go through the executor.
 */
#include "commands/args.h"
#include "commands/commands.h"
#include "shortcuts/action_shortcut.h"
#include "support/log.h"

namespace tirvel {

// For each shortcut action (dismiss, snooze): "pause_<action>_shortcut" releases its chord while the page records a
// new one, "set_<action>_shortcut" stores a new chord once it registers, "resume_<action>_shortcut" registers the
// stored one again. "get_shortcut_states" says, per action, whether its chord is active, why not, and where it is
// not heard: {"dismiss": {"active": true, "problem": null, "limit": null}, "snooze": {…}}.
void register_shortcut_commands(CommandRouter& router, const CommandContext& ctx) {
    router.add("get_shortcut_states", CommandRouter::Runs::on_caller,
               [ctx](const Json&) -> std::expected<BoundCall, std::string> {
                   // ctx is copied into the body as well as the binder, because the body may
                   // outlive the binder call that made it.
                   return [ctx]() -> CommandResult {
                       Json states = Json::object();
                       // Empty text means there is nothing to report, which the page sees as null.
                       auto or_null = [](const std::string& text) { return text.empty() ? Json() : Json(text); };
                       for (ShortcutAction action : kShortcutActions) {
                           const GlobalShortcuts& registration = ctx.shortcuts.of(action);
                           // Taken once, so that "active" and "problem" describe the same
                           // registration attempt.
                           auto outcome = registration.outcome();
                           states[std::string(action_name(action))] = {{"active", outcome.active},
                                                                       {"problem", or_null(outcome.problem)},
                                                                       {"limit", or_null(registration.limit())}};
                       }
                       return states;
                   };
               });
    for (ShortcutAction action : kShortcutActions) {
        std::string name(action_name(action));
        router.add("pause_" + name + "_shortcut", CommandRouter::Runs::on_caller,
                   [ctx, action, name](const Json&) -> std::expected<BoundCall, std::string> {
                       return [ctx, action, name]() -> CommandResult {
                           // Only the registration is dropped; nothing is written to the settings
                           // here, so resume can register the stored chord again.
                           if (auto r = ctx.shortcuts.of(action).unregister_all(); !r) {
                               return std::unexpected(CommandError::from(r.error()));
                           }
                           logging::log(kShortcutsTarget, logging::Level::info, "unregistered ", name,
                                        " shortcut (recording mode)");
                           return nullptr;
                       };
                   });

        // Captured by the binder too, since args::get puts the command's name into its error text.
        std::string set = "set_" + name + "_shortcut";
        router.add(set, CommandRouter::Runs::on_executor,
                   [ctx, action, set](const Json& a) -> std::expected<BoundCall, std::string> {
                       auto text = args::get<std::string>(a, "shortcut", set);
                       if (!text) return std::unexpected(text.error());
                       return [ctx, action, text = *text]() -> CommandResult {
                           // The chord goes on as plain text, without a check of its own here; a
                           // failure from change_action_shortcut reaches the page as an error
                           // Reply.
                           auto r =
                               change_action_shortcut(ctx.shortcuts, action, ctx.state, ctx.executor, ctx.clock, text);
                           if (!r) return std::unexpected(CommandError::from(r.error()));
                           return nullptr;
                       };
                   });

        router.add("resume_" + name + "_shortcut", CommandRouter::Runs::on_executor,
                   [ctx, action](const Json&) -> std::expected<BoundCall, std::string> {
                       return [ctx, action]() -> CommandResult {
                           auto r = register_action_shortcut(ctx.shortcuts, action, ctx.state, ctx.executor, ctx.clock);
                           // Sends message() alone, while the set command sends what(), which
                           // carries the whole chain of causes.
                           if (!r) return std::unexpected(CommandError{"error", r.error().message()});
                           return nullptr;
                       };
                   });
    }
}

}  // namespace tirvel
