#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/error.h"
#include "support/executor.h"
#include "support/json_text.h"

namespace tirvel {

using Json = nlohmann::ordered_json;

// The one failure record of every command body.
struct CommandError {
    std::string kind;
    std::string message;

    // {"kind": …, "message": …}, in that order.
    Json to_json() const;
    // An internal failure: kind "error", the failure's text.
    static CommandError from(const Error& error) { return {"error", error.what()}; }
};

using CommandResult = std::expected<Json, CommandError>;

// How a call ended: a result, a body's CommandError, or the dispatcher's plain-text rejection.
struct Reply {
    enum class Kind { ok, error, rejected } kind;
    Json value;  // the result, the CommandError object, or the rejection text

    // The value as the page receives it; bytes that are not UTF-8 become U+FFFD, so this never throws.
    std::string text() const { return json_text(value); }
};

// A command's body with its arguments already converted, ready to run.
using BoundCall = std::function<CommandResult()>;

// Converts the argument object for the body, or rejects it with a text that names the argument and the command.
using Binder = std::function<std::expected<BoundCall, std::string>(const Json& args)>;

class CommandRouter {
  public:
    enum class Runs { on_executor, on_caller };

    explicit CommandRouter(Executor& executor) : executor_(executor) {}

    void add(std::string name, Runs runs, Binder binder);
    // The binder registered under `name` and where it runs; none for an unknown name.
    std::optional<std::pair<Runs, Binder>> find(std::string_view name) const;

    // Answers exactly once: before returning for unknown names, bad arguments and commands that run on the caller's
    // thread, otherwise from the executor when the body has finished.
    void call(std::string_view name, const Json& args, std::function<void(Reply)> answer);

    // The same for arguments as a page sends them, as JSON text. Text larger than kMaxArgumentBytes or nested
    // deeper than kMaxArgumentDepth is rejected before it is parsed, so that nothing recursive ever sees it.
    static constexpr std::size_t kMaxArgumentBytes = 1 << 20;
    static constexpr int kMaxArgumentDepth = 64;
    void call_text(std::string_view name, std::string_view args_json, std::function<void(Reply)> answer);

  private:
    struct Entry {
        Runs runs;
        Binder binder;
    };
    Executor& executor_;
    std::map<std::string, Entry, std::less<>> commands_;
};

}  // namespace tirvel
