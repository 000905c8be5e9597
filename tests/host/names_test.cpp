// File names: DOS splitting, the upper-case full path of the update header, and the
// case-insensitive lookup by which open and create find files whatever case was typed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/testhooks.h"
#include "tests/support/hostrun.h"

namespace tavo::host {
namespace {

using testing::list_dir;
using testing::Outcome;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct SplitCase {
  const char* path;
  const char* dir;
  const char* name;
  const char* ext;
};

TEST(SplitName, DirectoryNameAndExtensionTheDosWay) {
  const std::string long_dir = "c:\\" + std::string(70, 'd') + "\\";
  const SplitCase cases[] = {
      {"lib.p22", "", "lib", ".p22"},
      {"c:\\tavo\\mylibrary.p22x", "c:\\tavo\\", "mylibrar", ".p22"},
      {"work/sub/name", "work/sub/", "name", ""},
      {"a\\b/c.d.e", "a\\b/", "c", ".d.e"},
      {"c:x.y", "c:", "x", ".y"},
      {"dir.v2/file", "dir.v2/", "file", ""},
      {"name.", "", "name", "."},
      {".profile", "", "", ".pro"},
      {"trailing\\", "trailing\\", "", ""},
      // Eight characters, however many bytes each takes.
      {"\xe5\x9b\xbe\xe4\xb9\xa6\xe9\xa6\x86", "", "\xe5\x9b\xbe\xe4\xb9\xa6\xe9\xa6\x86", ""},
      {"bibliot\xc3\xa8que", "", "bibliot\xc3\xa8", ""},
      {"\xf0\x9f\x93\x9a\xf0\x9f\x93\x9a" "1234567.p22", "", "\xf0\x9f\x93\x9a\xf0\x9f\x93\x9a" "123456",
       ".p22"},
      {"x.\xc3\xa9t\xc3\xa9s", "", "x", ".\xc3\xa9t\xc3\xa9"},
      // Latin-1 bytes and broken sequences count a byte each.
      {"\xe4\xf6\xfc\xe4\xf6\xfc\xe4\xf6\xfc", "", "\xe4\xf6\xfc\xe4\xf6\xfc\xe4\xf6", ""},
      {"abcdefg\xe5\x9b", "", "abcdefg\xe5", ""},
      {"", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    std::string dir, name, ext;
    splitname(c.path, dir, name, ext);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
  std::string dir, name, ext;
  splitname(long_dir + "x.p22", dir, name, ext);
  EXPECT_EQ(dir, long_dir);  // kept whole, not cut to 67
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

TEST(FullPath, JoinsFoldsCollapsesAndUpperCases) {
  TempDir dir;
  const std::string cwd = upper(std::filesystem::current_path().string());
  std::filesystem::create_directory("target");
  std::filesystem::create_symlink("target", "link");
  const std::pair<std::string, std::string> cases[] = {
      {"lib.p22", cwd + "/LIB.P22"}, {"sub\\..\\New.T22", cwd + "/NEW.T22"},
      {"./a//b/../c", cwd + "/A/C"}, {"link/x", cwd + "/LINK/X"},  // no symlink resolution
      {"c:foo", cwd + "/C:FOO"},     {"/x/../../y", "/Y"},
      {"//abs///Path", "/ABS/PATH"}, {"work\\", cwd + "/WORK/"},
      {"\xe4x", cwd + "/\xe4X"},  // only ASCII letters change case
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(fullpath(name), want) << name;
}

// The variable the system takes its temporaries' directory from, set for one case.
struct TempVariable {
#ifdef _WIN32
  const char* name = "TMP";
  void set(const char* v) { _putenv_s(name, v == nullptr ? "" : v); }
#else
  const char* name = "TMPDIR";
  void set(const char* v) { v == nullptr ? ::unsetenv(name) : ::setenv(name, v, 1); }
#endif
  std::string was = std::getenv(name) != nullptr ? std::getenv(name) : "";
  ~TempVariable() { set(was.empty() ? nullptr : was.c_str()); }
};

TEST(SystemTemp, TheDirectoryTheEnvironmentNamesWithoutATrailingSeparator) {
  TempVariable var;
#ifdef _WIN32
  const std::pair<const char*, std::string> cases[] = {{"C:\\work\\tmp", "C:\\work\\tmp"},
                                                       {"C:\\", "C:\\"}};
#else
  const std::pair<const char*, std::string> cases[] = {
      {"/work/tmp", "/work/tmp"}, {"/work/tmp//", "/work/tmp"}, {"/", "/"},
      {"", "/tmp"},               {nullptr, "/tmp"}};
#endif
  for (const auto& [value, want] : cases) {
    var.set(value);
    EXPECT_EQ(temp_dir(), want) << (value == nullptr ? "unset" : value);
  }
}

// Reads a whole file through the host layer: "-" when it does not open.
std::string host_read(const std::string& name) {
  File f;
  if (open_read(f, name) != 0) return "-";
  std::string out(static_cast<std::size_t>(filesize(f)), '\0');
  std::size_t done = 0;
  read(f, out.data(), out.size(), done);
  close(f);
  return out.substr(0, done);
}

void host_write(const std::string& name, const std::string& bytes) {
  File f;
  ASSERT_EQ(create(f, name), 0) << name;
  std::size_t done = 0;
  ASSERT_EQ(write(f, bytes.data(), bytes.size(), done), 0);
  ASSERT_EQ(close(f), 0);
}

TEST(CaseLookup, OpenFindsAnyCaseAndTakesTheFirstMatchInByteOrder) {
  TempDir dir;
  write_file("MYLIB.P22", "mylib");
  std::filesystem::create_directory("Sub");
  write_file("Sub/Data.Bin", "data");
  write_file("ab", "lower");
  write_file("aB", "mixed");
  write_file("AB", "upper");
  const std::pair<const char*, const char*> cases[] = {
      {"mylib.p22", "mylib"},   {"MyLib.P22", "mylib"}, {"SUB\\data.BIN", "data"},
      {"sub/DATA.bin", "data"}, {"Ab", "upper"},  // "AB" < "aB" < "ab"
      {"ab", "lower"},          {"aB", "mixed"},  // an exact spelling wins
      {"mylib.t22", "-"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(host_read(name), want) << name;
}

TEST(CaseLookup, CreateEmptiesAMatchOrMakesTheNameAsGiven) {
  TempDir dir;
  write_file("MYLIB.P22", "old contents");
  std::filesystem::create_directory("Work");
  host_write("mylib.p22", "new");
  host_write("WORK\\Tavowrk.Dat", "w");
  host_write("c:drive.p22", "d");  // a drive prefix is part of the name
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"MYLIB.P22", "Work", "c:drive.p22"}));
  EXPECT_EQ(read_file("MYLIB.P22"), "new");
  EXPECT_EQ(list_dir("Work"), std::vector<std::string>{"Tavowrk.Dat"});
  Result err = 0;
  EXPECT_EQ(hostpath("work/TAVOWRK.DAT", err), "Work/Tavowrk.Dat");
  EXPECT_EQ(hostpath("work/new.dat", err), "Work/new.dat");
  EXPECT_EQ(err, 0);
}

// Within a run a directory is listed once for the names not found in any case, and once
// more for each name found in another case (a third listing would fail here). What the
// run makes there is found in any case all the same, and a match it removed is not given
// again.
TEST(CaseLookup, ARunListsADirectoryOnceAndSeesWhatItMakes) {
  TempDir dir;
  write_file("MYLIB.P22", "mylib");
  write_file("ab", "lower");
  Outcome o = testing::run_hosted([] {
    inject_sys({Sys::List, "", 3, kAccessDenied});
    EXPECT_EQ(host_read("missing.p22"), "-");
    for (const char* name : {"one.dat", "two.dat", "Work.Dat"}) host_write(name, name);
    EXPECT_EQ(host_read("mylib.p22"), "mylib");
    EXPECT_EQ(host_read("MyLib.p22"), "mylib");
    EXPECT_EQ(rename("Work.Dat", "Moved.Dat"), 0);
    clear_faults();
    EXPECT_EQ(host_read("MOVED.DAT"), "Work.Dat");
    EXPECT_EQ(host_read("AB"), "lower");
    EXPECT_EQ(erase("AB"), 0);
    host_write("AB", "upper");
  });
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(list_dir("."), (std::vector<std::string>{"AB", "MYLIB.P22", "Moved.Dat", "one.dat",
                                                     "two.dat"}));
}

// A directory too large to keep is listed at every miss, and found in all the same.
TEST(CaseLookup, ADirectoryTooLargeToKeepIsListedAtEachMiss) {
  TempDir dir;
  for (const char* name : {"a", "b", "c", "MYLIB.P22"}) write_file(name, name);
  set_listing_cap(3);
  Outcome o = testing::run_hosted([] {
    inject_sys({Sys::List, "", 2, kAccessDenied});
    EXPECT_EQ(host_read("missing.p22"), "-");
    EXPECT_EQ(host_read("mylib.p22"), "-");  // the second listing fails
    clear_faults();
    EXPECT_EQ(host_read("mylib.p22"), "MYLIB.P22");
  });
  set_listing_cap(0);
  EXPECT_EQ(o.code, 0);
}

// The search for dead runs' temporaries beside a new file takes its names from the
// listing the lookup made, and the lookup its misses from the sweep's: one pass over
// the directory in either order. A listing the sweep cannot make costs the file nothing.
TEST(CaseLookup, TheLookupAndTheTemporarySweepShareOneListing) {
  const std::string dead = ".tavo-999999999-000000000000.tmp";  // no such process
  enum class Order { MissFirst, SweepFirst, SweepUnlisted };
  for (Order order : {Order::MissFirst, Order::SweepFirst, Order::SweepUnlisted}) {
    SCOPED_TRACE(static_cast<int>(order));
    TempDir dir;
    // The new file's name is there as spelled: no miss lists the directory for it.
    for (const std::string& name : {std::string("new.p22"), std::string("MYLIB.P22"), dead})
      write_file(name, name);
    std::uint64_t listed = 0;
    Outcome o = testing::run_hosted([&] {
      if (order == Order::SweepUnlisted) inject_sys({Sys::List, "", 1, kAccessDenied, true});
      reset_stats();
      if (order == Order::MissFirst) {
        EXPECT_EQ(host_read("missing.p22"), "-");
      }
      File f;
      EXPECT_EQ(create_unique(f, "new.p22"), 0);
      discard(f);
      clear_faults();
      EXPECT_EQ(host_read("missing.p22"), "-");
      listed = stats().entries_listed;
    });
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out + o.err, "");
    // Three entries, "." and ".."; the sweep that could not list left the lookup its own.
    EXPECT_EQ(listed, 5u);
    EXPECT_EQ(testing::file_exists(dead), order == Order::SweepUnlisted);
  }
}

}  // namespace
}  // namespace tavo::host
