# Developer shortcuts (a fresh machine starts with tools/setup.sh, which installs what
# these need): `make run` builds the programs and runs the demo, `make test` builds
# and runs the whole test suite (and the golden corpus on a Release build, as the
# package is built), `make sanitize` runs it under AddressSanitizer and
# UndefinedBehaviorSanitizer, `make fuzz` builds the libFuzzer target with clang and
# gives it a short smoke run (FUZZTIME seconds), `make bench-build` builds the
# benchmarks, `make bench` also times whole runs against cp and the peers
# (bench/compare; its files go to /tmp), `make deb` makes the Debian package, and
# `make golden` rewrites the golden corpus (tests/golden) from today's runs, for a
# change of output that has been looked at and approved.
BUILD    ?= build
SANBUILD ?= build-sanitize
FUZZBUILD ?= build-fuzz
RELBUILD ?= build-release
WINBUILD ?= build-windows
GOLDENBUILD ?= build-golden
FUZZTIME ?= 40
WERROR   ?= OFF
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory
CONFIGURE = cmake -DTAVO_WERROR=$(WERROR) -DCMAKE_RULE_MESSAGES=OFF

.PHONY: all run test sanitize golden fuzz bench bench-build deb check-build check-tests clean

all: check-build
	@$(CONFIGURE) -S . -B $(BUILD) -DTAVO_REQUIRE_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target programs

check-build:
	@command -v cmake >/dev/null || { echo "cmake is missing: apt-get install cmake"; exit 1; }
	@command -v c++ >/dev/null || { echo "a C++ compiler is missing: apt-get install g++"; exit 1; }

check-tests: check-build
	@test -f /usr/include/gtest/gtest.h || { echo "GoogleTest is missing: apt-get install libgtest-dev"; exit 1; }
	@command -v python3 >/dev/null || { echo "python3 is missing (the time-stamp tests use it): apt-get install python3"; exit 1; }

run: all
	@sh tools/demo.sh $(BUILD)

test: check-tests
	@$(CONFIGURE) -S . -B $(BUILD) -DTAVO_REQUIRE_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure
	@$(CONFIGURE) -S . -B $(GOLDENBUILD) -DCMAKE_BUILD_TYPE=Release -DTAVO_REQUIRE_TESTS=ON >/dev/null
	@cmake --build $(GOLDENBUILD) -j $(JOBS) --target golden_tests
	@cd $(GOLDENBUILD) && ctest -j $(JOBS) -L golden --output-on-failure

sanitize: check-tests
	@$(CONFIGURE) -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DTAVO_SANITIZE=ON -DTAVO_REQUIRE_TESTS=ON >/dev/null
	@cmake --build $(SANBUILD) -j $(JOBS)
	@cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest -j $(JOBS) --output-on-failure

golden: check-tests
	@$(CONFIGURE) -S . -B $(BUILD) -DTAVO_REQUIRE_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target mkgolden
	@$(BUILD)/tests/support/mkgolden tests/golden

bench: bench-build
	@command -v python3 >/dev/null || { echo "python3 is missing (bench/compare): apt-get install python3"; exit 1; }
	@python3 bench/compare $(BUILD)

bench-build: check-build
	@test -f /usr/include/benchmark/benchmark.h || { echo "Google Benchmark is missing: apt-get install libbenchmark-dev"; exit 1; }
	@$(CONFIGURE) -S . -B $(BUILD) -DTAVO_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

deb: check-build
	@command -v dpkg-shlibdeps >/dev/null || { echo "dpkg-shlibdeps is missing: apt-get install dpkg-dev"; exit 1; }
	@command -v file >/dev/null || { echo "file is missing (CPack's Debian generator calls it): apt-get install file"; exit 1; }
	@$(CONFIGURE) -S . -B $(RELBUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(RELBUILD) -j $(JOBS)
	@cd $(RELBUILD) && cpack -G DEB >/dev/null
	@ls $(RELBUILD)/*.deb

windows: check-windows
	@$(CONFIGURE) -S . -B $(WINBUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
		-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(WINBUILD) -j $(JOBS)
	@cd $(WINBUILD) && cpack >/dev/null
	@ls $(WINBUILD)/tavo-*-win64.zip

check-windows: check-build
	@command -v x86_64-w64-mingw32-g++-posix >/dev/null || { echo "MinGW-w64 is missing: apt-get install g++-mingw-w64-x86-64-posix"; exit 1; }

fuzz: check-build
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang++ with libFuzzer, which is missing: apt-get install clang"; exit 1; }
	@echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' | \
		clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - 2>/dev/null || \
		{ echo "make fuzz: clang++ cannot link -fsanitize=fuzzer,address,undefined (the libFuzzer runtime is missing): apt-get install clang libclang-rt-14-dev"; exit 1; }
	@CXX=clang++ $(CONFIGURE) -S . -B $(FUZZBUILD) -DTAVO_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzz_run fuzz_seeds
	@sh tools/fuzz.sh $(FUZZBUILD) $(FUZZTIME)

clean:
	rm -rf $(BUILD) $(SANBUILD) $(FUZZBUILD) $(RELBUILD) $(WINBUILD) $(GOLDENBUILD)
