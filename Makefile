# Set-up commands for TAVO: `make run` builds the program and runs the demo,
# `make test` builds and runs the whole test suite, `make sanitize` runs it under
# AddressSanitizer and UndefinedBehaviorSanitizer, `make bench` builds the benchmarks and
# times whole runs against cp and the peers (bench/compare; its files go to /tmp),
# `make fuzz` builds the libFuzzer target with clang and gives it a short smoke run
# (FUZZTIME seconds).
BUILD    ?= build
SANBUILD ?= build-sanitize
FUZZBUILD ?= build-fuzz
FUZZTIME ?= 40
WERROR   ?= OFF
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

.PHONY: all run test sanitize bench fuzz check-tools clean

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

fuzz: check-tools
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang++ with libFuzzer, which is missing: apt-get install clang"; exit 1; }
	@echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' | \
		clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - 2>/dev/null || \
		{ echo "make fuzz: clang++ cannot link -fsanitize=fuzzer,address,undefined (the libFuzzer runtime is missing): apt-get install clang"; exit 1; }
	@CXX=clang++ cmake -S . -B $(FUZZBUILD) -DTAVO_FUZZ=ON -DBUILD_TESTING=OFF -DTAVO_WERROR=$(WERROR) -DCMAKE_RULE_MESSAGES=OFF >/dev/null
	@cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzz_run fuzz_seeds
	@sh tools/fuzz.sh $(FUZZBUILD) $(FUZZTIME)

clean:
	rm -rf $(BUILD) $(SANBUILD) $(FUZZBUILD)
