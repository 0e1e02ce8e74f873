// Cron expressions: parsing, and the search for the next occurrences (inputs slower than 1 ms are reported).
#include "scheduler/cron.h"
#include "target.h"

FuzzTarget fuzz_target() {
    // Names, macros and the special day forms are whole tokens, as random bytes would rarely spell
    // them.
    return {{"*",   "/",      ",",       "-",  "L",   "W",   "#",    "?", " ",  "mon", "sun", "-sun",
             "jan", "@daily", "@yearly", "5L", "1#2", "15W", "*/15", "0", "59", "31",  "12",  "7"},
            1100,
            1.0};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto schedule = tirvel::CronSchedule::parse(text);
    if (!schedule) return 0;
    // A fixed start instead of the current time makes an input give the same result on replay.
    auto t = tirvel::parse_rfc3339("2026-03-10T10:07:30Z").value();
    // Each answer becomes the next question, so three occurrences are checked in a row. An
    // expression with no further occurrence ends the run without a failure.
    for (int i = 0; i < 3; ++i) {
        auto next = schedule->next_after(t);
        if (!next) return 0;
        // Equality fails too: answering 10:07:30 for 10:07:30 would leave a caller stuck on one
        // instant.
        if (*next <= t) fuzz_failure("a next occurrence that is not after the instant asked about");
        t = *next;
    }
    return 0;
}
