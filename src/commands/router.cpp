#include "commands/router.h"

#include <exception>

namespace tirvel {

namespace {

Reply to_reply(const CommandResult& result) {
    if (result) return {Reply::Kind::ok, *result};
    return {Reply::Kind::error, result.error().to_json()};
}

CommandResult run_guarded(const BoundCall& call) {
    try {
        return call();
    } catch (const std::exception& e) {
        return std::unexpected(CommandError{"error", e.what()});
    }
}

}  // namespace

Json CommandError::to_json() const {
    Json j = Json::object();
    j["kind"] = kind;
    j["message"] = message;
    return j;
}

void CommandRouter::add(std::string name, Runs runs, Binder binder) {
    commands_[std::move(name)] = Entry{runs, std::move(binder)};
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
    executor_.post([call = std::move(*bound), answer = std::move(answer)] { answer(to_reply(run_guarded(call))); });
}

}  // namespace tirvel
