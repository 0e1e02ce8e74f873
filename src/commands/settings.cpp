/*
 * Gives the router its commands for reading, storing and listing settings. A binder takes its
 * arguments first and returns a body holding its own copies, because the body runs later on the
 * executor and borrows a pool connection only then. A write goes through a check that returns
 * nothing for an acceptable value and otherwise a phrase saying what the key accepts, which
 * becomes part of the error. Reading and listing do no such check.
 */
#include "db/settings.h"

#include <algorithm>
#include <optional>

#include "app/now.h"
#include "commands/args.h"
#include "commands/commands.h"
#include "overlay/manager.h"
#include "shortcuts/accelerator.h"
#include "support/json_text.h"

namespace tirvel {

namespace {

// The keys the program itself reads, with what each may hold; a value outside that is refused before it is stored,
// so that it cannot quietly break the program at its next start. Other keys are free-form.
std::optional<std::string> check_known_setting(const std::string& key, const Json& value) {
    // The type test has to come first, since get<std::string>() throws on a value that is not a
    // string.
    auto one_of = [&](std::initializer_list<std::string_view> allowed) {
        return value.is_string() &&
               std::find(allowed.begin(), allowed.end(), value.get<std::string>()) != allowed.end();
    };
    // An empty text skips the parser for snooze only; for dismiss it is parsed like any other
    // text.
    if (key == "global_shortcut_dismiss" || key == "global_shortcut_snooze") {
        if (!value.is_string()) return "a shortcut such as \"CommandOrControl+Shift+D\"";
        if (key == "global_shortcut_snooze" && value == "") return std::nullopt;  // no snooze shortcut
        if (auto parsed = parse_accelerator(value.get<std::string>()); !parsed) return parsed.error();
    } else if (key == "undo_grace_seconds") {
        // Fractions count: 1.5 passes, 0.5 and 3601 do not. The negated range also refuses NaN,
        // which fails both comparisons.
        if (!value.is_number() || !(value.get<double>() >= 1 && value.get<double>() <= 3600)) {
            return "a number of seconds from 1 to 3600";
        }
    } else if (key == "autostart") {
        if (!value.is_boolean()) return "true or false";
    } else if (key == "hold_while_fullscreen" || key == "hold_while_locked" || key == "hold_while_away" ||
               key == "hold_while_do_not_disturb") {
        if (!value.is_boolean()) return "true or false";
    } else if (key == "away_minutes") {
        // A whole number written as 5.0 is refused, since the JSON library holds it as floating
        // point.
        if (!value.is_number_integer() || value.get<std::int64_t>() < 1 ||
            value.get<std::int64_t>() > kAwayMinutesMax) {
            return "a whole number of minutes from 1 to " + std::to_string(kAwayMinutesMax);
        }
    } else if (key == "reduce_motion") {
        if (!value.is_boolean() && !value.is_null()) return "true, false or null (follow the desktop)";
    } else if (key == "theme") {
        if (!one_of({"light", "dark"})) return "\"light\" or \"dark\"";
    } else if (key == "monitor_mode") {
        if (!one_of({"single", "duplicate", "extend"})) return "\"single\", \"duplicate\" or \"extend\"";
    } else if (key == "monitor_target") {
        if (!value.is_string() && !value.is_null()) return "a monitor id or null";
    } else if (key == "quiet_until") {
        if (!value.is_null() && !(value.is_string() && parse_rfc3339(value.get<std::string>()))) {
            return "an RFC 3339 time or null";
        }
    } else if (key == "pause_until") {
        // Unlike quiet_until, null is refused here, so this command cannot store a null pause.
        if (!value.is_string() || (value != "indefinite" && !parse_rfc3339(value.get<std::string>()))) {
            return "\"indefinite\" or an RFC 3339 time";
        }
    }
    // Reached by accepted values and by keys not listed above, so a misspelled key is stored
    // without a check.
    return std::nullopt;
}

}  // namespace

void register_settings_commands(CommandRouter& router, const CommandContext& ctx) {
    auto pool = ctx.state.db;

    router.add("get_setting", CommandRouter::Runs::on_executor,
               [pool](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto key = args::get<std::string>(a, "key", "get_setting");
                   if (!key) return std::unexpected(key.error());
                   return [pool, key = *key] {
                       // A key without a row and a row that is not JSON both come back as null,
                       // just like a stored null.
                       return with_connection(
                           *pool, [&](db::Connection& c) { return to_command_result(db::read_setting(c, key)); });
                   };
               });

    router.add("set_setting", CommandRouter::Runs::on_executor,
               [pool, now = ctx.state.now](const Json& a) -> std::expected<BoundCall, std::string> {
                   auto key = args::get<std::string>(a, "key", "set_setting");
                   if (!key) return std::unexpected(key.error());
                   auto value = args::get<Json>(a, "value", "set_setting");
                   if (!value) return std::unexpected(value.error());
                   return [pool, now, key = *key, value = *value]() -> CommandResult {
                       // Checked in the body rather than the binder, so a refusal is a
                       // CommandError and not a plain-text rejection. For undo_grace_seconds at 0
                       // the message ends in "(a number of seconds from 1 to 3600)".
                       if (auto wrong = check_known_setting(key, value)) {
                           return std::unexpected(CommandError{"error", "invalid value for setting " + key + ": " +
                                                                            json_excerpt(value) + " (" + *wrong + ")"});
                       }
                       return with_connection(*pool, [&](db::Connection& c) -> CommandResult {
                           if (auto r = db::write_setting(c, key, value); !r) {
                               return std::unexpected(CommandError::from(r.error()));
                           }
                           // Signalled only after the write has succeeded, so whatever rereads the
                           // setting in response finds the new value; a null `now` just skips the
                           // signal.
                           if (key == "quiet_until" && now) now->changed();  // the tray and the page show it
                           return nullptr;
                       });
                   };
               });

    router.add("get_all_settings", CommandRouter::Runs::on_executor,
               [pool](const Json&) -> std::expected<BoundCall, std::string> {
                   return [pool] {
                       return with_connection(*pool, [&](db::Connection& c) -> CommandResult {
                           auto all = db::list_settings(c);
                           if (!all) return std::unexpected(CommandError::from(all.error()));
                           // Pairs in key order, such as [["autostart",true],["theme","dark"]];
                           // starting from an array makes the answer [] when there are no
                           // settings.
                           Json out = Json::array();
                           for (auto& [key, value] : *all) out.push_back(Json::array({key, value}));
                           return out;
                       });
                   };
               });
}

}  // namespace tirvel
