#pragma once

#include <expected>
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
    Json data;          // null unless asked for JSON
    bool quit = false;  // the program ends once this answer is sent
};

Json to_json(const RemoteAnswer& answer);

// Carries out a request as the tray and the commands do (the same state changes and the same log lines), on a
// worker thread of the running program. Times in the text are in the request's zone (else UTC) and in UTC.
RemoteAnswer carry_out(const RemoteRequest& request, const AppState& state, const Clock& clock);

// The running program's answer line to a request line: the request carried out, or why not ("unreadable request"
// for a line that is not JSON text in UTF-8; no state yet: still starting); `quit` when the program is to end once
// the line is sent.
struct AnswerLine {
    std::string line;
    bool quit = false;
};
AnswerLine answer_request_line(const std::string& line, const AppState* state, const Clock& clock);

// What the command line prints for an answer line: its text, or with --json its data; what went wrong instead when
// the request was not done, or the answer cannot be read or carries nothing to print.
std::expected<std::string, std::string> printed_answer(const std::string& line, bool json);

}  // namespace tirvel
