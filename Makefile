# Front door for humans and CI. Every target installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap configure build test demo bench fuzz clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Scans the built-in sample and prints the report.
demo: build
	@$(BUILD)/bin/korvane scan $(BUILD)/samples/KorvaneSample.ipa

bench: build
	@bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-fuzz
