#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "scheduler/typed_time.h"
#include "support/time.h"

namespace tirvel {

using Json = nlohmann::ordered_json;

// What the command line asks of the running program (over the single-instance channel, never by starting it).
struct RemoteRequest {
    enum class Op { status, pause, resume, dismiss, undo, list, remind, snooze, quit } op = Op::status;
    std::optional<std::chrono::seconds> pause_for;  // --pause DURATION; none: until resumed
    bool json = false;                              // --status --json, --list --json
    std::string time_zone;                          // the asking terminal's zone, for the local times in the answer
    std::string when;                               // --remind WHEN as typed; the terminal reads it into remind_at
    std::optional<UtcTime> remind_at;               // --remind: the instant it is due, as sent
    std::string name;                               // --remind: the reminder's name

    bool operator==(const RemoteRequest&) const = default;
};

// The request as the channel carries it: one JSON object, and back.
Json to_json(const RemoteRequest& request);
std::expected<RemoteRequest, std::string> remote_request_from(const Json& json);

// What the program's arguments (without the program name) ask for.
struct CommandLine {
    enum class Kind { run, help, version, remote, usage_error } kind = Kind::run;
    bool minimized = false;  // run: start without showing the settings window
    RemoteRequest request;   // remote
    std::string error;       // usage_error: what is wrong, one line
};
CommandLine parse_command_line(std::span<const std::string> args);

// The --help text: options, exit codes.
std::string usage_text();

}  // namespace tirvel
