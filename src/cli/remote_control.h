#pragma once

#include <string>

#include "app/app_state.h"
#include "cli/command_line.h"
#include "support/time.h"

namespace tirvel {

// The running program's answer to a command-line request: whether it was done, one line for a person, and for
// --json the same as data.
struct RemoteAnswer {
    bool ok = false;
    std::string text;
    Json data;  // null unless asked for JSON
};

Json to_json(const RemoteAnswer& answer);
RemoteAnswer remote_answer_from(const Json& json);

// Carries out a request as the tray and the commands do (the same state changes and the same log lines), on a
// worker thread of the running program. Times in the text are in the request's zone (else UTC) and in UTC.
RemoteAnswer carry_out(const RemoteRequest& request, const AppState& state, const Clock& clock);

}  // namespace tirvel
