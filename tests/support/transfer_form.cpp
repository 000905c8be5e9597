// Under Wine a read or write at an offset of a plain file seeks first, where Windows
// itself puts the offset in the call: ctest runs the suites that read and write at
// offsets there once more with TAVO_TEST_OFFSET_TRANSFER=positioned (tests/CMakeLists.txt),
// so both forms are shown. Set before every case, since a case may force a form of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/testhooks.h"

namespace tavo::host {
namespace {

OffsetTransfer form_asked() {
  const char* asked = std::getenv("TAVO_TEST_OFFSET_TRANSFER");
  const std::string form = asked != nullptr ? asked : "";
  if (form.empty()) return OffsetTransfer::AsTheSystemIs;
  if (form == "positioned") return OffsetTransfer::Positioned;
  if (form == "seek-first") return OffsetTransfer::SeekFirst;
  std::fprintf(stderr, "TAVO_TEST_OFFSET_TRANSFER=%s: neither positioned nor seek-first\n", asked);
  std::exit(2);
}

class FormAsked : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { set_offset_transfer(form_asked()); }
};

[[maybe_unused]] const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FormAsked);
  return true;
}();

}  // namespace
}  // namespace tavo::host
