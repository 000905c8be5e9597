# Set-up commands for TAVO: `make run` builds the program and runs the demo,
# `make test` builds and runs the whole test suite, `make sanitize` runs it under
# AddressSanitizer and UndefinedBehaviorSanitizer, `make bench` builds the benchmarks and
# times whole runs against cp and the peers (bench/compare; its files go to /tmp).
BUILD    ?= build
SANBUILD ?= build-sanitize
WERROR   ?= OFF
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

.PHONY: all run test sanitize bench check-tools clean

all: $(BUILD)/tavo

check-tools:
	@command -v cmake >/dev/null || { echo "cmake is missing: apt-get install cmake"; exit 1; }
	@command -v c++ >/dev/null || { echo "a C++ compiler is missing: apt-get install build-essential"; exit 1; }
	@test -f /usr/include/gtest/gtest.h || { echo "GoogleTest is missing: apt-get install libgtest-dev"; exit 1; }

$(BUILD)/tavo: check-tools
	@cmake -S . -B $(BUILD) -DTAVO_WERROR=$(WERROR) -DCMAKE_RULE_MESSAGES=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: $(BUILD)/tavo
	@sh tools/demo.sh $(BUILD)

test: $(BUILD)/tavo
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

sanitize: check-tools
	@cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DTAVO_SANITIZE=ON -DTAVO_WERROR=$(WERROR) -DCMAKE_RULE_MESSAGES=OFF >/dev/null
	@cmake --build $(SANBUILD) -j $(JOBS)
	@cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest -j $(JOBS) --output-on-failure

bench: check-tools
	@test -f /usr/include/benchmark/benchmark.h || { echo "Google Benchmark is missing: apt-get install libbenchmark-dev"; exit 1; }
	@cmake -S . -B $(BUILD) -DTAVO_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@python3 bench/compare $(BUILD)

clean:
	rm -rf $(BUILD) $(SANBUILD)
