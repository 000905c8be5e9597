// build and list -d: a description written back builds the same bytes, for files that
// use every head word, raw names, sum modules, tables, other end words and trailing
// bytes; the defaults of a hand-written description; each description fault by line.
#include <gtest/gtest.h>

#include "tests/support/builder.h"
#include "tests/zkobj/zkrun.h"

namespace tavo::testing {
namespace {

std::string fixture() {
  ZkModule odd = zk(9, "Tab\tName#x").rest(std::string(40, '\x01'));  // bytes after its '#'
  odd.name = "Tab\tName#x";
  ZkModule sum = zk_sum().descword(20);
  sum.page_count = 0;
  return zk_file({zk(1, "main")
                      .stamp(0x1949, 0xF385)  // time bits 15-11 are set
                      .release(0x0A7B)
                      .carry({1, 2, 3, 4, 5, 0xFFFF}, {7, 0x8000})
                      .pages(3, 40, 17)
                      .external("puts", 3, 2)
                      .external("twelvechars1", 0, 0)
                      .links(5),
                  sum, zk(6, "data").pages(1, 70000 % 65536, 4464), zk_sum(), odd},
                 false);
}

// Bigger than zkobj's read window, with a code part longer than it and many small
// modules, so parts and names of every size cross the window's edges.
std::string beyondwindow() {
  std::vector<ZkModule> modules = {zk(1, "long").pages(6, 50000, 50000).external("far", 9, 7)};
  for (int i = 0; i < 2000; ++i)
    modules.push_back(
        zk(2, "s" + std::to_string(i)).pages(1, 100, 100).external("e", 1, 1).links(1));
  return zk_file(modules);
}

// The description of path, without its first line (which names the file).
std::string described(const std::string& path) {
  ZkRun r = zkobj({"list", "-d", path});
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out.substr(r.out.find('\n') + 1);
}

TEST(ZkobjBuild, ListDThenBuildGivesTheFileBackByteForByte) {
  TempDir dir;
  std::string modules = fixture();
  const std::pair<const char*, std::string> files[] = {
      {"no end mark", modules},
      {"end mark", modules + zk_word(0)},
      {"other end word and trailing bytes", modules + zk_word(0x8123) + "\x00\xff tail"},
      {"empty", ""},
      {"larger than the read window", beyondwindow()},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    write_file("in", bytes);
    std::string text = described("in");
    write_file("d.txt", text);
    ZkRun b = zkobj({"build", "d.txt", "out"});
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_EQ(read_file("out"), bytes);
    EXPECT_EQ(described("out"), text);
  }
}

TEST(ZkobjBuild, AHandWrittenDescriptionFillsWhatItLeavesOut) {
  TempDir dir;
  write_file("d.txt",
             "; a procedure and a sum module\n"
             "module 2 parse\n"
             "  stamp 1912.10.09 14.05\n"
             "  version 3.12\n"
             "  code-length 3\n"
             "  external io 1 1\n"
             "  links 2\n"
             "\n"
             "module 0\n"
             "end\n");
  ASSERT_EQ(zkobj({"build", "d.txt", "lib"}).code, 0);
  std::string want = zk_head(zk(2, "parse").stamp(0x1949, 0x0385).release(0x030C).pages(1, 3, 3)) +
                     std::string(3, '\0') + zk_word(1) + zk_name("io") + zk_word(1) +
                     std::string(4, '\0') + zk_word(1) + std::string(4, '\0') + zk_word(2) +
                     std::string(16, '\0') + zk_head(zk_sum()) + zk_word(0);
  EXPECT_EQ(read_file("lib"), want);
}

TEST(ZkobjBuild, NamesTheLineOfEachFaultAndLeavesOutAlone) {
  struct Case {
    const char* text;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"kind 1\n", 1, "kind before the first module line"},
      {"module 1\n", 1, "every other module has one"},
      {"module 0 x\n", 1, "a module of kind 0 has no name"},
      {"module 1 thirteenchars\n", 1, "a name is at most 12 characters"},
      {"module 1 a#b\n", 1, "without '#'"},
      {"module 1 a\ncode 0g\n", 2, "\"0x0g\" is no number from 0 to 255"},
      {"module 1 a\ncode abc\n", 2, "hex bytes come in pairs of digits"},
      {"module 1 a\nstamp 1899.01.01 00.00\n", 2, "a year is from 1900 to 2027"},
      {"module 1 a\nstamp 1990.16.01 00.00\n", 2, "is no number from 0 to 15"},
      {"module 1 a\nversion 256.0\n", 2, "is no number from 0 to 255"},
      {"module 1 a\npages 1 2\n", 2, "pages takes 3 values"},
      {"module 1 a\n\npages 2 10 5\ncode 00\n", 1, "not the length the pages give"},
      {"module 1 a\npages 0 10 0\n", 1, "negative code length"},
      {"module 1 a\ndesc-length 43\n", 1, "desc-length is below 44"},
      {"module 1 a\nexternal e 1 0\nitems 00\n", 1, "4 bytes for each of its M + N"},
      {"module 1 a\nitems 00\n", 2, "items before the first external line"},
      {"module 1 a\nlinks 1\nlink-bytes 00\n", 1, "8 for each link"},
      {"module 0\nstamp 1992.01.01 00.00\n", 2, "kind 0 has only desc-length, pages and body"},
      {"module 0\ncode 00\n", 2, "kind 0 has only desc-length, pages and body"},
      {"module 1 a\nbody\n", 2, "only a module of kind 0 takes a body line"},
      {"module 1 a\nend\nmodule 1 b\n", 3, "only trailing lines follow the end line"},
      {"module 1 a\nend 5\n", 2, "an end word is 0 or 0x8000 and up"},
      {"module 1 a\nfrobnicate 1\n", 2, "unknown line \"frobnicate\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    write_file("d.txt", c.text);
    write_file("out", "old");
    ZkRun r = zkobj({"build", "d.txt", "out"});
    EXPECT_EQ(r.code, 2);
    std::string head = "zkobj: d.txt: line " + std::to_string(c.line) + ": ";
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(read_file("out"), "old");
    EXPECT_EQ(list_dir(dir.path).size(), 2u);
  }
}

TEST(ZkobjBuild, AnOutThatCannotBeWrittenIsExitCodeTwo) {
  TempDir dir;
  write_file("d.txt", "module 1 a\nend\n");
  ZkRun r = zkobj({"build", "d.txt", "nodir/out"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zkobj: nodir/out: No such file or directory\n");
  EXPECT_EQ(zkobj({"build", "nosuch", "out"}).err, "zkobj: nosuch: No such file or directory\n");
}

}  // namespace
}  // namespace tavo::testing
