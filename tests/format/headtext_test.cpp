// Text forms of head fields: entry names up to their '#', decimal numbers, packed DOS
// dates and times with their two-digit fields.
#include <gtest/gtest.h>

#include <string>

#include "format/headtext.h"

namespace tavo::objunit {
namespace {

// Tables pair raw values with their expected strings and run them through the text functions, and
// words built by the pack functions are fed back in, so that packing and unpacking check each
// other. This helper turns a string into the fixed array namestr takes. It copies as many
// characters as the string has, so a name must not be longer than the array; the table keeps to
// twelve.
EntryName raw(const std::string& twelve) {
  EntryName n{};
  std::copy(twelve.begin(), twelve.end(), n.begin());
  return n;
}

TEST(HeadText, NamestrStopsAtTheFirstHash) {
  const std::pair<std::string, std::string> cases[] = {
      {"ABCDEFGHIJKL", "ABCDEFGHIJKL"}, {"AB#CDEFGHIJK", "AB"},          {"#ABCDEFGHIJK", ""},
      {"A B#C#      ", "A B"},          {"ABCDEFGHIJK#", "ABCDEFGHIJK"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(namestr(raw(name)), shown) << name;
}

TEST(HeadText, IntstrIsPlainSignedDecimal) {
  EXPECT_EQ(intstr(0), "0");
  EXPECT_EQ(intstr(123), "123");
  EXPECT_EQ(intstr(-1), "-1");
  EXPECT_EQ(intstr(-32768), "-32768");
}

TEST(HeadText, DatesAndTimesUnpackWithTwoDigitFields) {
  // Years since 1900 stand from bit 9 up, the month in bits 5 to 8, the day in the low five:
  // 0x1949 holds 12, 10 and 9.
  const std::pair<std::uint16_t, std::string> dates[] = {
      {0x1949, "1912.10.09"},
      {0x0000, "1900.00.00"},
      {0xFFFF, "2027.15.31"},
      {0x1C21, "1914.01.01"},
  };
  for (const auto& [word, text] : dates) EXPECT_EQ(datestr(word), text) << word;
  // Minutes are the low six bits and hours the five above; the top five are ignored, so 0x0385 and
  // 0xFB85 both read 14.05.
  const std::pair<std::uint16_t, std::string> times[] = {
      {0x0385, "14.05"}, {0xFB85, "14.05"}, {0x0000, "00.00"}, {0x07FF, "31.63"}, {0x028A, "10.10"},
  };
  for (const auto& [word, text] : times) EXPECT_EQ(timestr(word), text) << word;
}

TEST(HeadText, PackedWordsReadBackAndKeepEachFieldToItsBits) {
  EXPECT_EQ(packdate(1992, 10, 9), 0xB949);
  EXPECT_EQ(stampstr({.sourceDate = packdate(2027, 15, 31), .sourceTime = packtime(31, 63)}),
            "2027.15.31:31.63");
  EXPECT_EQ(stampstr({.sourceDate = packdate(1900, 0, 0), .sourceTime = packtime(0, 0)}),
            "1900.00.00:00.00");
  // A field past its bits is cut, not carried into the next one.
  EXPECT_EQ(datestr(packdate(1992, 16, 32)), "1992.00.00");
  EXPECT_EQ(timestr(packtime(32, 64)), "00.00");
  // 256 leaves 0 in the low byte instead of raising the high byte to 2.
  EXPECT_EQ(packversion(1, 256), 0x0100);
  EXPECT_EQ(versionstr(packversion(255, 7)), "255.7");
}

}  // namespace
}  // namespace tavo::objunit
