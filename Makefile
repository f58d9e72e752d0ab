# Front door for humans and CI. Every target installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 120
# Empty: every fuzzer.
FUZZERS ?=

.PHONY: all bootstrap configure build test unit demo app bench fuzz package clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Every test, then a bounded fuzz run of the property-list reader.
test: unit
	@$(MAKE) --no-print-directory fuzz

# The CTest suite alone. Real iOS frameworks from npm packages are fetched
# into a cache first (outside the tree; the test that reads them skips when
# they cannot be fetched).
unit: build
	@bash scripts/fetch-real-bundles.sh || true
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Scans the built-in sample and prints the report. Builds only the command
# and the sample, not the tests.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target korvane korvane_sample
	@$(BUILD)/bin/korvane scan $(BUILD)/samples/KorvaneSample.ipa

# Builds and starts the desktop window; INPUT=path chooses an input at start.
INPUT ?=
app: configure
	@cmake --build $(BUILD) -j $(JOBS) --target korvane-app
	@$(BUILD)/bin/korvane-app $(INPUT)

bench: build
	@bash bench/run.sh $(BUILD)

# Builds every libFuzzer target with clang in $(FUZZ_BUILD) and runs them in
# turn within one shared budget of $(FUZZ_SECONDS) seconds (scripts/fuzz.sh).
fuzz: bootstrap
	@FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) FUZZERS="$(FUZZERS)" bash scripts/fuzz.sh

# The Debian package, build/package/korvane_VERSION_ARCH.deb (CPack; Depends
# from the shared libraries the programs link), checked with lintian.
package: configure
	@cmake --build $(BUILD) -j $(JOBS) --target korvane korvane-app xcodebuild xcode-select codesign packaging-files
	@cd $(BUILD) && cpack -G DEB
	@lintian --fail-on error $(BUILD)/package/*.deb

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
