# The commands a newcomer runs. Each one installs what it needs first.
BUILD      := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
SOURCES    := $(shell find src tests bench -name '*.cpp' -o -name '*.h' 2>/dev/null)
JOBS       := $(shell nproc)

.PHONY: all deps build run test unit-tests web-tests e2e-tests asan-tests windows-check deb deb-check fuzz bench package install format format-check clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tirvel

test: format-check web-tests e2e-tests unit-tests asan-tests windows-check deb-check

# The front end's own checks: types of the TypeScript and Svelte sources (as Chromium 102 has them), then unit tests.
web-tests: deps
	cd web && npx --no-install svelte-check --fail-on-warnings && npx --no-install vitest run

# The real program under Xvfb, driven through its web engine, with screenshots in build/e2e-shots/.
e2e-tests: build
	scripts/e2e.sh

unit-tests: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The core tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-tests: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIRVEL_SANITIZE=ON -DTIRVEL_BENCHMARKS=OFF -DTIRVEL_DESKTOP=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target tirvel_unit_tests
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# What can be checked of the Windows build from Linux: every file compiled by MinGW-w64, the resource scripts, the
# Win32 helper tests run under Wine.
windows-check: build
	scripts/windows-check.sh $(BUILD)

# Every parser of outside input, fuzzed for FUZZ_SECONDS each under AddressSanitizer and UndefinedBehaviorSanitizer,
# guided by coverage; the tests replay the kept corpora in tests/fuzz/corpus/.
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIRVEL_SANITIZE=ON -DTIRVEL_FUZZ_COVERAGE=ON -DTIRVEL_BENCHMARKS=OFF -DTIRVEL_DESKTOP=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	$(BUILD)/tirvel_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	scripts/e2e.sh -c bench.config.ts

# The portable package in build/package/; with MINISIGN_KEY=<secret key> and PACKAGE_URL_BASE=<https address>
# also its signature and the update manifest latest.json.
package: build
	scripts/package.sh --binary $(BUILD)/tirvel --out $(BUILD)/package \
		$(if $(MINISIGN_KEY),--key $(MINISIGN_KEY) --url-base $(PACKAGE_URL_BASE))

# The Debian package build/package/tirvel_<version>_<arch>.deb (updater off: apt updates it), from its own release
# build in build/deb.
deb: deps
	scripts/package-deb.sh

# The Debian package built, then checked: lintian (no errors), its file list, its dependencies resolved by apt, and
# the unpacked program run (--version, and a start whose settings window comes from the packaged view host).
deb-check: deps
	scripts/package-deb.sh --check

# The program, its view host, desktop entry, icons, software-centre metadata and man page under PREFIX
# (default /usr/local; PREFIX=~/.local for one user).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

format: deps
	clang-format -i $(SOURCES)

format-check: deps
	clang-format --dry-run --Werror $(SOURCES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
