// TIRVEL_LOG filter directives.
#include "support/log_filter.h"
#include "target.h"

FuzzTarget fuzz_target() {
    return {
        {",", "=", "tirvel_lib", "::", "db", "sqlite", "trace", "debug", "info", "warn", "error", "off", " "}, 512, 0};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // from_environment() takes a C string, so the input needs a terminator and ends at its first
    // NUL there; parse() below gets the full length.
    std::string text(reinterpret_cast<const char*>(data), size);
    auto filter = tirvel::logging::Filter::from_environment(text.c_str());
    // Covers a target, its child, an unrelated name and the empty name, whichever directives were
    // read.
    for (const char* target : {"tirvel_lib", "tirvel_lib::db", "sqlite", "", "qt"}) {
        (void)filter.enabled(target, tirvel::logging::Level::debug);
        (void)filter.enabled(target, tirvel::logging::Level::error);
    }
    (void)tirvel::logging::Filter::parse(std::string_view(text));
    return 0;
}
