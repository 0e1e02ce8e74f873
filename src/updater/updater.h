#pragma once

#include <optional>
#include <string>

#include "support/error.h"
#include "updater/http.h"
#include "updater/manifest.h"
#include "updater/minisign.h"

namespace tirvel {

inline constexpr std::size_t kMaxPackageBytes = 256 * 1024 * 1024;

// Fixed when the program is built; absent when this build leaves updates to a package manager.
struct UpdaterConfig {
    std::string endpoint;    // https://…/updates/latest.json
    std::string public_key;  // a minisign public-key file, base64
    std::string platform;    // the manifest's platform key, "linux-x86_64"
    std::string current_version;
    std::optional<std::string> ca_file;  // extra trusted certificates (tests only)
};

// The configuration this build was made with.
std::optional<UpdaterConfig> built_in_updater_config();

class Updater {
  public:
    // Checks the configuration: an https endpoint ending in "/updates/latest.json", a valid key, a valid version.
    static Result<Updater> create(std::optional<UpdaterConfig> config, HttpClient& http);

    const std::string& current_version() const { return config_.current_version; }

    // The newer release the server offers, or nullopt.
    Result<std::optional<UpdateOffer>> check();

    // The offered package, only once its signature verified against the built-in key.
    Result<std::string> download(const UpdateOffer& offer);

  private:
    Updater(UpdaterConfig config, HttpClient& http, MinisignPublicKey key, SemVer current)
        : config_(std::move(config)), http_(&http), key_(key), current_(std::move(current)) {}

    UpdaterConfig config_;
    HttpClient* http_;
    MinisignPublicKey key_;
    SemVer current_;
};

// Hands a verified package to the system. On success the process ends (the new version takes over), so a return
// without error means this platform had nothing more to do.
class Installer {
  public:
    virtual ~Installer() = default;
    virtual Status install(const std::string& package, const UpdateOffer& offer) = 0;
};

}  // namespace tirvel
