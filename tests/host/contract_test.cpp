// The host contract as every system keeps it: each group of host.h's promises shown
// once, and run on Linux and under Wine alike. Where Wine cannot show a case as Windows
// would, the decision is shown through the fault rules with the system's answer given,
// and the test says why the real case is not run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "host/system.h"
#include "host/testhooks.h"
#include "tests/support/hostfile.h"
#include "tests/support/hostrun.h"
#include "tests/support/pipeinput.h"

namespace tavo::host {
namespace {

using testing::file_exists;
using testing::PipeInput;
using testing::put;
using testing::read_file;
using testing::run_hosted;
using testing::TempDir;
using testing::write_file;

#ifdef _WIN32
constexpr bool kWindows = true;

bool under_wine() {
  HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

#else
constexpr bool kWindows = false;

bool under_wine() { return false; }

#endif

std::string read_all(File& f) {
  std::string out(static_cast<std::size_t>(filesize(f)), '\0');
  std::size_t done = 0;
  EXPECT_EQ(read(f, out.data(), out.size(), done), 0);
  out.resize(done);
  return out;
}

// ---------------------------------------------------------------- fresh work files

// A stale file or any link at the name is removed and the file made anew: what a link
// led to keeps its bytes, and a second name of a file (a hard link) loses only itself.
TEST(Contract, AWorkFileIsMadeFreshNeverThroughALink) {
  TempDir dir;
  write_file("victim", "precious");
  ASSERT_EQ(link("victim", "HARD.DAT"), 0);
  ASSERT_EQ(symlink("victim", "SOFT.DAT"), 0);
  ASSERT_EQ(symlink("nowhere", "DANGLING.DAT"), 0);
  write_file("STALE.DAT", "old and longer than the work");
  const std::vector<std::string> names = {"HARD.DAT", "SOFT.DAT", "DANGLING.DAT", "STALE.DAT",
                                          "NEW.DAT"};
  auto out = run_hosted([&] {
    for (const std::string& name : names) {
      File f;
      ASSERT_EQ(create(f, name), 0) << name;
      put(f, "work");
      EXPECT_EQ(close(f), 0) << name;
    }
  });
  EXPECT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(read_file("victim"), "precious");
  EXPECT_FALSE(file_exists("nowhere"));
  for (const std::string& name : names) {
    EXPECT_EQ(read_file(name), "work") << name;
    EXPECT_FALSE(std::filesystem::is_symlink(name)) << name;
  }
}

// What a stale work file cannot be stays, and the creation is refused with the
// system's reason, which a later use (103) reports.
TEST(Contract, AnythingElseAtAWorkFileNameIsRefused) {
  TempDir dir;
  std::filesystem::create_directory("DIR.DAT");
  std::vector<std::string> names = {"DIR.DAT"};
  if (kWindows) {
    names.insert(names.end(), {"NUL", "con", "CON.DAT", "aux .txt", "COM1", "lpt9.inx",
                               "sub\\PRN", "\\\\.\\NUL", "\\\\.\\pipe\\tavo-none"});
    std::filesystem::create_directory("sub");
  } else {
    names.insert(names.end(), {"/dev/null", "/dev/zero"});
  }
  auto out = run_hosted([&] {
    for (const std::string& name : names) {
      File f;
      EXPECT_EQ(create(f, name), kAccessDenied) << name;
      EXPECT_FALSE(is_open(f)) << name;
      EXPECT_NE(failure_text(f, kNotOpen).find("could not be created in "), std::string::npos)
          << name << ": " << failure_text(f, kNotOpen);
    }
  });
  EXPECT_EQ(out.code, 0) << out.err;
  EXPECT_TRUE(std::filesystem::is_directory("DIR.DAT"));
}

// The names Windows keeps for devices, decided from the name alone.
TEST(Contract, DeviceNamesAreKnownByTheirLastPart) {
  for (const char* name : {"NUL", "nul.dat", "C:\\work\\Con", "a/AUX.", "COM9", "lpt1.txt",
                           "CONIN$", "x\\conout$.log", "PRN  .a", "\\\\.\\COM1", "//./pipe/p"})
    EXPECT_TRUE(device_name(name)) << name;
  for (const char* name : {"NULL", "CONS.DAT", "COM0", "COM10", "LPT", "TAVOWRK.DAT", "nul\\x",
                           "\\\\?\\C:\\w\\a", "", "AUXI"})
    EXPECT_FALSE(device_name(name)) << name;
}

// The lock file of a work directory never leads elsewhere: a link planted at its name
// costs its target nothing, and the run still locks the directory.
TEST(Contract, ALinkAtTheLockFileNameCostsItsTargetNothing) {
  TempDir dir;
  write_file("victim", "precious");
  for (const char* how : {"symbolic", "hard"}) {
    SCOPED_TRACE(how);
    std::filesystem::remove("TAVOWRK.LCK");
    ASSERT_EQ(how[0] == 's' ? symlink("victim", "TAVOWRK.LCK") : link("victim", "TAVOWRK.LCK"), 0);
    auto out = run_hosted([] { EXPECT_EQ(lockdir("."), 0); });
    EXPECT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(read_file("victim"), "precious");
  }
}

// ---------------------------------------------------------------- inputs that are not files

// A pipe is read to its end once and then read as a file: positions, its size, and the
// same bytes for a second opening in the run (no writer would come again). The two
// openings' handles share one system position, so neither seeks, whatever form of
// transfer is asked: a copy from one would move the position under the other's seek.
TEST(Contract, APipeIsReadToItsEndOnceAndThenAsAFile) {
  TempDir dir;
  const std::string bytes = testing::pattern(5000, 7);
  PipeInput pipe(bytes);
  auto out = run_hosted([&] {
    File f, again;
    ASSERT_EQ(open_read(f, pipe.name), 0);
    EXPECT_EQ(filesize(f), 5000);
    unsigned char at[4];
    std::size_t done = 0;
    ASSERT_EQ(read_at(f, 4000, at, sizeof at, done), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(at), done), bytes.substr(4000, 4));
    ASSERT_EQ(seek(f, 0), 0);
    EXPECT_EQ(read_all(f), bytes);
    ASSERT_EQ(open_read(again, pipe.name), 0);
    set_offset_transfer(OffsetTransfer::SeekFirst);
    reset_stats();
    EXPECT_EQ(read_all(again), bytes);
    ASSERT_EQ(read_at(f, 10, at, sizeof at, done), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(at), done), bytes.substr(10, 4));
    EXPECT_EQ(stats().sys_seeks, 0u);
    set_offset_transfer(OffsetTransfer::AsTheSystemIs);
  });
  EXPECT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(testing::list_dir("."), std::vector<std::string>{});  // the copy had no name
}

// Opened as text and given positions on request (zkobj's way), with the bound and its
// reason; a file on a disk is left as it is.
TEST(Contract, AStreamIsSpooledOnRequestWithinItsBound) {
  TempDir dir;
  write_file("plain", "on disk");
  PipeInput pipe("twelve bytes"), endless(std::string(3000, 'z'));
  auto out = run_hosted([&] {
    File plain, piped, long_one;
    std::string why;
    ASSERT_EQ(open_text(plain, "plain"), 0);
    EXPECT_EQ(spool(plain, why), 0);
    EXPECT_EQ(read_all(plain), "on disk");
    ASSERT_EQ(open_text(piped, pipe.name), 0);
    EXPECT_EQ(spool(piped, why), 0);
    EXPECT_EQ(filesize(piped), 12);
    EXPECT_EQ(read_all(piped), "twelve bytes");
    set_spool_bound(1000);
    ASSERT_EQ(open_text(long_one, endless.name), 0);
    EXPECT_EQ(spool(long_one, why), kDiskFull);
    EXPECT_EQ(why, "no end after 1000 bytes");
    EXPECT_FALSE(is_open(long_one));
    set_spool_bound(0);
  });
  EXPECT_EQ(out.code, 0) << out.err;
}

// ---------------------------------------------------------------- replacing a library

namespace fs = std::filesystem;

bool writable(const std::string& path) {
  return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

Result make_new(const std::string& target, const std::string& bytes) {
  File f;
  if (Result rc = create_unique(f, target)) return rc;
  put(f, bytes);
  if (Result rc = close(f)) return rc;
  return replace(f.name, target);
}

// The old library stays readable by whoever has it open (sharing delete, as every run
// opens it) while the new one takes its name: on Windows by the rename through the
// handle with POSIX semantics (Windows 10 and later).
TEST(Contract, ALibraryIsReplacedWhileAReaderHoldsTheOldOne) {
  if (under_wine())
    GTEST_SKIP() << "Wine has no rename with POSIX semantics (FileRenameInfoEx: error 87) and "
                    "refuses any move onto a file held open (5); every replace under Wine shows "
                    "the fall back to the move by name";
  TempDir dir;
  write_file("LIB.P22", "old bytes");
  auto out = run_hosted([] {
    File reader;
    ASSERT_EQ(open_read(reader, "LIB.P22"), 0);
    EXPECT_EQ(make_new("LIB.P22", "new"), 0);
    EXPECT_EQ(read_all(reader), "old bytes");
  });
  EXPECT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(read_file("LIB.P22"), "new");
  EXPECT_EQ(testing::list_dir("."), std::vector<std::string>{"LIB.P22"});
}

// One answer for a read-only target on every system: replaced, and read-only after.
// A move the system refuses (given here by a fault rule, as Windows' own refusal of a
// read-only target cannot be shown under Wine) leaves it as it was, read-only still, and
// no temporary; a target that is no file is refused at once.
TEST(Contract, AReadOnlyTargetIsReplacedAndStaysReadOnly) {
  TempDir dir;
  const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  write_file("LIB.P22", "old");
  fs::permissions("LIB.P22", read_only);
  fs::create_directory("DIR.P22");
  auto out = run_hosted([] {
    EXPECT_EQ(make_new("LIB.P22", "new"), 0);
    inject_sys({Sys::Rename, ".tavo-", 1, kGeneralFailure});
    EXPECT_NE(make_new("LIB.P22", "newer"), 0);
    clear_faults();
    EXPECT_EQ(make_new("DIR.P22", "no"), kAccessDenied);
  });
  EXPECT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(read_file("LIB.P22"), "new");
  EXPECT_FALSE(writable("LIB.P22"));
  EXPECT_TRUE(fs::is_directory("DIR.P22"));
  EXPECT_EQ(testing::list_dir("."), (std::vector<std::string>{"DIR.P22", "LIB.P22"}));
  fs::permissions("LIB.P22", fs::perms::owner_write, fs::perm_options::add);
}

// Whether another program could open path by its name now: this process stands in for
// it, sharing all, so that only the file's own state can refuse it.
bool opens_by_name(const std::string& path) {
#ifdef _WIN32
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
#else
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
#endif
  return true;
}

// Opens path by its name again and again while the name is there, until stopped.
struct OpenProbe {
  explicit OpenProbe(std::string path)
      : path(std::move(path)), thread([this] {
          for (; !done; std::this_thread::sleep_for(std::chrono::milliseconds(2)))
            if (file_exists(this->path)) (opens_by_name(this->path) ? opened : refused)++;
        }) {}
  void stop() {
    done = true;
    thread.join();
  }
  std::string path;
  std::atomic<bool> done{false};
  std::atomic<int> opened{0}, refused{0};
  std::thread thread;
};

// The new library is nobody else's until it is the library: from its close until its
// rename (held there by a stalled rename) no other opening of its name succeeds; on
// POSIX it has no name until then, on Windows it is delete-pending. Its naming is the
// move's, so a naming that fails fails the move and leaves nothing; a run that dies
// before its move leaves nothing either. The library is whole, and read-only as the
// target was.
TEST(Contract, NobodyElseOpensTheNewLibraryBeforeItIsTheLibrary) {
  TempDir dir;
  write_file("LIB.P22", "old");
  fs::permissions("LIB.P22", fs::perms::owner_read);
  const char* wine = "Wine opens a delete-pending file (and its standard information says "
                     "DeletePending 0): shown by what goes with its last handle instead";
  if (under_wine()) std::printf("%s\n", wine);
  auto out = run_hosted([&] {
    File f;
    ASSERT_EQ(create_unique(f, "LIB.P22"), 0);
    put(f, std::string(100000, 'n'));
    ASSERT_EQ(close(f), 0);
    if (!under_wine()) {
      EXPECT_FALSE(opens_by_name(f.name)) << "opened after its close";
    }
    inject_sys({Sys::Rename, ".tavo-", 1, 0, false, 300});
    if (kWindows && !under_wine()) {  // POSIX names it for the rename (the hostile table's)
      OpenProbe probe(f.name);
      EXPECT_EQ(replace(f.name, "LIB.P22"), 0);
      probe.stop();
      EXPECT_GT(probe.refused, 0) << "the probe never met the held run";
      EXPECT_EQ(probe.opened, 0) << "opened while the run was held at its rename";
    } else {
      EXPECT_EQ(replace(f.name, "LIB.P22"), 0);
    }
    clear_faults();

    inject_sys({Sys::Name, ".tavo-", 1, kGeneralFailure});
    ASSERT_EQ(create_unique(f, "LIB.P22"), 0);
    put(f, "refused");
    EXPECT_EQ(close(f), 0) << "named at its close";
    EXPECT_EQ(replace(f.name, "LIB.P22"), kBadHandle);
    EXPECT_EQ(erase(f.name), 0);
    EXPECT_FALSE(file_exists(f.name));
    clear_faults();

    ASSERT_EQ(create_unique(f, "LIB.P22"), 0);
    put(f, "dies");
    ASSERT_EQ(close(f), 0);
    temps_release();  // what the death of the run's process does to its handles
    EXPECT_FALSE(file_exists(f.name)) << "a temporary outlived its last handle";
  });
  EXPECT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(read_file("LIB.P22"), std::string(100000, 'n'));
  EXPECT_FALSE(writable("LIB.P22"));
  EXPECT_EQ(testing::list_dir("."), std::vector<std::string>{"LIB.P22"});
  fs::permissions("LIB.P22", fs::perms::owner_write, fs::perm_options::add);
}

// ---------------------------------------------------------------- time stamps

// A zone whose rule changed in 2010: three hours ahead all year until then, since then
// two in winter and three from April to September. Asked about noon only, so an offset
// never moves the day.
bool changed_zone(const CivilTime& utc, CivilTime& local) {
  bool summer = utc.month >= 4 && utc.month <= 9;
  local = utc;
  local.hour += utc.year < 2010 || summer ? 3 : 2;
  return true;
}
bool no_zone(const CivilTime&, CivilTime&) { return false; }

void stamp_at(const std::string& path, int year, unsigned month) {
  using namespace std::chrono;
  sys_seconds when = sys_days{std::chrono::year{year} / std::chrono::month{month} / 15} + hours{12};
  fs::last_write_time(path, file_clock::from_sys(when));
}

// A stamp takes the zone's answer for its own date: a winter day of 2003 that year's
// rule, not this year's. The machine's zone is not asked (it may have one rule only, as
// Wine's has, or be UTC); the zone's answer is given, as the system call would give it.
TEST(Contract, AStampTakesTheZonesRuleOfItsOwnDate) {
  struct Case {
    int year;
    unsigned month;
    ZoneAnswer zone;
    std::uint32_t want;
  } const cases[] = {
      {2003, 1, changed_zone, pack_dostime(2003, 1, 15, 15, 0, 0)},
      {2026, 1, changed_zone, pack_dostime(2026, 1, 15, 14, 0, 0)},
      {2026, 7, changed_zone, pack_dostime(2026, 7, 15, 15, 0, 0)},
      {2003, 1, no_zone, pack_dostime(2107, 12, 31, 23, 59, 58)},
      {1975, 1, no_zone, pack_dostime(1980, 1, 1, 0, 0, 0)},
  };
  TempDir dir;
  write_file("LIB.P22", "stamped");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
    stamp_at("LIB.P22", c.year, c.month);
    set_zone(c.zone);
    auto out = run_hosted([&] {
      File f;
      ASSERT_EQ(open_read(f, "LIB.P22"), 0);
      std::uint32_t stamp = 0;
      EXPECT_EQ(filetime(f, stamp), 0);
      EXPECT_EQ(stamp, c.want);
    });
    set_zone(nullptr);
    EXPECT_EQ(out.code, 0) << out.err;
  }
}

// Without a zone given, the machine's own answers: for a date of the year it models, the
// plain conversion by this year's rule agrees with it (Wine has only that one).
TEST(Contract, AStampWithoutAZoneGivenIsTheSystemsLocalTime) {
  TempDir dir;
  write_file("LIB.P22", "stamped");
  stamp_at("LIB.P22", 2026, 7);
#ifdef _WIN32
  SYSTEMTIME utc{2026, 7, 0, 15, 12, 0, 0, 0}, local{};
  ASSERT_TRUE(::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
  const std::uint32_t want =
      pack_dostime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, 0);
#else
  std::tm tm{};
  tm.tm_year = 126;
  tm.tm_mon = 6;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  time_t t = ::timegm(&tm);
  ASSERT_NE(::localtime_r(&t, &tm), nullptr);
  const std::uint32_t want = pack_dostime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                          tm.tm_hour, tm.tm_min, tm.tm_sec);
#endif
  auto out = run_hosted([&] {
    File f;
    ASSERT_EQ(open_read(f, "LIB.P22"), 0);
    std::uint32_t stamp = 0;
    EXPECT_EQ(filetime(f, stamp), 0);
    EXPECT_EQ(stamp, want);
  });
  EXPECT_EQ(out.code, 0) << out.err;
}

// ---------------------------------------------------------------- console text

// The UTF-16 a console is given, write after write: a character split between two
// writes comes whole with the second, and each byte of a broken one is U+FFFD.
TEST(Contract, ConsoleTextIsUtf16WithSplitCharactersCarried) {
  struct Case {
    const char* what;
    std::vector<std::string> writes;
    std::u16string want;
    std::string carried;
  } const cases[] = {
      {"ASCII", {"AB\n"}, u"AB\n", ""},
      {"split after the lead", {"caf\xC3", "\xA9!"}, u"caf\u00E9!", ""},
      {"four bytes split 1+2+1", {"\xF0", "\x9F\x98", "\x80"}, u"\U0001F600", ""},
      {"unfinished at the end", {"x\xE2\x82"}, u"x", "\xE2\x82"},
      {"lead before a plain byte", {"\xC3" "A"}, u"\uFFFDA", ""},
      {"carried lead before a plain byte", {"\xC3", "A"}, u"\uFFFDA", ""},
      {"stray continuation, no lead", {"\x80\xBF\xFF"}, u"\uFFFD\uFFFD\uFFFD", ""},
      {"overlong", {"\xC0\x80\xE0\x80\x80"}, std::u16string(5, u'\uFFFD'), ""},
      {"surrogate", {"\xED\xA0\x80"}, std::u16string(3, u'\uFFFD'), ""},
      {"beyond U+10FFFF", {"\xF4\x90\x80\x80"}, std::u16string(4, u'\uFFFD'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string carry;
    std::u16string out;
    for (const std::string& w : c.writes) console_utf16(carry, w, out);
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(carry, c.carried);
  }
}

// A console write of a long text in pieces never ends a piece inside a surrogate pair.
TEST(Contract, ConsolePiecesKeepSurrogatePairsWhole) {
  const std::u16string pair = u"\U0001F600";
  struct Case {
    const char* what;
    std::u16string text;
    std::size_t most, want;
  } const cases[] = {
      {"shorter than a piece", u"abc", 8, 3},
      {"a plain cut", u"abcdef", 4, 4},
      {"a pair across the cut", u"abc" + pair + u"d", 4, 3},
      {"a pair just before the cut", u"ab" + pair + u"d", 4, 4},
      {"a piece of one unit, a pair first", pair, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(console_piece(c.text, c.most), c.want);
  }
}

std::u16string Console;
void to_console(std::u16string_view text) { Console.append(text); }

// To a console, Windows is given UTF-16 (WriteConsoleW); to a file or a pipe, every
// system the bytes as they are. POSIX writes bytes to a terminal too.
TEST(Contract, ConsoleTextGoesWideOnlyToAWindowsConsole) {
  if (kWindows)
    std::printf("no console under a headless Wine or ctest (the standard handles are pipes): "
                "GetConsoleMode's answer is given by set_console, and WriteConsoleW's text "
                "taken in its place\n");
  for (bool console : {true, false}) {
    SCOPED_TRACE(console ? "a console" : "a file or a pipe");
    Console.clear();
    set_console(console, to_console);
    auto out = run_hosted([] {
      con_write("caf\xC3");
      con_flush();
      con_writeln("\xA9 \xFF");
    });
    set_console(false, nullptr);
    EXPECT_EQ(out.code, 0) << out.err;
    bool wide = kWindows && console;
    EXPECT_EQ(out.out, wide ? "" : "caf\xC3\xA9 \xFF\n");
    EXPECT_EQ(Console, wide ? u"caf\u00E9 \uFFFD\n" : u"");
  }
}

// ---------------------------------------------------------------- breaks and waits

// Ctrl-C during a console read ends the read with no bytes, and the break may be set
// only after it returns: that is a break, never the end of the input.
TEST(Contract, ABreakThatEndsAConsoleReadIsABreakNotTheEnd) {
  if (!kWindows)
    GTEST_SKIP() << "POSIX: a break interrupts the read itself (EINTR), shown on a pseudo-terminal "
                    "by the break tests";
  std::printf("no console under a headless Wine: the read's answer (no bytes, aborted by "
              "Ctrl-C) is given by a fault rule\n");
  TempDir dir;
  for (bool late_break : {true, false}) {
    SCOPED_TRACE(late_break ? "a break after the read" : "no break");
    PipeInput empty("");
    inject_sys({Sys::ConsoleAbort, "tavo-"});
    std::thread late([late_break] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (late_break) raise_break();
    });
    auto out = run_hosted([&] {
      File f;
      ASSERT_EQ(open_text(f, empty.name), 0);
      char c = 0;
      std::size_t done = 0;
      EXPECT_EQ(read(f, &c, 1, done), 0);
      EXPECT_EQ(done, 0u);
    });
    late.join();
    clear_faults();
    EXPECT_EQ(out.code, late_break ? kBreak : 0) << out.out;
  }
}

#ifdef _WIN32
// Another run's lock, held as a run holds it.
struct HeldLock {
  HANDLE h = ::CreateFileA("TAVOWRK.LCK", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  HeldLock() {
    OVERLAPPED at{};
    EXPECT_TRUE(::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at));
  }
  void release() { ::CloseHandle(h); }
};
#endif

// The note that a run waits is the run's own, on its error stream.
TEST(Contract, TheLockWaitIsSaidOnTheRunsErrorStream) {
#ifdef _WIN32
  TempDir dir;
  HeldLock other;
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.release();
  });
  auto out = run_hosted([] { EXPECT_EQ(lockdir("."), 0); });
  release.join();
  EXPECT_EQ(out.code, 0);
  EXPECT_NE(out.err.find("tavo: waiting for another run in the work directory"), std::string::npos)
      << out.err;
#else
  GTEST_SKIP() << "POSIX: the lock tests show it with a second process";
#endif
}

}  // namespace
}  // namespace tavo::host
