// libFuzzer target: one whole run in process on the three files a fuzz input holds
// (layout in tests/support/wholerun.h). A run that loses something aborts, so it is a
// finding like a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/testhooks.h"
#include "tests/support/wholerun.h"

namespace {

// Runs happen two levels down in a scratch directory, so a fuzzed "..", the one way
// out without a slash, still lands inside it.
std::string Scratch;
std::string RunDir;

void remove_scratch() {
  std::error_code ec;
  std::filesystem::remove_all(Scratch, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/tavo-fuzz-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) std::abort();
  Scratch = tmpl;
  RunDir = Scratch + "/a/run";
  std::filesystem::create_directories(RunDir);
  std::atexit(remove_scratch);
  // Fuzzed libraries are small: even their shortest runs go to the copier thread, so
  // its hand-over and its failures are fuzzed as well.
  tavo::host::set_kernel_copy(64);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string lost = tavo::testing::run_split(tavo::testing::split_input(input), RunDir);
  if (!lost.empty()) {
    std::fprintf(stderr, "run lost something: %s\n", lost.c_str());
    std::abort();
  }
  return 0;
}
