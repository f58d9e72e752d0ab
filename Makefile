# Front door for humans and CI. Every target installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZER ?= plist_fuzzer
# Coverage and sanitizers for every library; the fuzzers add -fsanitize=fuzzer.
FUZZ_FLAGS := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

.PHONY: all bootstrap configure build test unit demo bench fuzz clean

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

# The CTest suite alone.
unit: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Scans the built-in sample and prints the report.
demo: build
	@$(BUILD)/bin/korvane scan $(BUILD)/samples/KorvaneSample.ipa

bench: build
	@bash bench/run.sh $(BUILD)

# Builds the libFuzzer targets with clang in $(FUZZ_BUILD) and runs $(FUZZER)
# for $(FUZZ_SECONDS) seconds; a crash, sanitizer report, leak, timeout or
# out-of-memory stops it, leaves the input in $(FUZZ_BUILD)/crash-* (or
# leak-*, timeout-*, oom-*) and fails the target.
fuzz: bootstrap
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DKORVANE_FUZZ=ON \
	  -DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZER) plist_seed_writer
	@$(FUZZ_BUILD)/bin/plist_seed_writer $(FUZZ_BUILD)/seeds
	@mkdir -p $(FUZZ_BUILD)/corpus-$(FUZZER)
	$(FUZZ_BUILD)/bin/$(FUZZER) -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	  -dict=tests/fuzz/plist.dict -artifact_prefix=$(FUZZ_BUILD)/ -print_final_stats=1 \
	  $(FUZZ_BUILD)/corpus-$(FUZZER) $(FUZZ_BUILD)/seeds tests/fuzz/corpus

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
