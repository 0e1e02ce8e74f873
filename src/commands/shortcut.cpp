#include "commands/args.h"
#include "commands/commands.h"
#include "shortcuts/action_shortcut.h"
#include "shortcuts/gnome_keys.h"
#include "support/log.h"

namespace tirvel {

namespace {

Json or_null(const std::string& text) {
    return text.empty() ? Json() : Json(text);
}

// On GNOME, where the chord is not heard from every window (nor waiting for the desktop's answer), or where the user
// added it before: what GNOME's keyboard settings hold for it. {"bound": …, "current": whether that runs this program
// on the stored chord, "binding", "command": what GNOME holds, "problem": why GNOME cannot bind the chord}; null where
// it is not offered.
Json gnome_state(const CommandContext& ctx, ShortcutAction action, const GlobalShortcuts::Outcome& outcome,
                 const std::string& limit) {
    if (!ctx.shortcuts.gnome) return nullptr;
    auto entry = ctx.shortcuts.gnome->read(action);
    if (!entry) return nullptr;  // no GNOME settings to write
    auto chord = stored_chord(ctx.state, action);
    std::string text = chord ? *chord : "";
    bool heard_everywhere = outcome.active && limit.empty();
    if (!*entry && (heard_everywhere || outcome.pending || text.empty())) return nullptr;
    std::string wanted, problem;
    if (auto accelerator = parse_accelerator(text)) {
        auto binding = gtk_binding(*accelerator);
        if (binding)
            wanted = *binding;
        else
            problem = binding.error();
    }
    bool current = *entry && !wanted.empty() && (*entry)->binding == wanted &&
                   (*entry)->command == ctx.shortcuts.gnome->command(action);
    return {{"bound", entry->has_value()},
            {"current", current},
            {"binding", *entry ? or_null((*entry)->binding) : Json()},
            {"command", *entry ? or_null((*entry)->command) : Json()},
            {"problem", or_null(problem)}};
}

}  // namespace

// For each shortcut action (dismiss, snooze): "pause_<action>_shortcut" releases its chord while the page records a
// new one, "set_<action>_shortcut" stores a new chord once it registers, "resume_<action>_shortcut" registers the
// stored one again. "get_shortcut_states" says, per action, whether its chord is active, why not, and where it is
// not heard, what became of it ("note": the desktop's portal refused it and a key grab stands in), and on GNOME its
// entry among GNOME's keyboard shortcuts (gnome_state): {"dismiss": {"active": true, "problem": null, "limit": null,
// "note": null, "gnome": null}, "snooze": {…}}. "add_gnome_shortcut" and "remove_gnome_shortcut" ({"action": "dismiss"
// or "snooze"}) write that entry, only when the user asks.
void register_shortcut_commands(CommandRouter& router, const CommandContext& ctx) {
    router.add("get_shortcut_states", CommandRouter::Runs::on_executor,
               [ctx](const Json&) -> std::expected<BoundCall, std::string> {
                   return [ctx]() -> CommandResult {
                       Json states = Json::object();
                       for (ShortcutAction action : kShortcutActions) {
                           const GlobalShortcuts& registration = ctx.shortcuts.of(action);
                           auto outcome = registration.outcome();
                           std::string limit = registration.limit();
                           states[std::string(action_name(action))] = {
                               {"active", outcome.active},
                               {"problem", or_null(outcome.problem)},
                               {"limit", or_null(limit)},
                               {"note", or_null(registration.note())},
                               {"gnome", gnome_state(ctx, action, outcome, limit)}};
                       }
                       return states;
                   };
               });
    for (bool add : {true, false}) {
        std::string name = add ? "add_gnome_shortcut" : "remove_gnome_shortcut";
        router.add(name, CommandRouter::Runs::on_executor,
                   [ctx, add, name](const Json& a) -> std::expected<BoundCall, std::string> {
                       auto which = args::get<std::string>(a, "action", name);
                       if (!which) return std::unexpected(which.error());
                       if (*which != "dismiss" && *which != "snooze") {
                           return std::unexpected(name + ": no shortcut action \"" + *which + "\"");
                       }
                       ShortcutAction action = *which == "dismiss" ? ShortcutAction::dismiss : ShortcutAction::snooze;
                       return [ctx, add, action]() -> CommandResult {
                           auto r = add ? add_to_gnome(ctx.shortcuts, action, ctx.state)
                                        : remove_from_gnome(ctx.shortcuts, action);
                           if (!r) return std::unexpected(CommandError::from(r.error()));
                           return nullptr;
                       };
                   });
    }
    for (ShortcutAction action : kShortcutActions) {
        std::string name(action_name(action));
        router.add("pause_" + name + "_shortcut", CommandRouter::Runs::on_caller,
                   [ctx, action, name](const Json&) -> std::expected<BoundCall, std::string> {
                       return [ctx, action, name]() -> CommandResult {
                           if (auto r = ctx.shortcuts.of(action).unregister_all(); !r) {
                               return std::unexpected(CommandError::from(r.error()));
                           }
                           logging::log(kShortcutsTarget, logging::Level::info, "unregistered ", name,
                                        " shortcut (recording mode)");
                           return nullptr;
                       };
                   });

        std::string set = "set_" + name + "_shortcut";
        router.add(set, CommandRouter::Runs::on_executor,
                   [ctx, action, set](const Json& a) -> std::expected<BoundCall, std::string> {
                       auto text = args::get<std::string>(a, "shortcut", set);
                       if (!text) return std::unexpected(text.error());
                       return [ctx, action, text = *text]() -> CommandResult {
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
                           if (!r) return std::unexpected(CommandError{"error", r.error().message()});
                           return nullptr;
                       };
                   });
    }
}

}  // namespace tirvel
