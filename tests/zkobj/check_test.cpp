// check: each planted fault found at its offset, the faults that stop TAVO marked as
// such and agreeing with what a TAVO run over the file does; warnings that leave the
// exit code 0; every library TAVO writes passes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/builder.h"
#include "tests/support/runner.h"
#include "tests/zkobj/zkrun.h"

namespace tavo::testing {
namespace {

// Module a: head 0-44, rest 44-50, code 50-62, externals count 62, name 64, M 76, items
// 78-86, N 86, items 88-92, links count 92, links 94-118; module b from 118, end mark at 166.
ZkModule a() { return zk(1, "a").rest("abcdef").pages(2, 8, 4).external("e1", 2, 1).links(3); }
// Module b has neither code nor externals nor links, so it takes 48 bytes: a 44-byte head and two
// zero counts of 2 bytes each. With the 2-byte end mark at 166 the whole file is 168 bytes.
std::string good() { return zk_file({a(), zk(2, "b")}); }

struct Damage {
  const char* what;
  std::string bytes;
  // Where the damaged part begins, not where the bytes run out: a file cut at 47 is reported at
  // 44, the start of the descriptor's rest.
  std::uint64_t offset;
  // A piece of the fault line rather than all of it; where a byte count is given, it is the full
  // size the part should have had, not what is left of it.
  const char* says;
  // True when the fault also ends a TAVO run; it decides both the marker expected in zkobj's line
  // and whether TAVO's exit code must be nonzero.
  bool stops;
};

std::vector<Damage> damages() {
  // The cuts below are absolute positions in this string, so a change to the layout of a() or b
  // moves them all. Two sizes as examples: the code is (2 - 1) * 8 + 4 = 12 bytes, and the links
  // are 3 * 8 = 24. Where a() is put second, its fault is at 48, right after the 48 bytes of b.
  std::string g = good();
  return {
      {"cut in a head", g.substr(0, 138), 118, "module 2 runs past the end of the file in its head",
       true},
      {"odd byte after a module", g.substr(0, 118) + '\0', 118, "in its head: 10 bytes", true},
      {"cut in the descriptor", g.substr(0, 47), 44,
       "module 1 (a) runs past the end of the file in its descriptor: 6 bytes", true},
      {"cut in the code", g.substr(0, 55), 50, "in its code: 12 bytes", true},
      {"cut in the externals count", g.substr(0, 63), 62, "in its externals table: 2 bytes", true},
      {"cut in an external name", g.substr(0, 70), 64, "in its externals table: 12 bytes", true},
      {"cut in the first items", g.substr(0, 80), 78, "in its externals table: 8 bytes", true},
      {"cut in the second count", g.substr(0, 87), 86, "in its externals table: 2 bytes", true},
      {"cut in the second items", g.substr(0, 90), 88, "in its externals table: 4 bytes", true},
      {"cut in the links count", g.substr(0, 93), 92, "in its links table: 2 bytes", true},
      {"cut in the links", g.substr(0, 100), 94, "in its links table: 24 bytes", true},
      {"descriptor length 43", zk_file({zk(2, "b"), a().descword(43)}), 48,
       "module 2 (a): descriptor length 43 is below the head's 44 bytes", true},
      {"negative code length", zk_file({zk(1, "n").pages(0, 10, 0)}), 44,
       "module 1 (n): code length -10 is negative (pageCount 0, pageLength 10, lastPageLength 0)",
       true},
      {"no end mark", zk_file({a(), zk(2, "b")}, false), 166, "no end mark", false},
      {"bytes after the end mark", g + "xyz", 168, "3 bytes after the end mark", false},
  };
}

// Each damaged file goes through both programs, so a fault marked as stopping TAVO is held against
// a real run and not only against the table.
TEST(ZkobjCheck, FindsEachPlantedFaultWhereItIsAndAgreesWithTavo) {
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.what);
    TempDir dir;
    write_file("old.p22", d.bytes);
    ZkRun r = zkobj({"check", "old.p22"});
    EXPECT_EQ(r.code, 1);
    std::vector<std::string> out = lines(r.out);
    // One fault line and one summary line: a cut must not set off further reports. The assertion
    // also guards the indexing of out below.
    ASSERT_EQ(out.size(), 2u) << r.out;
    std::string head = "old.p22: offset " + std::to_string(d.offset) + ": fault: ";
    EXPECT_EQ(out[0].rfind(head, 0), 0u) << out[0];
    EXPECT_NE(out[0].find(d.says), std::string::npos) << out[0];
    EXPECT_EQ(out[0].find("(TAVO stops here)") != std::string::npos, d.stops) << out[0];
    EXPECT_NE(out[1].find(", 1 fault, 0 warnings"), std::string::npos);
    // No module is called nosuch, so the run has nothing to delete and a nonzero exit code can
    // only come from the file itself.
    RunResult tavo = run_tavo({"/DELETE", "=new", "lib-old", "nosuch"});
    EXPECT_EQ(tavo.code != 0, d.stops) << tavo.out;
  }
}

TEST(ZkobjCheck, MoreModulesThanTavoCanNumberIsAFaultThatStopsIt) {
  TempDir dir;
  // Sum modules are 10 bytes each, which keeps the file small; number 65536 is the first one too
  // many and starts at 65535 * 10 = 655350.
  write_file("old.p22", zk_file(std::vector<ZkModule>(65536, zk_sum())));
  ZkRun r = zkobj({"check", "old.p22"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "old.p22: offset 655350: fault: more than 65535 modules (TAVO stops here)\n"
            "old.p22: 65536 modules, 1 fault, 0 warnings\n");
  EXPECT_EQ(run_tavo({"/DELETE", "=new", "lib-old", "nosuch"}).code, 201);
}

// Three modules are there to stay silent: 2, the first of its name and kind; 3, a twin by name but
// of another kind; and 8, whose descriptor is exactly 32000 bytes, the last length without a
// warning.
TEST(ZkobjCheck, WarnsOfNamesNoWordReachesTwinsAndKeyWaitsWithoutFailing) {
  TempDir dir;
  // A bare module takes 48 bytes, so the first eight start at multiples of 48, up to 336. Module 8
  // is 32000 + 4 bytes long, which puts module 9 at 32340. The 44 taken off each rest is the head,
  // which counts in the descriptor length.
  write_file("old.p22",
             zk_file({zk(1, "Upper"), zk(2, "twin"), zk(3, "twin"), zk(2, "lib-x"), zk(2, "twin"),
                      zk(6, ""), zk(6, "a b"), zk(6, "edge").rest(std::string(32000 - 44, 'r')),
                      zk(6, "long").rest(std::string(32001 - 44, 'r'))}));
  ZkRun r = zkobj({"check", "old.p22"});
  // Warnings alone leave the exit code at 0; the faults in the tests above give 1.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "old.p22: offset 0: warning: module 1 (Upper) is reachable only by ENTRY-1: its name "
            "has upper-case letters, and words are folded to lower case\n"
            "old.p22: offset 144: warning: module 4 (lib-x) is reachable only by ENTRY-4: TAVO "
            "takes a word of this form as a parameter of its own\n"
            "old.p22: offset 192: warning: module 5 (twin) has the name and kind of module 2: "
            "TAVO replaces only module 2\n"
            "old.p22: offset 240: warning: module 6 () is reachable only by ENTRY-6: its name is "
            "empty\n"
            "old.p22: offset 288: warning: module 7 (a b) is reachable only by ENTRY-7: its name "
            "has a blank or control byte, which no word holds\n"
            "old.p22: offset 32340: warning: module 9 (long): descriptor length 32001 is above "
            "32000, and TAVO waits for a key at it\n"
            "old.p22: 9 modules, 0 faults, 6 warnings\n");
  // The folded word does not reach the module; its number does.
  run_tavo({"/DELETE", "=new", "lib-old", "Upper"});
  EXPECT_EQ(zk_walk(read_file("new.P22")).modules.size(), 9u);
  // This run starts from old.p22 again and replaces new.P22, so the 8 modules are the original 9
  // less the one named by number.
  run_tavo({"/DELETE", "=new", "lib-old", "entry-1"});
  EXPECT_EQ(zk_walk(read_file("new.P22")).modules.size(), 8u);
}

// A word with a second '/' is a path, so a module of such a name is one a word reaches.
TEST(ZkobjCheck, TellsReachableNamesAsTavoSortsItsWords) {
  TempDir dir;
  // Both names begin with '/', and only the second slash sets them apart: /x is warned of, /x/y is
  // not.
  write_file("old.p22", zk_file({zk(2, "/x/y"), zk(2, "/x")}));
  ZkRun r = zkobj({"check", "old.p22"});
  EXPECT_EQ(r.out,
            "old.p22: offset 48: warning: module 2 (/x) is reachable only by ENTRY-2: TAVO "
            "takes a word of this form as a parameter of its own\n"
            "old.p22: 2 modules, 0 faults, 1 warning\n");
  // The real run confirms the missing warning: the word /x/y deletes its module, and /x is the one
  // left.
  ASSERT_EQ(run_tavo({"/DELETE", "=new", "lib-old", "/x/y"}).code, 0);
  const auto left = zk_walk(read_file("new.P22")).modules;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].head.name, "/x");
}

// The three runs are chained: the insert makes new.P22, which the delete and the extract then
// read, so each must succeed before the next means anything.
TEST(ZkobjCheck, PassesTheLibrariesTavoWrites) {
  TempDir dir;
  write_file("old.p22", zk_file({zk(1, "main").links(2), zk_sum(), zk(2, "parse").rest("xy"),
                                 zk(3, "lex").pages(3, 100, 7).external("io", 1, 2)}));
  // parse has the name and kind of a module already in the library, while sum is new to it, so the
  // insert covers both a replacement and an addition.
  write_file("patch.obj", zk_file({zk(2, "parse").pages(1, 9, 9), zk(5, "sum").links(1)}));
  ASSERT_EQ(run_tavo({"/INSERT", "=new", "lib-old", "patch.obj"}).code, 0);
  ASSERT_EQ(run_tavo({"/DELETE", "=less", "lib-new", "entry-1"}).code, 0);
  ASSERT_EQ(run_tavo({"/EXTRACT", "=some", "lib-new", "lex", "sum"}).code, 0);
  for (const char* lib : {"new.P22", "less.P22", "some.P22"}) {
    ZkRun r = zkobj({"check", lib});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find(" 0 faults, 0 warnings"), std::string::npos) << r.out;
  }
}

TEST(ZkobjCheck, AFileThatCannotBeReadIsExitCodeTwo) {
  TempDir dir;
  write_file("ok", good());
  // The readable file comes first and still gets its result; the two after it are each reported,
  // so one failure does not end the run, but the exit code is 2 for the whole.
  ZkRun r = zkobj({"check", "ok", "nosuch", "."});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err,
            "zkobj: nosuch: No such file or directory\n"
            "zkobj: .: Is a directory\n");
  EXPECT_EQ(r.out, "ok: 2 modules, 0 faults, 0 warnings\n");
}

}  // namespace
}  // namespace tavo::testing
