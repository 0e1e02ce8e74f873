// The update manifest as the server sends it.
#include "target.h"
#include "updater/manifest.h"

FuzzTarget fuzz_target() {
    return {{"{", "}", "[", "]", "\"version\":", "\"platforms\":", "\"linux-x86_64\":", "\"url\":", "\"signature\":",
             "\"notes\":", "\"pub_date\":", "\"26.6.0\"", "\"https://updates.example/p.tar.gz\"", "null", ",", ":",
             "\"2026-06-01T09:30:00Z\"", "-rc.1", "+build"},
            4096,
            0};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Lower than the dictionary's "26.6.0", since minor 6 beats 5 whatever the patch number, so
    // mutations can easily form a newer release.
    static const auto current = tirvel::parse_semver("26.5.10").value();
    auto offer = tirvel::read_manifest(text, "linux-x86_64", current);
    // The first test asks whether the manifest was read, the second whether it holds an offer;
    // both must pass before the URL is touched.
    if (offer && *offer && !(*offer)->url.starts_with("https://")) fuzz_failure("an offer that is not https");
    if (offer && *offer && (*offer)->pub_date) (void)tirvel::format_release_date(*(*offer)->pub_date);
    return 0;
}
