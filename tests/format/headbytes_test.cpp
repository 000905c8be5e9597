// The head's bytes on file, decoded and encoded without a file: every field from its
// place, and the bytes back as the tests' own encoder writes them.
#include <gtest/gtest.h>

#include <string>

#include "format/modformat.h"
#include "tests/support/builder.h"

namespace tavo::objunit {
namespace {

TEST(HeadBytes, DecodeTakesEachFieldFromItsPlaceAndEncodeGivesTheBytesBack) {
  const testing::ZkModule modules[] = {
      testing::zk(5, "twelvechars1")
          .stamp(0x1949, 0xF385)
          .release(0x0A7B)
          .carry({1, 2, 3, 4, 5, 0xFFFF}, {7, 0x8000})
          .pages(3, 512, 17)
          .rest("xy"),
      testing::zk_sum().pages(4, 5, 6),
  };
  for (const testing::ZkModule& m : modules) {
    SCOPED_TRACE(m.kind);
    std::string bytes = testing::zk_head(m);
    ModuleHead h;
    decodehead(reinterpret_cast<const unsigned char*>(bytes.data()), h);
    EXPECT_EQ(h.descLength, m.kind == 0 ? 10 : 46);
    EXPECT_EQ(h.pageCount, m.page_count);
    EXPECT_EQ(h.pageLength, m.page_length);
    EXPECT_EQ(h.lastPageLength, m.last_page);
    EXPECT_EQ(h.kind, m.kind);
    if (m.kind != 0) {
      EXPECT_EQ(std::string(h.name.begin(), h.name.end()), testing::zk_name(m.name));
      for (int i = 0; i < 6; ++i) EXPECT_EQ(h.carried[i], m.carried[i]);
      EXPECT_EQ(h.sourceDate, m.date);
      EXPECT_EQ(h.sourceTime, m.time);
      EXPECT_EQ(h.version, m.version);
      EXPECT_EQ(h.trailer[0], m.trailer[0]);
      EXPECT_EQ(h.trailer[1], m.trailer[1]);
    }
    std::string back(static_cast<std::size_t>(headbytes(h)), '\0');
    encodehead(h, reinterpret_cast<unsigned char*>(back.data()));
    EXPECT_EQ(back, bytes);
  }
}

}  // namespace
}  // namespace tavo::objunit
