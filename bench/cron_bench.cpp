#include <benchmark/benchmark.h>

#include "scheduler/cron.h"

namespace {

const char* const kExpressions[] = {
    "* * * * *",  "*/15 * * * *", "0 9-17 * * 1-5", "0 0 L * *",
    "0 0 * * 5L", "0 0 * * 1#2",  "0 0 15W * *",    "0 0 30 2 *",
};

// Parses and searches from a fixed instant, as the scheduler does for each reminder on every rebuild.
void next_occurrence_after(benchmark::State& state) {
    const char* expression = kExpressions[state.range(0)];
    state.SetLabel(expression);
    auto from = tirvel::parse_rfc3339("2026-03-10T10:07:30Z").value();
    for (auto _ : state) {
        auto next = tirvel::next_occurrence_after(expression, from);
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(next_occurrence_after)->DenseRange(0, std::size(kExpressions) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
