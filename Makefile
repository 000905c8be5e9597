# Developer shortcuts (a fresh machine starts with tools/setup.sh, which installs what
# these need): `make run` builds the programs and runs the demo, `make test` builds
# and runs the whole test suite (and the golden corpus on a Release build, as the
# package is built, and the host, driver and sweep tests under ThreadSanitizer),
# `make sanitize` runs it under AddressSanitizer and UndefinedBehaviorSanitizer,
# `make tsan` the ThreadSanitizer part alone, `make fuzz` builds the libFuzzer target
# with clang and gives it a short smoke run (FUZZTIME seconds), `make bench-build`
# builds the benchmarks, `make bench` also times whole runs against cp and the peers
# (bench/compare; its files go to /tmp), `make deb` makes the Debian package, `make
# windows` cross-builds both programs for 64-bit Windows and makes their zip, `make
# windows-test` cross-builds the suite and runs it under Wine, and
# `make golden` rewrites the golden corpus (tests/golden) from today's runs, for a
# change of output that has been looked at and approved.
#
# Every build's settings are CMakePresets.json's, a preset of the same name for each
# target here; the build directories are theirs. WERROR=ON (as CI sets it) turns warnings
# into errors in all of them.
BUILD    := build
FUZZTIME ?= 40
WERROR   ?= OFF
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory
export WERROR
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
export CTEST_PARALLEL_LEVEL := $(JOBS)
# configure, build and (where the preset has tests) test with one preset
CONFIGURE = cmake --preset
BUILDWITH = cmake --build --preset
TESTWITH  = ctest --preset
# ctest's summary says "(Skipped)" alone: $(call TESTIN,preset,build directory[,options])
# adds each skipped case's reason after it, and keeps ctest's exit code.
TESTIN = $(TESTWITH) $(1) $(3); rc=$$?; sh tools/skipped.sh $(2); exit $$rc

.PHONY: all run test tsan sanitize golden fuzz bench bench-build deb windows windows-test check-build check-tests clean

all: check-build
	@$(CONFIGURE) default >/dev/null
	@$(BUILDWITH) default

check-build:
	@command -v cmake >/dev/null || { echo "cmake is missing: apt-get install cmake"; exit 1; }
	@command -v c++ >/dev/null || { echo "a C++ compiler is missing: apt-get install g++"; exit 1; }

check-tests: check-build
	@test -f /usr/include/gtest/gtest.h || { echo "GoogleTest is missing: apt-get install libgtest-dev"; exit 1; }
	@command -v python3 >/dev/null || { echo "python3 is missing (the time-stamp tests use it): apt-get install python3"; exit 1; }

run: all
	@sh tools/demo.sh $(BUILD)

test: check-tests
	@$(CONFIGURE) test >/dev/null
	@$(BUILDWITH) test
	@$(call TESTIN,test,$(BUILD))
	@$(CONFIGURE) golden >/dev/null
	@$(BUILDWITH) golden
	@$(call TESTIN,golden,build-golden)
	@$(MAKE) tsan

# The tests that run the copier thread beside the walk (host, driver, sweep).
tsan: check-tests
	@$(CONFIGURE) tsan >/dev/null
	@$(BUILDWITH) tsan
	@$(call TESTIN,tsan,build-tsan)

sanitize: check-tests
	@$(CONFIGURE) sanitize >/dev/null
	@$(BUILDWITH) sanitize
	@$(call TESTIN,sanitize,build-sanitize)

golden: check-tests
	@$(CONFIGURE) test >/dev/null
	@$(BUILDWITH) mkgolden
	@$(BUILD)/tests/support/mkgolden tests/golden

bench: bench-build
	@command -v python3 >/dev/null || { echo "python3 is missing (bench/compare): apt-get install python3"; exit 1; }
	@python3 bench/compare build-bench

bench-build: check-build
	@test -f /usr/include/benchmark/benchmark.h || { echo "Google Benchmark is missing: apt-get install libbenchmark-dev"; exit 1; }
	@$(CONFIGURE) bench >/dev/null
	@$(BUILDWITH) bench

deb: check-build
	@command -v dpkg-shlibdeps >/dev/null || { echo "dpkg-shlibdeps is missing: apt-get install dpkg-dev"; exit 1; }
	@command -v file >/dev/null || { echo "file is missing (CPack's Debian generator calls it): apt-get install file"; exit 1; }
	@$(CONFIGURE) release >/dev/null
	@$(BUILDWITH) release
	@cd build-release && cpack -G DEB >/dev/null
	@ls build-release/*.deb

windows: check-windows
	@$(CONFIGURE) windows >/dev/null
	@$(BUILDWITH) windows
	@cd build-windows && cpack >/dev/null
	@ls build-windows/tavo-*-win64.zip

# Wine runs headless and quiet, with one wineserver kept for the whole run (without it
# each test's process waits seconds for Wine's helpers); ctest lists each suite's cases
# as it starts (cmake/wine-run.sh). No Mono or Gecko is asked for: nothing here needs them. The
# suite builds for size, without debugging data: a third less compiling on a small
# machine. A case that fails is run once more: Wine now and then fails to start a
# process at all (no output). Then the demo runs under Wine beside the Linux build's
# (tools/windemo.sh), and what the suite left out there is said with its reasons.
windows-test: export WINEDEBUG := -all
windows-test: export WINEDLLOVERRIDES := mscoree,mshtml=
windows-test: check-windows
	@command -v wine >/dev/null || { echo "wine is missing: apt-get install wine"; exit 1; }
	@test -f /usr/src/googletest/CMakeLists.txt || { echo "GoogleTest's sources are missing: apt-get install googletest"; exit 1; }
	@$(CONFIGURE) windows-test >/dev/null
	@$(BUILDWITH) windows-test
	@wineserver -p60 2>/dev/null; $(call TESTIN,windows-test,build-windows-test,--repeat until-pass:2)
	@$(MAKE) all
	@sh tools/windemo.sh $(BUILD) build-windows-test
	@cmake -P tests/windows.cmake

check-windows: check-build
	@command -v x86_64-w64-mingw32-g++-posix >/dev/null || { echo "MinGW-w64 is missing: apt-get install g++-mingw-w64-x86-64-posix"; exit 1; }

fuzz: check-build
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang++ with libFuzzer, which is missing: apt-get install clang"; exit 1; }
	@echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' | \
		clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - 2>/dev/null || \
		{ echo "make fuzz: clang++ cannot link -fsanitize=fuzzer,address,undefined (the libFuzzer runtime is missing): apt-get install clang libclang-rt-14-dev"; exit 1; }
	@$(CONFIGURE) fuzz >/dev/null
	@$(BUILDWITH) fuzz
	@sh tools/fuzz.sh build-fuzz $(FUZZTIME)

clean:
	rm -rf build build-sanitize build-tsan build-fuzz build-release build-windows build-windows-test build-golden
