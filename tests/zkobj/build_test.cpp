// build and list -d: a description written back builds the same bytes, for files that
// use every head word, raw names, sum modules, tables, other end words and trailing
// bytes; the defaults of a hand-written description; each description fault by line.
#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/testhooks.h"
#include "tests/support/builder.h"
#include "tests/support/process.h"
#include "tests/zkobj/zkrun.h"

namespace tavo::testing {
namespace {

// A file whose modules differ in what a description has to carry: a name with a tab and '#',
// stamps and carried words with their high bits set, an external with items and one without, and
// two sum modules. It is built without an end mark, so that the round trip test can append an end
// word of its own choosing.
std::string fixture() {
  ZkModule odd = zk(9, "Tab\tName#x").rest(std::string(40, '\x01'));  // bytes after its '#'
  odd.name = "Tab\tName#x";
  ZkModule sum = zk_sum().descword(20);
  sum.page_count = 0;
  // Values sit at the limits the format allows: 0xFFFF fills a carried word, "twelvechars1" has
  // exactly the 12 characters a name may have, and 70000 % 65536 is 4464, the remainder that a
  // 16-bit word keeps.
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
  // One of these modules takes 180 bytes: 44 of descriptor, 100 of code, 26 for its external and
  // 10 for its link. The 2000 of them add about 360000 bytes behind the long module.
  for (int i = 0; i < 2000; ++i)
    modules.push_back(
        zk(2, "s" + std::to_string(i)).pages(1, 100, 100).external("e", 1, 1).links(1));
  return zk_file(modules);
}

// The description of path, without its first line (which names the file).
std::string described(const std::string& path) {
  ZkRun r = zkobj({"list", "-d", path});
  EXPECT_EQ(r.code, 0) << r.err;
  // The first line has to go because descriptions of "in" and "out" are compared with each other.
  // Output without a line break is returned whole, as npos + 1 wraps to 0.
  return r.out.substr(r.out.find('\n') + 1);
}

// The check runs both ways. Equal bytes show that the description held all that build needed, and
// the second listing shows that what build wrote is read back to the same text.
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
    // Stops here on a failed build, since "out" would then be left from the case before or not
    // exist, and the comparisons below would only add noise.
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_EQ(read_file("out"), bytes);
    EXPECT_EQ(described("out"), text);
  }
}

// list -ld: the offsets and part sizes in comments before each module, and the end mark's
// offset before the end line; build passes over them.
TEST(ZkobjBuild, ListLdShowsWhereEachModuleStandsAndStillBuildsTheFile) {
  TempDir dir;
  std::string bytes =
      zk_file({zk(1, "main").pages(1, 3, 3).external("io", 1, 1).links(2), zk_sum()}) +
      zk_word(0) + "tail";
  write_file("in", bytes);
  ZkRun r = zkobj({"list", "-ld", "in"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> comments;
  for (const std::string& l : lines(r.out))
    if (l.rfind("; ", 0) == 0) comments.push_back(l);
  // The four parts add up to the module's size: 44 + 3 + 26 + 18 = 91, which is where module 2
  // starts, and its 10 bytes put the end mark at 101. The 26 are a count word, a 12-byte name, and
  // a word with one 4-byte item, twice; the 18 are a count word and two links of 8 bytes.
  EXPECT_EQ(comments, (std::vector<std::string>{
                          "; zkobj description of in",
                          "; module 1: offset 0, size 91; descriptor 44, code 3, externals 26, links 18",
                          "; module 2: offset 91, size 10; descriptor 10, code 0, externals 0, links 0",
                          "; end mark: offset 101"}));
  write_file("d.txt", r.out);
  ZkRun b = zkobj({"build", "d.txt", "out"});
  ASSERT_EQ(b.code, 0) << b.err;
  EXPECT_EQ(read_file("out"), bytes);
}

// Only lengths and counts are given for the code, the external's items and the links, so build
// must fill their bytes with zeros. The code length of 3 alone must also yield the pages 1, 3, 3,
// and a bare end line the end word 0.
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
  // The date packs as (year - 1900) * 512 + month * 32 + day: 12 * 512 + 10 * 32 + 9 = 0x1949. The
  // time is hour * 64 + minute: 14 * 64 + 5 = 0x0385. Version 3.12 puts 3 in the high byte and 12
  // in the low one, 0x030C.
  std::string want = zk_head(zk(2, "parse").stamp(0x1949, 0x0385).release(0x030C).pages(1, 3, 3)) +
                     std::string(3, '\0') + zk_word(1) + zk_name("io") + zk_word(1) +
                     std::string(4, '\0') + zk_word(1) + std::string(4, '\0') + zk_word(2) +
                     std::string(16, '\0') + zk_head(zk_sum()) + zk_word(0);
  EXPECT_EQ(read_file("lib"), want);
}

TEST(ZkobjBuild, NamesTheLineAndColumnOfEachFaultAndLeavesOutAlone) {
  struct Case {
    const char* text;
    int line;
    int column;  // 0: the fault is the line's or the module's, not one value's
    const char* says;
  };
  const Case cases[] = {
      {"kind 1\n", 1, 0, "kind before the first module line"},
      {"module 1\n", 1, 0, "every other module has one"},
      {"module 0 x\n", 1, 0, "a module of kind 0 has no name"},
      {"module 1 thirteenchars\n", 1, 10, "a name is at most 12 characters"},
      {"module 1 a#b\n", 1, 10, "without '#'"},
      {"module 1 a\ncode 0g\n", 2, 7, "'g' is no hex digit"},
      {"module 1 a\n  code\t00x1\n", 2, 10, "'x' is no hex digit"},
      {"module 1 a\ncode abc\n", 2, 8, "hex bytes come in pairs of digits"},
      {"module 1 a\nstamp 1899.01.01 00.00\n", 2, 7, "a year is from 1900 to 2027"},
      {"module 1 a\nstamp 1990.16.01 00.00\n", 2, 12, "\"16\" is no number from 0 to 15"},
      {"module 1 a\nstamp 1990.01.01 00.6x\n", 2, 21, "\"6x\" is no number from 0 to 63"},
      {"module 1 a\nversion 1.256\n", 2, 11, "\"256\" is no number from 0 to 255"},
      {"module 1 a\ncarried 1 2 3 4 5 0x1g\n", 2, 19, "\"0x1g\" is no number from 0 to 65535"},
      {"module 1 a\npages 1 2\n", 2, 0, "pages takes 3 values"},
      {"module 1 a\n\npages 2 10 5\ncode 00\n", 1, 0, "not the length the pages give"},
      {"module 1 a\npages 0 10 0\n", 1, 0, "negative code length"},
      {"module 1 a\ndesc-length 43\n", 1, 0, "desc-length is below 44"},
      {"module 1 a\nexternal e 1 0\nitems 00\n", 1, 0, "4 bytes for each of its M + N"},
      {"module 1 a\nitems 00\n", 2, 0, "items before the first external line"},
      {"module 1 a\nlinks 1\nlink-bytes 00\n", 1, 0, "8 for each link"},
      {"module 0\nstamp 1992.01.01 00.00\n", 2, 0, "kind 0 has only desc-length, pages and body"},
      {"module 0\ncode 00\n", 2, 0, "kind 0 has only desc-length, pages and body"},
      {"module 1 a\nbody\n", 2, 0, "only a module of kind 0 takes a body line"},
      {"module 1 a\nend\nmodule 1 b\n", 3, 0, "only trailing lines follow the end line"},
      {"module 1 a\nend 5\n", 2, 5, "an end word is 0 or 0x8000 and up"},
      {"module 1 a\nfrobnicate 1\n", 2, 0, "unknown line \"frobnicate\""},
      // The value at fault, where an earlier word reads the same.
      {"module 1 a\nstamp 1990.01.01 1990.01.01\n", 2, 18, "\"1990\" is no number from 0 to 31"},
      {"module 1 a\nexternal 70000 1 70000\n", 2, 18, "\"70000\" is no number"},
      // Plain names are printable ASCII, as x: gives any bytes.
      {"module 1 a\x01b\n", 1, 11, "a name is printable ASCII"},
      {"module 1 \xc3\xa9t\xc3\xa9\n", 1, 10, "a name is printable ASCII"},
      // A description's control bytes are shown, never echoed to the terminal.
      {"\x1b]0;x\a 1\n", 1, 0, "\\x1b]0;x\\x07 before the first module line"},
      {"module 1 a\nfrob\x1b[2J\n", 2, 0, "unknown line \"frob\\x1b[2J\""},
      {"module 1 a\ncode 0\x9b\n", 2, 7, "'\\x9b' is no hex digit"},
      // The bound of a built file, met at the pages line that would pass it.
      {"module 1 a\npages 65535 65535 65535\nmodule 1 b\npages 2 65535 65535\n", 4, 0,
       "the file would be over 4 GiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    write_file("d.txt", c.text);
    write_file("out", "old");
    ZkRun r = zkobj({"build", "d.txt", "out"});
    EXPECT_EQ(r.code, 2);
    std::string head = "zkobj: d.txt: line " + std::to_string(c.line) +
                       (c.column > 0 ? ", column " + std::to_string(c.column) : "") + ": ";
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find_first_of("\x1b\x07\x01\x9b"), std::string::npos);
    EXPECT_EQ(read_file("out"), "old");
    EXPECT_EQ(list_dir(dir.path).size(), 2u);
  }
}

// The message must name the file that failed: the output when its directory is absent, the
// description when that cannot be opened.
TEST(ZkobjBuild, AnOutThatCannotBeWrittenIsExitCodeTwo) {
  TempDir dir;
  write_file("d.txt", "module 1 a\nend\n");
  ZkRun r = zkobj({"build", "d.txt", "nodir/out"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zkobj: nodir/out: No such file or directory\n");
  EXPECT_EQ(zkobj({"build", "nosuch", "out"}).err, "zkobj: nosuch: No such file or directory\n");
}

// With follow false the link itself is examined, which S_ISLNK needs, as stat reports on the
// link's target. A failed call is recorded as a test failure and gives mode 0, which matches none
// of the file types asked for.
mode_t modeof(const std::string& path, bool follow = true) {
  struct stat st {};
  EXPECT_EQ(follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

const char* kOneModule = "module 1 a\nend\n";

// Replacing a file by a rename would turn a device or FIFO into a regular file, so build has to
// write through to these. The types are checked afterwards as well as the bytes, for the links and
// for what they lead to.
TEST(ZkobjBuild, WritesIntoWhatIsNoRegularFileAndToStandardOutput) {
  TempDir dir;
  write_file("d.txt", kOneModule);
  ASSERT_EQ(zkobj({"build", "d.txt", "lib"}).code, 0);
  std::string bytes = read_file("lib");
  ZkRun toStdout = zkobj({"build", "d.txt", "-"});
  EXPECT_EQ(toStdout.code, 0);
  EXPECT_EQ(toStdout.out, bytes);
  // A device, through a link of the test's own: were it replaced, only the link would go.
  ASSERT_EQ(::symlink("/dev/null", "null"), 0);
  EXPECT_EQ(zkobj({"build", "d.txt", "null"}).code, 0);
  EXPECT_TRUE(S_ISLNK(modeof("null", false)));
  EXPECT_TRUE(S_ISCHR(modeof("/dev/null")));
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  ASSERT_EQ(::symlink("fifo", "tofifo"), 0);
  std::string got;
  // The reader needs a thread of its own, because opening a FIFO blocks until the other end is
  // open too. It ends when the writer closes, so the join comes after the build and before got is
  // read.
  std::thread reader([&] { got = read_file("fifo"); });
  ZkRun r = zkobj({"build", "d.txt", "tofifo"});
  reader.join();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(got, bytes);
  EXPECT_TRUE(S_ISFIFO(modeof("fifo")));
  EXPECT_TRUE(S_ISLNK(modeof("tofifo", false)));
}

// While it lives, descriptor fd is the file at path, as a shell's `N< path` or `N> path`.
struct Redirect {
  int fd, saved;
  Redirect(int to, const std::string& path) : fd(to), saved(::dup(to)) {
    int f = ::open(path.c_str(), O_RDWR);
    EXPECT_GE(f, 0) << path;
    ::dup2(f, fd);
    ::close(f);
  }
  ~Redirect() {
    ::dup2(saved, fd);
    ::close(saved);
  }
};

// OUT a name for a standard stream, in each spelling: the system's own, and links of the
// test's standing for /dev/stdin (and the like) and for /dev/fd, which a replace would
// turn into a regular file. Standard output and error get the bytes through the stream;
// standard input, a regular file, is refused; nothing is replaced.
TEST(ZkobjBuild, AStandardStreamIsWrittenIntoOrRefusedNeverReplaced) {
  TempDir dir;
  write_file("d.txt", kOneModule);
  ASSERT_EQ(zkobj({"build", "d.txt", "lib"}).code, 0);
  const std::string bytes = read_file("lib");
  ASSERT_EQ(::symlink("/proc/self/fd", "fd"), 0);
  const char* kLinks[] = {"stdin", "stdout", "stderr"};
  for (int n = 0; n < 3; ++n) {
    ASSERT_EQ(::symlink(("/proc/self/fd/" + std::to_string(n)).c_str(), kLinks[n]), 0);
    const std::string nr = std::to_string(n);
    for (const std::string& out :
         {"/dev/fd/" + nr, "/proc/self/fd/" + nr, std::string(kLinks[n]), "fd/" + nr}) {
      SCOPED_TRACE(out);
      write_file("stream", "the stream's own");
      ZkRun r;
      {
        Redirect to(n, "stream");
        r = zkobj({"build", "d.txt", out});
      }
      const std::string refused = "zkobj: " + out + ": is standard input, which build does not replace\n";
      EXPECT_EQ(r.code, n == 0 ? 2 : 0) << r.err;
      EXPECT_EQ(r.out, n == 1 ? bytes : "");
      EXPECT_EQ(r.err, n == 2 ? bytes : n == 0 ? refused : "");
      EXPECT_EQ(read_file("stream"), "the stream's own");
      EXPECT_TRUE(S_ISLNK(modeof(kLinks[n], false)));
      EXPECT_TRUE(S_ISLNK(modeof("fd", false)));
    }
  }
  EXPECT_EQ(list_dir(".").size(), 7u);
}

TEST(ZkobjBuild, RefusesAnOutThatIsTheDescriptionItself) {
  TempDir dir;
  write_file("d.txt", kOneModule);
  ASSERT_EQ(::symlink("d.txt", "soft"), 0);
  ASSERT_EQ(::link("d.txt", "hard"), 0);
  ::mkdir("sub", 0755);
  // Comparing names would not be enough: "soft" and "hard" are other names of the same file, and
  // the last one goes through sub, which must exist for that, and differs in case as well.
  for (const char* out : {"d.txt", "soft", "hard", "./sub/../D.TXT"}) {
    SCOPED_TRACE(out);
    ZkRun r = zkobj({"build", "d.txt", out});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "zkobj: " + std::string(out) + ": is the description itself, which it would destroy\n");
    EXPECT_EQ(read_file("d.txt"), kOneModule);
  }
  // The description read from standard input, which is d.txt (as with `< d.txt`).
  int saved = ::dup(STDIN_FILENO), in = ::open("d.txt", O_RDONLY);
  ASSERT_GE(in, 0);
  ASSERT_EQ(::dup2(in, STDIN_FILENO), STDIN_FILENO);
  // With "-" there is no input name to compare, so the refusal has to come from the open standard
  // input itself. It is put back before the checks, so that later tests get the original one.
  ZkRun r = zkobj({"build", "-", "soft"});
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(in);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zkobj: soft: is the description itself, which it would destroy\n");
  EXPECT_EQ(read_file("d.txt"), kOneModule);
}

// A regular file or a link to one is replaced, not written into. The new file takes over the mode
// of the old: 06754 loses its set-user-ID and set-group-ID bits and leaves 0754.
TEST(ZkobjBuild, AReplacedOutKeepsItsPermissionsButNoSetIdBits) {
  TempDir dir;
  write_file("d.txt", kOneModule);
  write_file("out", "old");
  ASSERT_EQ(::chmod("out", 06754), 0);
  write_file("victim", "victim");
  ASSERT_EQ(::symlink("victim", "link"), 0);
  ASSERT_EQ(zkobj({"build", "d.txt", "out"}).code, 0);
  ASSERT_EQ(zkobj({"build", "d.txt", "link"}).code, 0);
  EXPECT_EQ(modeof("out") & 07777, 0754u);
  EXPECT_EQ(read_file("out"), read_file("link"));
  EXPECT_EQ(read_file("victim"), "victim");  // the link is replaced, never written through
  // d.txt, out, victim and link, with no temporary left over.
  EXPECT_EQ(list_dir(".").size(), 4u);
}

// Listing the directory takes a descriptor too, so the number means something only against another
// count taken the same way.
std::size_t openfiles() { return list_dir("/proc/self/fd").size(); }

constexpr const char* kTemp = ".tavo-";  // in the name of every temporary the host layer makes

// Under a small address-space limit, memory refused is a report and exit 2, never an
// abort, and OUT stays as it was; a file larger than the limit builds all the same when
// its bulk is zeros the description only counts (code, tables). A description over
// 16 MiB is refused before it can take memory.
TEST(ZkobjBuild, MemoryIsBoundedAndMemoryRefusedIsExitTwo) {
  if (kShadowMemory) GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit";
  struct Case {
    const char* what;
    std::string text;
    const char* says;  // nullptr: built
  };
  auto times = [](const std::string& text, int n) {
    std::string all;
    for (int i = 0; i < n; ++i) all += text;
    return all;
  };
  const Case cases[] = {
      {"a line of 8 M words", "module 1 a\ncarried" + times(" 1", 8000000) + "\n",
       "zkobj: d.txt: line 2: carried takes 6 values\n"},
      {"1.4 M modules", times("module 1 a\n", 1400000), "zkobj: d.txt: not enough memory\n"},
      {"100 MB of zeros", times("module 1 a\npages 17 65535 0\nlinks 65535\n", 64) + "end\n",
       nullptr},
  };
  const long kLimit = 96L << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file("d.txt", c.text);
    write_file("out", "old");
    ProcessOptions o;
    o.address_space = kLimit;
    o.stderr_too = true;
    ProcessResult r = run_program(ZKOBJ_BINARY, {"build", "d.txt", "out"}, {}, o);
    EXPECT_EQ(r.code, c.says != nullptr ? 2 : 0) << r.out;
    EXPECT_EQ(r.out, c.says != nullptr ? c.says : "");
    if (c.says == nullptr) {
      struct stat st {};
      ASSERT_EQ(::stat("out", &st), 0);
      EXPECT_EQ(st.st_size, 64 * (44 + 16 * 65535 + 2 + 2 + 8 * 65535) + 2);
      EXPECT_GT(st.st_size, kLimit);
    } else {
      EXPECT_EQ(read_file("out"), "old");
    }
    EXPECT_EQ(list_dir(".").size(), 2u);
  }
  ZkRun r = zkobj({"build", "/dev/zero", "out"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zkobj: /dev/zero: is over 16 MiB, more than a description may hold\n");
}

TEST(ZkobjBuild, AFailureLeavesOutAsItWasAndNothingOpenOrBehind) {
  struct Case {
    const char* what;
    host::Fault fault;
    bool sys = false;
    host::SysFault sysFault{};
  };
  const Case cases[] = {
      {"no temporary", {host::Op::Create, kTemp, 1, host::kAccessDenied}},
      {"a full disk", {host::Op::Write, kTemp, 1, host::kDiskFull}},
      {"a failed close", {host::Op::Close, kTemp, 1, host::kDiskFull}},
      {"a failed rename", {host::Op::Rename, kTemp, 1, host::kAccessDenied}},
      {"naming the temporary", {}, true, {host::Sys::Name, kTemp, 1, host::kGeneralFailure}},
      {"no memory for its window", {}, true, {host::Sys::Window, kTemp, 1, host::kNoMemory}},
      {"its sync", {}, true, {host::Sys::Sync, kTemp, 1, host::kGeneralFailure}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file("d.txt", kOneModule);
    write_file("out", "old");
    std::size_t before = openfiles();
    if (c.sys)
      host::inject_sys(c.sysFault);
    else
      host::inject(c.fault);
    ZkRun r = zkobj({"build", "d.txt", "out"});
    host::clear_faults();
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("zkobj: out: ", 0), 0u) << r.err;
    EXPECT_EQ(read_file("out"), "old");
    EXPECT_EQ(list_dir(".").size(), 2u);
    EXPECT_EQ(openfiles(), before);
  }
}

}  // namespace
}  // namespace tavo::testing
