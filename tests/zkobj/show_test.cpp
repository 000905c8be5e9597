// show: one module by name or number, every head field with its meaning, the parts as
// dumps at their file offsets, the tables decoded; --json as one object.
#include <gtest/gtest.h>

#include "host/testhooks.h"
#include "tests/support/builder.h"
#include "tests/zkobj/zkrun.h"

namespace tavo::testing {
namespace {

std::string library() {
  // The stamps are packed words: 0x1949 is year 12, month 10, day 9 in 7, 4 and 5 bits, shown as
  // 1912.10.09; 0x0385 is 14 * 64 + 5, shown as 14.05; 0x0102 is a byte each for 1 and 2.
  ZkModule p = zk(2, "p").stamp(0x1949, 0x0385).release(0x0102).rest("AB").pages(1, 3, 3);
  // The sum module fills bytes 0 to 9, so the first p is module 2 at offset 10. The second p, of
  // another kind, is there to show that a name finds the first.
  return zk_file({zk_sum(), p.external("io", 1, 0).links(1), zk(3, "p")});
}

TEST(ZkobjShow, ShowsEveryFieldAndPartOfTheFirstModuleOfAName) {
  TempDir dir;
  std::string bytes = library();
  write_file("lib", bytes);
  ZkRun r = zkobj({"show", "--code", "lib", "p"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The builder's patterned bytes from at, in hex padded to 16 columns, and as text.
  auto hex = [&](std::size_t at, std::size_t n) {
    std::string s, text;
    for (std::size_t i = 0; i < n; ++i) {
      char b[4];
      // Through unsigned char, or a byte from 0x80 up could turn negative and print as more than
      // two digits.
      unsigned char c = static_cast<unsigned char>(bytes[at + i]);
      std::snprintf(b, sizeof b, "%02x ", c);
      s += b;
      text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    // Each byte takes 3 columns, so 3 bytes are followed by 39 blanks. n must not be over 16, or
    // the unsigned subtraction would wrap.
    return s + std::string(3 * (16 - n), ' ') + " |" + text + "|\n";
  };
  // The offsets follow from the sizes: head 10 + 44 = 54, rest + 2 = 56, code + 3 = 59, count word
  // + 2 = 61, name and first count + 14 = 75, item + 4 = 79, second count + 2 = 81, link count + 2
  // = 83, link + 8 = 91, which is 10 + 81.
  EXPECT_EQ(r.out,
            "module 2 of lib, 81 bytes\n"
            "head, 44 bytes at offset 10:\n"
            "  descLength      46            head and descriptor rest, bytes\n"
            "  pageCount       1             code pages\n"
            "  pageLength      3             bytes of each full page\n"
            "  lastPageLength  3             bytes of the last page\n"
            "  kind            2             PROCEDURE\n"
            "  name            p             entry name; bytes 702320202020202020202020\n"
            "  words 11-16     0x0000 0x0000 0x0000 0x0000 0x0000 0x0000  carried unchanged\n"
            "  sourceDate      0x1949        1912.10.09\n"
            "  sourceTime      0x0385        14.05\n"
            "  version         0x0102        1.2\n"
            "  words 20-21     0x0000 0x0000 carried unchanged\n"
            "descriptor rest, 2 bytes at offset 54:\n"
            "          54  41 42                                            |AB|\n"
            "code, 3 bytes in 1 page at offset 56:\n"
            "          56  " +
                hex(56, 3) +
                "externals table, 1 external at offset 59:\n"
                "  external 1 at offset 61: name io, 1 first item:\n"
                "          75  " +
                hex(75, 4) +
                "  and 0 second items at offset 79:\n"
                "links table, 1 link at offset 81:\n"
                "          83  " +
                hex(83, 8));
}

TEST(ZkobjShow, FindsByNumberAndSaysWhenThereIsNoSuchModule) {
  TempDir dir;
  write_file("lib", library());
  // The second p can be reached only by number. It has no code, externals or links: 44 head bytes
  // and two count words make 48.
  EXPECT_EQ(lines(zkobj({"show", "lib", "#3"}).out).at(0), "module 3 of lib, 48 bytes");
  EXPECT_EQ(lines(zkobj({"show", "lib", "#1"}).out).at(0), "module 1 of lib, 10 bytes");
  EXPECT_NE(zkobj({"show", "lib", "p"})
                .out.find("code, 3 bytes in 1 page at offset 56 (--code "
                          "shows them)\nexternals table"),
            std::string::npos);
  // One past the last module, a number below the first, a name in the wrong case, and '#' without
  // digits.
  for (const char* which : {"#4", "#0", "P", "#"}) {
    SCOPED_TRACE(which);
    ZkRun r = zkobj({"show", "lib", which});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, std::string("zkobj: lib: no module ") + which + "\n");
  }
}

// A read that fails while the module is shown (its code is more than one window, so
// read again) is exit 2 and a report, the JSON object left out.
TEST(ZkobjShow, AReadFaultDuringTheDumpIsReported) {
  TempDir dir;
  // Five full pages and a last one of a single byte: 5 * 65535 + 1 = 327676 bytes of code.
  write_file("lib", zk_file({zk(1, "big").pages(6, 65535, 1)}, false));
  for (const char* json : {"--code", "--json"}) {
    SCOPED_TRACE(json);
    host::inject({host::Op::Read, "lib", 2, host::kReadPastEnd});
    ZkRun r = zkobj({"show", json, "lib", "big"});
    // Cleared right after the run, so that the fault cannot reach a later run in this process.
    host::clear_faults();
    EXPECT_EQ(r.code, 2);
    // rfind from position 0 tests for a prefix; the offset itself is left open.
    EXPECT_EQ(r.err.rfind("zkobj: lib: offset ", 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("\"type\":\"module\""), std::string::npos);
    bool record = r.out.find("\"type\":\"error\"") != std::string::npos;
    // The failure goes to stderr either way, but an error record on stdout belongs to --json
    // alone.
    EXPECT_EQ(record, std::string(json) == "--json");
  }
}

TEST(ZkobjShow, JsonDecodesTheTables) {
  TempDir dir;
  std::string bytes = zk_file({zk(1, "m").external("e1", 1, 2).external("e2", 0, 1).links(2)});
  write_file("lib", bytes);
  Json m = parsejson(lines(zkobj({"show", "--json", "lib", "m"}).out).at(0));
  // Fatal, as both elements are indexed below.
  ASSERT_EQ(m["externals"].items.size(), 2u);
  auto hexof = [&](std::size_t at, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[at + i]));
      s += b;
    }
    return s;
  };
  // Externals from 44: e1's name at 46, its items at 60 and 66; e2's from 74, its second
  // items at 90; links from 94.
  EXPECT_EQ(m["externals"].items[0]["name"].text, "e1");
  EXPECT_EQ(m["externals"].items[0]["first"].text, hexof(60, 4));
  EXPECT_EQ(m["externals"].items[0]["second"].text, hexof(66, 8));
  // A count of 0 gives an empty string, not a missing field, which operator[] would throw on.
  EXPECT_EQ(m["externals"].items[1]["first"].text, "");
  EXPECT_EQ(m["externals"].items[1]["second"].text, hexof(90, 4));
  // The count word at 94 is not part of the value: two links of 8 bytes start at 96.
  EXPECT_EQ(m["links"].text, hexof(96, 16));
}

}  // namespace
}  // namespace tavo::testing
