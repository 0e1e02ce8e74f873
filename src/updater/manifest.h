#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"
#include "support/time.h"
#include "updater/version.h"

namespace tirvel {

// The update server's manifest, "latest.json":
//   {"version": "26.6.0", "notes": "…", "pub_date": "2026-06-01T09:30:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/tirvel-26.6.0-linux-x86_64.tar.gz", "signature": "…"}}}
// "notes" and "pub_date" may be absent or null; "signature" is the package's minisign signature file in base64.
inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;

struct UpdateOffer {
    std::string version;
    std::optional<std::string> notes;
    std::optional<OffsetTime> pub_date;
    std::string url;  // parsed and re-serialised; always https
    std::string signature;
};

// The offer for `platform` when the manifest's version is newer than `current`; nullopt when it is not.
// Anything malformed is an error that names what is wrong.
Result<std::optional<UpdateOffer>> read_manifest(std::string_view text, std::string_view platform,
                                                 const SemVer& current);

// A release date as the settings page shows it: "2026-05-07 9:30:00.0 +00:00:00" (local time of the offset, hour
// without a leading zero, at least one fraction digit, offset with seconds).
std::string format_release_date(const OffsetTime& time);

}  // namespace tirvel
