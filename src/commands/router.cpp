/*
 * Turns a command name and JSON arguments into a Reply. call_text screens raw text for size and
 * nesting, parses it and hands over to call, which looks up the entry, lets its binder convert the
 * arguments, and then runs the bound body on the caller's thread or posts it to the executor.
 * Problems found before the body runs are answered as rejected, failures inside it as error.
 */
#include "commands/router.h"

#include <algorithm>
#include <exception>

namespace tirvel {

namespace {

Reply to_reply(const CommandResult& result) {
    if (result) return {Reply::Kind::ok, *result};
    return {Reply::Kind::error, result.error().to_json()};
}

// A std::exception thrown by a body becomes a CommandError, so the answer callback still gets its
// Reply.
CommandResult run_guarded(const BoundCall& call) {
    try {
        return call();
    } catch (const std::exception& e) {
        return std::unexpected(CommandError{"error", e.what()});
    }
}

// The deepest nesting of arrays and objects in JSON text, counted without parsing; stops counting past `limit`.
int nesting_depth(std::string_view text, int limit) {
    // Brackets inside strings do not count, hence the string and escape tracking: [{"a":"[["}] has
    // depth 2, not 4.
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

Json CommandError::to_json() const {
    Json j = Json::object();
    j["kind"] = kind;
    j["message"] = message;
    return j;
}

void CommandRouter::add(std::string name, Runs runs, Binder binder) {
    // Registering a name again replaces its earlier entry.
    commands_[std::move(name)] = Entry{runs, std::move(binder)};
}

std::optional<std::pair<CommandRouter::Runs, Binder>> CommandRouter::find(std::string_view name) const {
    auto it = commands_.find(name);
    if (it == commands_.end()) return std::nullopt;
    return std::pair{it->second.runs, it->second.binder};
}

void CommandRouter::call_text(std::string_view name, std::string_view args_json, std::function<void(Reply)> answer) {
    // Holds answer by reference, so it may be used only before answer is moved into call.
    auto reject = [&](const std::string& why) {
        answer({Reply::Kind::rejected, "invalid args for command " + std::string(name) + ": " + why});
    };
    if (args_json.size() > kMaxArgumentBytes) {
        return reject("the arguments are larger than " + std::to_string(kMaxArgumentBytes) + " bytes");
    }
    if (nesting_depth(args_json, kMaxArgumentDepth) > kMaxArgumentDepth) {
        return reject("the arguments are nested deeper than " + std::to_string(kMaxArgumentDepth) + " levels");
    }
    Json parsed = Json::parse(args_json, nullptr, false);
    // Text that does not parse becomes null, which call rejects because it is not an object.
    call(name, parsed.is_discarded() ? Json() : parsed, std::move(answer));
}

void CommandRouter::call(std::string_view name, const Json& args, std::function<void(Reply)> answer) {
    auto it = commands_.find(name);
    if (it == commands_.end()) {
        answer({Reply::Kind::rejected, "command " + std::string(name) + " not found"});
        return;
    }
    auto bound = args.is_object() ? it->second.binder(args)
                                  : std::unexpected("invalid args for command " + std::string(name) +
                                                    ": the arguments must be a JSON object");
    if (!bound) {
        answer({Reply::Kind::rejected, bound.error()});
        return;
    }
    if (it->second.runs == Runs::on_caller) {
        answer(to_reply(run_guarded(*bound)));
        return;
    }
    // The caller's name and args may be gone when this runs, so a binder must copy whatever its
    // body needs.
    executor_.post([call = std::move(*bound), answer = std::move(answer)] { answer(to_reply(run_guarded(call))); });
}

}  // namespace tirvel
