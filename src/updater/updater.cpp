/*
 * Takes an update from configuration to checked package bytes: create() validates the settings,
 * check() fetches the manifest and returns a newer offer, and download() fetches the package that
 * the offer names. The key and version parsed by create() are used by the later calls. download()
 * compares versions again itself, so it does not depend on the offer having come from check(). It
 * returns the bytes only after the signature, the trusted comment and the name in that comment
 * have passed.
 */
#include "updater/updater.h"

#include "app/startup.h"
#include "support/url.h"

namespace tirvel {

namespace {

constexpr std::string_view kManifestPath = "/updates/latest.json";

// The same text selects the manifest entry and is part of the expected trusted comment, so a
// change here must be matched in both.
constexpr std::string_view platform_key() {
#if defined(_WIN32)
    return "windows-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-x86_64";
#endif
}

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace

std::optional<UpdaterConfig> built_in_updater_config() {
#ifdef TIRVEL_UPDATER
    return UpdaterConfig{.endpoint = TIRVEL_UPDATE_ENDPOINT,
                         .public_key = TIRVEL_UPDATE_PUBKEY,
                         .platform = std::string(platform_key()),
                         .current_version = std::string(kVersion),
                         .ca_file = std::nullopt};
#else
    return std::nullopt;
#endif
}

Result<Updater> Updater::create(std::optional<UpdaterConfig> config, HttpClient& http) {
    if (!config) return fail("updates are not built into this copy of Tirvel; update it with your package manager");
    auto endpoint = parse_url(config->endpoint);
    if (!endpoint || endpoint->scheme != "https" || !endpoint->href.ends_with(kManifestPath)) {
        return fail("the update endpoint '" + config->endpoint + "' is not an https address ending in " +
                    std::string(kManifestPath));
    }
    auto key = parse_minisign_public_key(config->public_key);
    if (!key) return std::unexpected(key.error());
    auto current = parse_semver(config->current_version);
    if (!current) return std::unexpected(current.error());
    // From now on the parsed form is used, so the address requested is the one that was checked.
    config->endpoint = endpoint->href;
    // The updater keeps a pointer to `http`, which must outlive it.
    return Updater(std::move(*config), http, *key, std::move(*current));
}

Result<std::optional<UpdateOffer>> Updater::check() {
    auto response = http_->get(config_.endpoint, "application/json", kMaxManifestBytes);
    if (!response) return std::unexpected(response.error());
    if (!is_success(response->status)) {
        return fail("the update server answered with status " + std::to_string(response->status));
    }
    return read_manifest(response->body, config_.platform, current_);
}

Result<std::string> Updater::download(const UpdateOffer& offer) {
    // Never an older or the same version, whatever the manifest says.
    auto offered = parse_semver(offer.version);
    if (!offered) return std::unexpected(offered.error());
    // With 26.6.0 installed, 26.6.0-rc.1 is refused as older, and 26.6.0+2 as equal because build
    // metadata does not count.
    if (!(current_ < *offered)) {
        return fail("the offered version " + offer.version + " is not newer than " + config_.current_version);
    }
    // A malformed signature is refused before anything is fetched.
    auto signature = parse_minisign_signature(offer.signature);
    if (!signature) return std::unexpected(signature.error());
    auto response = http_->get(offer.url, "application/octet-stream", kMaxPackageBytes);
    if (!response) return std::unexpected(response.error());
    if (!is_success(response->status)) {
        return fail("Download request failed with status: " + std::to_string(response->status));
    }
    if (auto verified = verify_minisign(key_, *signature, response->body); !verified) {
        return std::unexpected(verified.error());
    }
    // The trusted comment is authentic now; it must name what is offered, so that an older or another platform's
    // release, validly signed, cannot be served under a newer version.
    std::string expected = "tirvel " + offer.version + " " + config_.platform;
    // The whole text must match, for example "tirvel 26.6.0 linux-x86_64"; an additional word
    // makes it fail.
    if (signature->trusted_comment != expected) {
        return fail("the package is signed as '" + signature->trusted_comment + "', not as '" + expected + "'");
    }
    // Without the move the whole package would be copied, since a member of a local is not moved
    // implicitly.
    return std::move(response->body);
}

}  // namespace tirvel
