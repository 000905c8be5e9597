// The listing line: its fields and columns for each kind, name length and version
// form, and the column header that comes back before every 60th line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/listing.h"
#include "tests/support/hostrun.h"

namespace tavo::driver {
namespace {

// Builds the module head that each test hands to listmodule, whose text then comes back through
// listed for comparison. The name is filled out with '#', and no expected line shows one, so a
// listed name has to end where the filler starts. Date and time are packed fields: 0x1949 is
// 12*512 + 10*32 + 9 and lists as 1912.10.09, while 0x0385 is 14*64 + 5 and lists as 14.05.
objunit::ModuleHead head(std::uint16_t kind, const char* name, std::uint16_t version) {
  objunit::ModuleHead h;
  h.kind = kind;
  h.name.fill('#');
  std::memcpy(h.name.data(), name, std::min<std::size_t>(std::strlen(name), 12));
  h.sourceDate = 0x1949;
  h.sourceTime = 0x0385;
  h.version = version;
  return h;
}

// LineCount is global and decides when the header comes back, so it is zeroed inside the run; a
// count left by an earlier call could put a header into this output.
std::string listed(const std::function<void()>& body) {
  return testing::run_hosted([&] {
           Driver.LineCount = 0;
           body();
         })
      .out;
}

TEST(Listing, LinesFallUnderTheHeaderColumns) {
  struct Case {
    std::uint16_t number, kind;
    const char* name;
    std::uint16_t version;
    const char* status;
    const char* line;
  };
  // The number is right-aligned in 8 places and a kind label fills 10, but the name is not padded,
  // so a short one pulls the rest of the line left. The version is two bytes in decimal: 0x030C
  // gives 3.12, 0x037B gives 3.123. Kinds 7 and 0x8001 get neither label nor blanks, though the
  // low byte of 0x8001 is 1. The status is cut after 12 characters.
  const Case cases[] = {
      {1, 1, "ABCDEFGHIJKL", 0x0305, "inserted",
       "       1  PROGRAM   ABCDEFGHIJKL  1912.10.09:14.05   3.5      inserted"},
      {12, 2, "AB", 0x0000, "deleted",
       "      12  PROCEDURE AB  1912.10.09:14.05   0.0      deleted"},
      {123, 3, "FUNC", 0x030C, "extracted",
       "     123  FUNCTION  FUNC  1912.10.09:14.05   3.12     extracted"},
      {41, 4, "P4", 0x037B, "appended",
       "      41  PROCEDURE P4  1912.10.09:14.05   3.123    appended"},
      {5, 5, "F5", 0xFFFF, "inserted",
       "       5  FUNCTION  F5  1912.10.09:14.05 255.255    inserted"},
      {65535, 6, "D", 0x0100, "deleted",
       "   65535  DATA      D  1912.10.09:14.05   1.0      deleted"},
      {7, 0, "", 0x0000, "deleted", "       7  SUM         1912.10.09:14.05   0.0      deleted"},
      {8, 7, "ODD", 0x0000, "deleted", "       8  ODD  1912.10.09:14.05   0.0      deleted"},
      {9, 0x8001, "ODD", 0x0000, "a status longer",
       "       9  ODD  1912.10.09:14.05   0.0      a status lon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    objunit::ModuleHead h = head(c.kind, c.name, c.version);
    EXPECT_EQ(listed([&] { host::con_write(listmodule(c.number, h, c.status)); }), std::string(c.line) + "\n");
  }
  // With a 12-character name the status stands under "changes".
  std::string full = cases[0].line;
  EXPECT_EQ(full.find("inserted"), kColumnHeader.find("changes"));
  EXPECT_EQ(full.find("ABCDEFGHIJKL"), kColumnHeader.find("name"));
}

TEST(Listing, HeaderReturnsBeforeEverySixtiethLine) {
  objunit::ModuleHead h = head(1, "M", 0x0100);
  std::uint16_t counted = 0;
  std::string out = listed([&] {
    for (std::uint16_t n = 1; n <= 121; ++n) host::con_write(listmodule(n, h, "deleted"));
    counted = Driver.LineCount;
  });
  // The header's own lines are not counted: 121 calls leave 121.
  EXPECT_EQ(counted, 121);
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 121u + 6);
  const std::string header(kColumnHeader);
  const std::pair<std::size_t, std::string> expected[] = {
      {58, "      59  PROGRAM   M  "},
      {59, ""},
      {60, header},
      {61, ""},
      {62, "      60  PROGRAM   M  "},
      {121, "     119  PROGRAM   M  "},
      {122, ""},
      {123, header},
      {124, ""},
      {125, "     120  PROGRAM   M  "},
      {126, "     121  PROGRAM   M  "},
  };
  for (const auto& [index, start] : expected)
    EXPECT_EQ(lines[index].substr(0, start.size()), start) << index;
  // Exactly two, so none stands before the first line.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), header), 2);
}

}  // namespace
}  // namespace tavo::driver
