// RFC 3339 time stamps: whatever is read can be written and read back to the same instant.
#include "support/time.h"
#include "target.h"

FuzzTarget fuzz_target() {
    return {{"T", "t", " ", "Z", "z", "+", "-", ":", ".", "2261-12-31", "1678-01-01", "23:59:59", "+23:59", "-23:59",
             ".999999999", "00:00:00"},
            64,
            0};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto t = tirvel::parse_rfc3339(text);
    if (!t) return 0;
    auto again = tirvel::parse_rfc3339(tirvel::format_rfc3339(*t));
    if (!again || *again != *t) fuzz_failure("a time that was read cannot be written and read back");
    (void)tirvel::format_utc_date(*t);
    return 0;
}
