# The commands a newcomer runs. Each one installs what it needs first.
BUILD      := build
ASAN_BUILD := build-asan
SOURCES    := $(shell find src tests bench -name '*.cpp' -o -name '*.h' 2>/dev/null)
JOBS       := $(shell nproc)

.PHONY: all deps build run test unit-tests asan-tests bench format format-check clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@echo "tirvel: the desktop program is not part of this build yet; only its core library and tests are (make test)." >&2
	@exit 1

test: format-check unit-tests asan-tests

unit-tests: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The core tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-tests: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIRVEL_SANITIZE=ON -DTIRVEL_BENCHMARKS=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target tirvel_unit_tests
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/tirvel_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

format: deps
	clang-format -i $(SOURCES)

format-check: deps
	clang-format --dry-run --Werror $(SOURCES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
