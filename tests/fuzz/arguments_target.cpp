// Command arguments as a page sends them: JSON text through the router's checks, then converted to every argument
// type and to the glow-style and reminder records, with the value checks of the reminder commands.
#include "commands/args.h"
#include "commands/glow_style_input.h"
#include "commands/router.h"
#include "target.h"

namespace {

// Runs a task before post() returns, so a posted task finishes inside the fuzz call that caused
// it, while the input buffer is still valid.
struct Inline final : tirvel::Executor {
    void post(tirvel::Task task) override { task(); }
};

// Tries each key with each type, so mismatched conversions are exercised as much as matching ones.
// Results are dropped: a refusal is a normal outcome, and only a crash or a sanitizer report
// counts.
void convert(const tirvel::Json& a) {
    using namespace tirvel;
    for (const char* key : {"key", "value", "style", "new", "id", "enabled", "days", "name", "url"}) {
        (void)args::get<std::int64_t>(a, key, "fuzz");
        (void)args::get<bool>(a, key, "fuzz");
        (void)args::get<double>(a, key, "fuzz");
        (void)args::get<std::string>(a, key, "fuzz");
        (void)args::get<std::optional<std::string>>(a, key, "fuzz");
        (void)args::get<std::optional<std::int64_t>>(a, key, "fuzz");
        (void)args::get<std::vector<std::string>>(a, key, "fuzz");
        // The value checks get only a style that was read, hence the two nested tests before the
        // dereference.
        if (auto style = args::get<Json>(a, key, "fuzz")) {
            if (auto read = read_new_glow_style(*style, key, "fuzz")) (void)check_glow_style(*read);
        }
    }
    auto name = args::get<std::string>(a, "name", "fuzz");
    auto timeout = args::get<std::optional<std::int64_t>>(a, "timeout_seconds", "fuzz");
    if (name && timeout) (void)check_reminder_fields(*name, *timeout);
}

}  // namespace

FuzzTarget fuzz_target() {
    // The number tokens sit at the edges of the types: 9223372036854775807 is the largest
    // std::int64_t. The two escapes reach the JSON parser as six characters each, a NUL and a lone
    // surrogate.
    return {{"{",
             "}",
             "[",
             "]",
             "\"",
             ":",
             ",",
             "null",
             "true",
             "false",
             "1e308",
             "-1",
             "9223372036854775807",
             "\"style\":",
             "\"edges\":",
             "\"size_px\":",
             "\"color\":",
             "\"opacity\":",
             "\"name\":",
             "\"key\":",
             "\"timeout_seconds\":",
             "\"#RRGGBB\"",
             "\"top\"",
             "\\u0000",
             "\\ud800"},
            4096,
            0};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Inline executor;
    // Built on the first call and reused for later inputs. The executor is declared before it
    // because the router is constructed with it.
    static tirvel::CommandRouter router = [] {
        tirvel::CommandRouter r(executor);
        r.add("convert", tirvel::CommandRouter::Runs::on_caller,
              [](const tirvel::Json& a) -> std::expected<tirvel::BoundCall, std::string> {
                  // The conversion happens while the arguments are bound; the call returned below
                  // captures nothing and answers null.
                  convert(a);
                  return [] { return tirvel::CommandResult(nullptr); };
              });
        return r;
    }();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    router.call_text("convert", text, [](tirvel::Reply reply) { (void)reply.text(); });
    return 0;
}
