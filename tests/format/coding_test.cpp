// The byte codec: each width and order lands its bytes where the file forms expect
// them, and every value comes back whole, the top bit included.
#include <gtest/gtest.h>

#include <cstdint>

#include "format/coding.h"

namespace tavo::objunit {
namespace {

TEST(Coding, SixteenBitWordsInBothOrders) {
  unsigned char b[2];
  put16le(b, 0x8102);
  EXPECT_EQ(b[0], 0x02);
  EXPECT_EQ(b[1], 0x81);
  EXPECT_EQ(get16le(b), 0x8102);
  put16be(b, 0x8102);
  EXPECT_EQ(b[0], 0x81);
  EXPECT_EQ(b[1], 0x02);
  EXPECT_EQ(get16be(b), 0x8102);
}

TEST(Coding, ThirtyTwoBitWordsInBothOrders) {
  const std::uint32_t value = 0x80C1A203;
  unsigned char b[4];
  put32le(b, value);
  EXPECT_EQ(b[0], 0x03);
  EXPECT_EQ(b[3], 0x80);
  EXPECT_EQ(get32le(b), value);
  put32be(b, value);
  EXPECT_EQ(b[0], 0x80);
  EXPECT_EQ(b[1], 0xC1);
  EXPECT_EQ(b[3], 0x03);
  EXPECT_EQ(get32be(b), value);
}

}  // namespace
}  // namespace tavo::objunit
