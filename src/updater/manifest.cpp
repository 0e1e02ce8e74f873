/*
 * Turns the text of an update manifest into an offer for one platform, and formats a release date
 * for display. read() checks the fields one after another and stops at the first problem, whose
 * text read_manifest() puts into a common context. A version that is not newer than the current
 * one is no failure: it gives an empty result.
 */
#include "updater/manifest.h"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "support/url.h"

namespace tirvel {

namespace {

using nlohmann::json;

// Has three outcomes: a failure for a value of another type, an empty optional for an absent key
// or JSON null, and otherwise the text, which may be empty.
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return fail(std::string("\"") + key + "\" is not text");
    return std::optional<std::string>(it->get<std::string>());
}

// Builds on optional_text(), so `value` has two layers: the outer one tells whether reading
// failed, the inner one whether the key was there.
Result<std::string> required_text(const json& object, const char* key) {
    auto value = optional_text(object, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return fail(std::string("\"") + key + "\" is missing");
    return **value;
}

Result<std::optional<UpdateOffer>> read(std::string_view text, std::string_view platform, const SemVer& current) {
    if (text.size() > kMaxManifestBytes) return fail("it is larger than 64 KiB");
    // The false argument turns exceptions off; a syntax error then yields a discarded value,
    // tested next.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) return fail("it is not JSON");
    if (!doc.is_object()) return fail("it is not a JSON object");

    auto version_text = required_text(doc, "version");
    if (!version_text) return std::unexpected(version_text.error());
    auto version = parse_semver(*version_text);
    if (!version) return std::unexpected(version.error());
    // An equal version gives no offer either: 1.4.0 against a current 1.4.0 ends here. The fields
    // below are not looked at in that case, so mistakes in them go unreported.
    if (*version <= current) return std::optional<UpdateOffer>();

    UpdateOffer offer;
    offer.version = *version_text;
    auto notes = optional_text(doc, "notes");
    if (!notes) return std::unexpected(notes.error());
    offer.notes = *notes;
    auto date = optional_text(doc, "pub_date");
    if (!date) return std::unexpected(date.error());
    if (*date) {
        auto parsed = parse_rfc3339_with_offset(**date);
        if (!parsed) return std::unexpected(parsed.error());
        offer.pub_date = *parsed;
    }

    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) return fail("\"platforms\" is missing");
    auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end())
        return fail("version " + offer.version + " has no package for " + std::string(platform));
    if (!entry->is_object()) return fail("the entry for " + std::string(platform) + " is not an object");
    auto url_text = required_text(*entry, "url");
    if (!url_text) return std::unexpected(url_text.error());
    auto url = parse_url(*url_text);
    if (!url) return fail("the package address is not a URL: " + url.error());
    if (url->scheme != "https") return fail("the package address is not https: " + *url_text);
    // Keeps the parser's normalised address, not the manifest's own spelling.
    offer.url = url->href;
    auto signature = required_text(*entry, "signature");
    if (!signature) return std::unexpected(signature.error());
    offer.signature = *signature;
    return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace

Result<std::optional<UpdateOffer>> read_manifest(std::string_view text, std::string_view platform,
                                                 const SemVer& current) {
    return with_context(read(text, platform, current), "invalid update manifest");
}

std::string format_release_date(const OffsetTime& time) {
    using namespace std::chrono;
    // Shifts the instant to wall-clock time at its offset, which may change the day: 23:30 UTC at
    // +02:00 becomes 01:30 on the next day.
    auto local = time.utc + time.offset;
    // floor rounds towards the earlier day even before 1970, so the time of day left over is never
    // negative.
    auto day = floor<days>(local);
    year_month_day ymd{day};
    // Nanoseconds give the fraction nine digits. Adding 1,000,000,000 and dropping the leading 1
    // keeps the zeros in front: 50,000,000 becomes "1050000000", then "050000000", and finally
    // "05".
    hh_mm_ss clock{duration_cast<nanoseconds>(local - day)};
    // The fraction with its trailing zeros removed, but at least one digit.
    std::string fraction = std::to_string(clock.subseconds().count() + 1'000'000'000).substr(1);
    while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
    // The sign is printed separately, taken from the whole offset, because the hours alone can
    // lose it: -30 minutes has 0 hours and must still read -00:30:00.
    auto offset = std::abs(time.offset.count());
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %lld:%02lld:%02lld.%s %c%02lld:%02lld:00",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(clock.hours().count()), static_cast<long long>(clock.minutes().count()),
                  static_cast<long long>(clock.seconds().count()), fraction.c_str(),
                  time.offset.count() < 0 ? '-' : '+', static_cast<long long>(offset / 60),
                  static_cast<long long>(offset % 60));
    return text;
}

}  // namespace tirvel
