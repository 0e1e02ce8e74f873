/*
 * Registers the commands that report the running version, look for a newer release and install it.
 * Checking and installing follow the same path: refuse if no updater is configured, create an
 * Updater, then ask it for an offer. Installing goes on to download the package and hand it to the
 * installer. Each step that can fail has a kind in its CommandError, by which the page can tell
 * the stages apart.
 */
#include "app/startup.h"
#include "commands/commands.h"
#include "support/log.h"

namespace tirvel {

namespace {

Json update_info(const std::string& current, const std::optional<UpdateOffer>& offer) {
    // All five keys are present in every answer, so the page need not test for missing ones.
    // Running 1.2.0 with an offer of 1.3.0 that has no notes gives update_available true and notes
    // null.
    Json info{{"current_version", current},
              {"latest_version", nullptr},
              {"update_available", false},
              {"notes", nullptr},
              {"pub_date", nullptr}};
    if (offer) {
        info["latest_version"] = offer->version;
        info["update_available"] = true;
        if (offer->notes) info["notes"] = *offer->notes;
        if (offer->pub_date) info["pub_date"] = format_release_date(*offer->pub_date);
    }
    return info;
}

CommandError error_of(const char* kind, const Error& error) {
    return CommandError{kind, error.what()};
}

// A copy built without the updater (a distribution's package) is updated by the package manager; the page says so
// instead of a failure.
const CommandError kFromPackageManager{"UpdatesFromPackageManager", "Updates come from your package manager"};

}  // namespace

void register_update_commands(CommandRouter& router, const CommandContext& ctx) {
    // The running version, without asking any server: the page always has it to show.
    router.add("get_version", CommandRouter::Runs::on_caller, [](const Json&) -> std::expected<BoundCall, std::string> {
        return [] { return CommandResult(Json(std::string(kVersion))); };
    });

    // Each call builds a fresh updater and runs a fresh check; nothing is kept between calls.
    router.add("check_for_updates", CommandRouter::Runs::on_executor,
               [updates = ctx.updates](const Json&) -> std::expected<BoundCall, std::string> {
                   return [updates]() -> CommandResult {
                       // Tested before Updater::create, so a copy without an updater never
                       // contacts a server.
                       if (!updates.config) return std::unexpected(kFromPackageManager);
                       auto updater = Updater::create(updates.config, updates.http);
                       if (!updater) return std::unexpected(error_of("UpdaterInit", updater.error()));
                       auto offer = updater->check();
                       // Two layers: the outer one fails when the check itself failed, the inner
                       // one is empty when there is nothing newer. Only the first is an error.
                       if (!offer) {
                           logging::log("tirvel_lib::commands::updates", logging::Level::warn,
                                        "update check failed: ", offer.error().what());
                           return std::unexpected(error_of("UpdateCheck", offer.error()));
                       }
                       return update_info(updater->current_version(), *offer);
                   };
               });

    router.add("install_update", CommandRouter::Runs::on_executor,
               [updates = ctx.updates](const Json&) -> std::expected<BoundCall, std::string> {
                   return [updates]() -> CommandResult {
                       if (!updates.config) return std::unexpected(kFromPackageManager);
                       auto updater = Updater::create(updates.config, updates.http);
                       if (!updater) return std::unexpected(error_of("UpdaterInit", updater.error()));
                       auto offer = updater->check();
                       // The same check as in check_for_updates, but reported as "Network" instead
                       // of "UpdateCheck".
                       if (!offer) return std::unexpected(error_of("Network", offer.error()));
                       // Nothing newer to install counts as success and answers null, just like a
                       // finished installation.
                       if (!*offer) return nullptr;
                       // The offer comes from the check made just above, not from an earlier
                       // check_for_updates, so it may be newer than the one the page showed.
                       auto package = updater->download(**offer);
                       if (!package) return std::unexpected(error_of("Install", package.error()));
                       // A failed download and a failed installation share the kind "Install"; the
                       // message tells them apart.
                       if (auto r = updates.installer.install(*package, **offer); !r) {
                           return std::unexpected(error_of("Install", r.error()));
                       }
                       return nullptr;
                   };
               });
}

}  // namespace tirvel
