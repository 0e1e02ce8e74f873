/*
 * Reads the program's arguments into a CommandLine, and carries the request inside it to the
 * running program as JSON. parse_command_line fills the request, to_json writes it for the
 * channel, and remote_request_from checks and rebuilds it on the other side. All three go by the
 * one table of operation names, so an option is its operation's name with "--" in front. The time
 * of a reminder is kept here as typed; `remind_at` has to be filled in from it before the request
 * is sent.
 */
#include "cli/command_line.h"

#include <array>
#include <utility>

#include "app/startup.h"
#include "commands/reminder_records.h"

namespace tirvel {

namespace {

using Op = RemoteRequest::Op;

// Both the option names and the "op" values on the channel, so renaming an entry changes both. A
// new Op needs an entry here and a larger array size; without the entry, op_name() would send it
// as "status".
constexpr std::array<std::pair<std::string_view, Op>, 9> kOps = {{
    {"status", Op::status},
    {"pause", Op::pause},
    {"resume", Op::resume},
    {"dismiss", Op::dismiss},
    {"undo", Op::undo},
    {"list", Op::list},
    {"remind", Op::remind},
    {"snooze", Op::snooze},
    {"quit", Op::quit},
}};

std::string_view op_name(Op op) {
    for (const auto& [name, o] : kOps) {
        if (o == op) return name;
    }
    return "status";
}

}  // namespace

// `when` is not sent, only the instant read from it. A pause without "seconds" lasts until
// resumed, and a reminder without an instant is written with a null "at", which
// remote_request_from refuses.
Json to_json(const RemoteRequest& request) {
    Json out{{"op", op_name(request.op)}, {"json", request.json}, {"time_zone", request.time_zone}};
    if (request.pause_for) out["seconds"] = request.pause_for->count();
    if (request.op == Op::remind) {
        out["at"] = request.remind_at ? Json(format_rfc3339(*request.remind_at)) : Json(nullptr);
        out["name"] = request.name;
    }
    return out;
}

std::expected<RemoteRequest, std::string> remote_request_from(const Json& json) {
    // The order matters: operator[] on a const object must not be given a missing key, so
    // contains() is asked first.
    if (!json.is_object() || !json.contains("op") || !json["op"].is_string()) return std::unexpected("no op");
    RemoteRequest request;
    auto name = json["op"].get<std::string>();
    bool known = false;
    for (const auto& [n, op] : kOps) {
        if (n == name) request.op = op, known = true;
    }
    if (!known) return std::unexpected("unknown op \"" + name + "\"");
    if (json.contains("seconds")) {
        const auto& s = json["seconds"];
        // Accepted only with a pause, and from 1 to 31,622,400 seconds (366 days). The type is
        // tested before the value is read, since get() throws on a string, for instance.
        if (request.op != Op::pause || !s.is_number_integer() || s.get<std::int64_t>() < 1 ||
            s.get<std::int64_t>() > 366LL * 24 * 3600) {
            return std::unexpected("invalid seconds");
        }
        request.pause_for = std::chrono::seconds(s.get<std::int64_t>());
    }
    if (json.contains("json")) {
        if (!json["json"].is_boolean()) return std::unexpected("invalid json flag");
        request.json = json["json"].get<bool>();
    }
    if (json.contains("time_zone")) {
        if (!json["time_zone"].is_string()) return std::unexpected("invalid time_zone");
        request.time_zone = json["time_zone"].get<std::string>();
    }
    if (request.op == Op::remind) {
        // value() gives null for a missing "at", so a missing, a non-text and an unreadable
        // instant all end in "invalid at".
        auto at = json.value("at", Json());
        auto when = at.is_string() ? parse_rfc3339(at.get<std::string>()) : Result<UtcTime>(fail("no instant"));
        if (!when) return std::unexpected("invalid at");
        request.remind_at = *when;
        if (!json.contains("name") || !json["name"].is_string()) return std::unexpected("invalid name");
        request.name = json["name"].get<std::string>();
    }
    return request;
}

// One pass over the arguments, in which an option that takes values moves `i` past them; rules
// that concern several options are checked after the loop, so that the order of the options does
// not matter to them.
CommandLine parse_command_line(std::span<const std::string> args) {
    CommandLine out;
    auto usage = [&](std::string error) {
        out.kind = CommandLine::Kind::usage_error;
        out.error = std::move(error);
        return out;
    };
    std::optional<std::string> action;  // the one option that says what to do
    // Keeps the first action and refuses a second, even the same one again. `action` still names
    // the first, so the message can quote both: "--pause and --resume cannot be used together".
    auto take_action = [&](const std::string& flag) {
        if (action) return false;
        action = flag;
        return true;
    };
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == kMinimizedFlag) {
            out.minimized = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--help" || arg == "-h") {
            // Returns at once: what follows is not looked at, and "--minimized --help" never
            // reaches the check at the end. A mistake before it is still reported first.
            out.kind = CommandLine::Kind::help;
            return out;
        } else if (arg == "--version") {
            if (!take_action(arg)) return usage(*action + " and " + arg + " cannot be used together");
            out.kind = CommandLine::Kind::version;
        } else if (arg.starts_with("--") && arg.size() > 2) {
            // The size test above keeps a bare "--" out of this lookup; it is reported as an
            // unknown option below.
            std::string_view name = std::string_view(arg).substr(2);
            const auto* found = std::find_if(kOps.begin(), kOps.end(), [&](const auto& p) { return p.first == name; });
            if (found == kOps.end()) return usage("unknown option " + arg);
            if (!take_action(arg)) return usage(*action + " and " + arg + " cannot be used together");
            out.kind = CommandLine::Kind::remote;
            out.request.op = found->second;
            // The duration is optional, so the next argument is taken only if it does not start
            // with "-". "--pause --json" leaves "--json" to the next turn, while "--pause soon"
            // goes to parse_duration instead of being an unexpected argument.
            if (found->second == Op::pause && i + 1 < args.size() && !args[i + 1].starts_with("-")) {
                auto duration = parse_duration(args[++i]);
                if (!duration) return usage(duration.error());
                out.request.pause_for = *duration;
            }
            if (found->second == Op::remind) {
                if (i + 1 >= args.size() || args[i + 1].starts_with("-")) {
                    return usage("--remind needs a time: 25m, 15:00 or 2027-01-05T09:00");
                }
                // For "--remind 25m Tea", `i` goes from 0 to 1 for the time and to 2 for the name.
                // A name starting with "-" is not taken but read as the next option, and the
                // default name stays.
                out.request.when = args[++i];
                out.request.name = std::string(kDefaultReminderName);
                if (i + 1 < args.size() && !args[i + 1].starts_with("-")) out.request.name = args[++i];
            }
        } else {
            return usage(arg.starts_with("-") ? "unknown option " + arg : "unexpected argument " + arg);
        }
    }
    if (json) {
        // The kind must be tested as well: the request's op is status by default, so "--json"
        // alone would otherwise pass.
        if (out.kind != CommandLine::Kind::remote || (out.request.op != Op::status && out.request.op != Op::list)) {
            return usage("--json goes with --status or --list");
        }
        out.request.json = true;
    }
    // `action` is set whenever this is reached with another kind: help and usage errors have
    // returned by now, and version and remote are set only after take_action() succeeded.
    if (out.minimized && out.kind != CommandLine::Kind::run)
        return usage("--minimized starts the program; " + *action + " talks to the running one");
    return out;
}

// Written by hand, not built from kOps, so a new or renamed option has to be changed here too.
std::string usage_text() {
    return "Usage: tirvel [--minimized]\n"
           "       tirvel --status [--json] | --list [--json]\n"
           "       tirvel --pause [DURATION] | --resume | --dismiss | --snooze | --undo\n"
           "       tirvel --remind WHEN [NAME]\n"
           "       tirvel --quit\n"
           "       tirvel --help | --version\n"
           "\n"
           "Without an option, starts Tirvel (or shows the running copy's settings window).\n"
           "\n"
           "  --minimized        start without showing the settings window: it is in the tray menu, or, on a\n"
           "                     desktop without a tray (GNOME without its AppIndicator extension), shown by\n"
           "                     the next launch of tirvel\n"
           "  --status           whether Tirvel runs, is paused, how many reminders are on, and the next one due\n"
           "  --list             each reminder with its schedule, whether it is on, and when it is next due\n"
           "  --json             with --status or --list: the answer as JSON, for scripts\n"
           "  --pause [DURATION] pause reminders until resumed, or for DURATION (15m, 1h30m, 90s)\n"
           "  --resume           resume reminders\n"
           "  --dismiss          dismiss the newest glow on screen\n"
           "  --snooze           snooze the newest glow on screen: it goes, and comes back in 10 minutes\n"
           "  --undo             bring back the glow dismissed last (within the undo time)\n"
           "  --remind WHEN [NAME]\n"
           "                     a reminder due once: in a while (25m, 1h30m), at a time today (15:00), or at\n"
           "                     a date and time (2027-01-05T09:00), named NAME (else \"Reminder\")\n"
           "  --quit             end the running Tirvel, as Quit in its tray menu or settings window does\n"
           "  --help             show this text\n"
           "  --version          show the version\n"
           "\n"
           "The options other than --minimized, --help and --version talk to the running Tirvel of this user;\n"
           "they never start it.\n"
           "\n"
           "Exit status: 0 done, 1 failed (or Tirvel is not running), 2 wrong usage.\n";
}

}  // namespace tirvel
