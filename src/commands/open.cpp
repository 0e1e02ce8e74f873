/*
 * Binds open_url: the url argument is read while binding, then parsed and checked in the bound
 * call, which starts the browser through the launcher. Success is null; a bad address and a failed
 * start get different error kinds.
 */
#include "commands/args.h"
#include "commands/commands.h"
#include "support/url.h"

namespace tirvel {

void register_open_commands(CommandRouter& router, const CommandContext& ctx) {
    router.add(
        "open_url", CommandRouter::Runs::on_executor,
        [&launcher = ctx.launcher](const Json& a) -> std::expected<BoundCall, std::string> {
            auto text = args::get<std::string>(a, "url", "open_url");
            if (!text) return std::unexpected(text.error());
            return [&launcher, text = *text]() -> CommandResult {
                auto url = parse_url(text);
                if (!url) return std::unexpected(CommandError{"InvalidUrl", "invalid url: " + url.error()});
                // A file: address may parse, but it ends here, before the launcher sees it.
                if (url->scheme != "http" && url->scheme != "https") {
                    return std::unexpected(CommandError{"InvalidUrl", "unsupported scheme: " + url->scheme});
                }
                // Only the parsed, re-serialised address leaves the program.
                if (auto r = launcher.open_url(url->href); !r) {
                    return std::unexpected(CommandError{"OpenFailed", "could not open browser: " + r.error().what()});
                }
                return nullptr;
            };
        });
}

}  // namespace tirvel
