// The desktop program with two extra commands for the end-to-end tests: "e2e_spawn_for_firing" shows a firing
// through the overlay manager exactly as the scheduler does once it has recorded the firing, and answers when it
// started (milliseconds since 1970) so that benchmarks can time the way to the first painted frame; "e2e_prepare"
// has a reminder's windows prepared as the scheduler does ten seconds before its due instant;
// "e2e_fail_with_bytes" fails with a message that is not valid UTF-8, as one carrying a file path may be;
// "e2e_fail" makes the next `times` calls of `command` fail with "refused for the test", as a failing database would.
// The update server, its key and an extra trusted certificate come from TIRVEL_E2E_UPDATE_ENDPOINT,
// TIRVEL_E2E_UPDATE_PUBKEY and TIRVEL_E2E_UPDATE_CA when set, so that tests can serve updates on loopback.
// TIRVEL_E2E_SETTINGS_AT_START=1 builds the hidden settings window at start-up even with --minimized, so that tests
// can call commands through its page; TIRVEL_E2E_VIEW_LINGER_MS, TIRVEL_E2E_SETTINGS_RELEASE_MS,
// TIRVEL_E2E_VIEW_READY_MS, TIRVEL_E2E_VIEW_END_MS (its deadlines to say it is ready and to end once let go) and
// TIRVEL_E2E_PREWARM_S shorten or lengthen (or, with 0 for the last, switch off) the view host's times. Glows are
// held while nobody gives input only with TIRVEL_E2E_IDLE_TIME=1: the test X server never sees a person.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "commands/args.h"
#include "desktop/run.h"

namespace {

std::optional<tirvel::UpdaterConfig> updater_config() {
    auto config = tirvel::built_in_updater_config();
    const char* endpoint = std::getenv("TIRVEL_E2E_UPDATE_ENDPOINT");
    if (!config || !endpoint) return config;
    config->endpoint = endpoint;
    if (const char* key = std::getenv("TIRVEL_E2E_UPDATE_PUBKEY")) config->public_key = key;
    if (const char* ca = std::getenv("TIRVEL_E2E_UPDATE_CA")) config->ca_file = ca;
    return config;
}

// A positive whole number from the environment, or nothing.
std::optional<long long> number_from(const char* name) {
    const char* text = std::getenv(name);
    if (!text) return std::nullopt;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || value < 0) return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    auto given = tirvel::environment_of(environ);
    tirvel::desktop::RunOptions options;
    options.updates = updater_config();
    if (auto ms = number_from("TIRVEL_E2E_VIEW_LINGER_MS")) options.views.linger = std::chrono::milliseconds(*ms);
    if (auto ms = number_from("TIRVEL_E2E_SETTINGS_RELEASE_MS")) {
        options.views.settings_release = std::chrono::milliseconds(*ms);
    }
    if (auto ms = number_from("TIRVEL_E2E_VIEW_READY_MS")) {
        options.views.deadlines.ready = std::chrono::milliseconds(*ms);
    }
    if (auto ms = number_from("TIRVEL_E2E_VIEW_END_MS")) options.views.deadlines.end = std::chrono::milliseconds(*ms);
    if (auto s = number_from("TIRVEL_E2E_PREWARM_S")) options.prewarm = std::chrono::seconds(*s);
    options.settings_at_start = number_from("TIRVEL_E2E_SETTINGS_AT_START") == 1;
    options.idle_time = number_from("TIRVEL_E2E_IDLE_TIME") == 1;
    options.extra = [](tirvel::CommandRouter& router, const tirvel::CommandContext& ctx) {
        router.add(
            "e2e_spawn_for_firing", tirvel::CommandRouter::Runs::on_executor,
            [overlay = ctx.state.overlay](const tirvel::Json& a) -> std::expected<tirvel::BoundCall, std::string> {
                auto firing = tirvel::args::get<std::int64_t>(a, "firing", "e2e_spawn_for_firing");
                auto reminder = tirvel::args::get<std::int64_t>(a, "reminder", "e2e_spawn_for_firing");
                if (!firing) return std::unexpected(firing.error());
                if (!reminder) return std::unexpected(reminder.error());
                return [overlay, f = *firing, r = *reminder]() -> tirvel::CommandResult {
                    auto started = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch());
                    auto shown = overlay->spawn_for_firing(f, r);
                    if (!shown) return std::unexpected(tirvel::CommandError::from(shown.error()));
                    return tirvel::Json{{"started_ms", started.count()}};
                };
            });
        router.add(
            "e2e_prepare", tirvel::CommandRouter::Runs::on_executor,
            [overlay = ctx.state.overlay](const tirvel::Json& a) -> std::expected<tirvel::BoundCall, std::string> {
                auto reminder = tirvel::args::get<std::int64_t>(a, "reminder", "e2e_prepare");
                if (!reminder) return std::unexpected(reminder.error());
                return [overlay, r = *reminder]() -> tirvel::CommandResult {
                    if (auto prepared = overlay->prepare(r); !prepared)
                        return std::unexpected(tirvel::CommandError::from(prepared.error()));
                    return nullptr;
                };
            });
        router.add("e2e_fail", tirvel::CommandRouter::Runs::on_caller,
                   [&router](const tirvel::Json& a) -> std::expected<tirvel::BoundCall, std::string> {
                       auto command = tirvel::args::get<std::string>(a, "command", "e2e_fail");
                       auto times = tirvel::args::get<std::int64_t>(a, "times", "e2e_fail");
                       if (!command) return std::unexpected(command.error());
                       if (!times) return std::unexpected(times.error());
                       auto original = router.find(*command);
                       if (!original) return std::unexpected("no command " + *command);
                       auto left = std::make_shared<std::atomic<std::int64_t>>(*times);
                       // Runs on the thread that receives calls, like the router's own lookups.
                       router.add(*command, original->first,
                                  [binder = original->second,
                                   left](const tirvel::Json& args) -> std::expected<tirvel::BoundCall, std::string> {
                                      if (left->fetch_sub(1) > 0) {
                                          return [] {
                                              return tirvel::CommandResult(std::unexpected(
                                                  tirvel::CommandError{"error", "refused for the test"}));
                                          };
                                      }
                                      return binder(args);
                                  });
                       return [] { return tirvel::CommandResult(nullptr); };
                   });
        router.add(
            "e2e_fail_with_bytes", tirvel::CommandRouter::Runs::on_executor,
            [](const tirvel::Json&) -> std::expected<tirvel::BoundCall, std::string> {
                return []() -> tirvel::CommandResult {
                    return std::unexpected(tirvel::CommandError{"error", "cannot open /home/j\xf6rg/tirvel.sqlite"});
                };
            });
    };
    return tirvel::desktop::run(argc, argv, given, options);
}
