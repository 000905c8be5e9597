// The buffered window of byte files: small transfers cost no system call, position,
// size and end of file stay exact, and the bytes on disk are the bytes written, through
// seeks back and forth, gaps past the end, direct transfers of a whole window or more,
// moved handles and files the run left open.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "host/testhooks.h"
#include "tests/support/hostfile.h"
#include "tests/support/hostrun.h"

namespace tavo::host {
namespace {

using testing::pattern;
using testing::put;
using testing::read_file;
using testing::run_hosted;
using testing::TempDir;
using testing::write_file;

constexpr std::size_t kMiB = 1 << 20;

// Where two byte strings first differ ("same" when they do not), so that a failure
// does not print megabytes.
std::string first_difference(const std::string& got, const std::string& want) {
  if (got == want) return "same";
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return "differ at " + std::to_string(i) + " of " + std::to_string(got.size()) + "/" +
         std::to_string(want.size());
}

// The bytes the file system gave the file; -1 where the test cannot see them (Windows).
long allocated(const struct stat& st) {
#ifdef _WIN32
  (void)st;
  return -1;
#else
  return static_cast<long>(st.st_blocks) * 512;
#endif
}

std::string get(File& f, std::size_t n) {
  std::string out(n, '\0');
  std::size_t done = 0;
  EXPECT_EQ(read(f, out.data(), n, done), 0);
  out.resize(done);
  return out;
}

TEST(Window, WordAndNameReadsCostOneSystemReadPerWindow) {
  TempDir dir;
  const std::string bytes = pattern(kMiB + 4000, 1);
  write_file("lib.p22", bytes);
  run_hosted([&] {
    File f;
    ASSERT_EQ(open_read(f, "lib.p22"), 0);
    std::string seen;
    for (int i = 0; i < 1000; ++i) {
      seen += get(f, 2);
      seen += get(f, 12);
    }
    EXPECT_EQ(first_difference(seen, bytes.substr(0, 14000)), "same");
    EXPECT_EQ(stats().sys_reads, 1u);
    ASSERT_EQ(seek(f, kMiB - 1), 0);
    EXPECT_EQ(get(f, 2), bytes.substr(kMiB - 1, 2));  // a word across two windows
    EXPECT_EQ(stats().sys_reads, 2u);
  });
}

// A read the window answers alone is still an operation: counted, and failed by a
// rule on it as a read from the disk would be.
TEST(Window, AReadTheWindowHoldsIsCountedAndAnyRuleOnItFailsIt) {
  struct Case {
    Fault fault;
    Result rc;
    std::size_t got;
  };
  const Case cases[] = {
      {{Op::Read, "lib", 1, kReadPastEnd}, kReadPastEnd, 0},
      {{Op::Read, "lib", 1, kReadPastEnd, 1}, kReadPastEnd, 1},
      {{Op::Read, "lib", 2, kReadPastEnd}, 0, 2},
      {{Op::Read, "other", 1, kReadPastEnd}, 0, 2},
      {{Op::Seek, "lib", 1, kBadHandle}, 0, 2},
  };
  TempDir dir;
  const std::string bytes = pattern(8000, 3);
  write_file("lib.p22", bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.match + " " + std::to_string(c.fault.nth));
    run_hosted([&] {
      File f;
      ASSERT_EQ(open_read(f, "lib.p22"), 0);
      EXPECT_EQ(get(f, 2), bytes.substr(0, 2));
      reset_stats();
      inject(c.fault);
      char b[2] = {};
      std::size_t done = 9;
      EXPECT_EQ(read(f, b, sizeof b, done), c.rc);
      EXPECT_EQ(std::string(b, done), bytes.substr(2, c.got));
      EXPECT_EQ(stats().count(Op::Read), 1u);
      EXPECT_EQ(stats().sys_reads, 0u);
      clear_faults();
      EXPECT_EQ(close(f), 0);
    });
  }
}

TEST(Window, SmallWritesReachTheDiskAtCloseInOneCall) {
  TempDir dir;
  run_hosted([] {
    File f;
    ASSERT_EQ(create(f, "new.p22"), 0);
    for (int i = 0; i < 1000; ++i) put(f, "ab");
    EXPECT_EQ(stats().sys_writes, 0u);
    EXPECT_EQ(read_file("new.p22"), "");
    EXPECT_EQ(filesize(f), 2000);
    ASSERT_EQ(close(f), 0);
    EXPECT_EQ(stats().sys_writes, 1u);
    EXPECT_EQ(stats().sys_reads, 0u);  // a created file is never read back
  });
  std::string want;
  for (int i = 0; i < 1000; ++i) want += "ab";
  EXPECT_EQ(read_file("new.p22"), want);
}

TEST(Window, ReadsAfterWritesAndGapsPastTheEnd) {
  TempDir dir;
  run_hosted([] {
    File f;
    ASSERT_EQ(create(f, "gap.bin"), 0);
    put(f, "hello world");
    ASSERT_EQ(seek(f, 6), 0);
    EXPECT_EQ(get(f, 100), "world");
    EXPECT_TRUE(eof(f));
    ASSERT_EQ(seek(f, 20), 0);  // past the end: allowed, reads nothing
    EXPECT_TRUE(eof(f));
    EXPECT_EQ(get(f, 4), "");
    EXPECT_EQ(filesize(f), 11);
    put(f, "B");
    ASSERT_EQ(seek(f, 3 * kMiB), 0);
    put(f, "C");
    EXPECT_EQ(filesize(f), static_cast<std::int64_t>(3 * kMiB + 1));
    EXPECT_EQ(filepos(f), static_cast<std::int64_t>(3 * kMiB + 1));
    ASSERT_EQ(seek(f, 9), 0);
    EXPECT_EQ(get(f, 13), std::string("ld\0\0\0\0\0\0\0\0\0B\0", 13));
    ASSERT_EQ(close(f), 0);
  });
  std::string want = "hello world" + std::string(9, '\0') + "B";
  want.resize(3 * kMiB, '\0');
  EXPECT_EQ(first_difference(read_file("gap.bin"), want + "C"), "same");
}

TEST(Window, DirectTransfersSeeAndKeepTheBufferedBytes) {
  TempDir dir;
  const std::string block = pattern(kMiB + 7, 2);
  run_hosted([&] {
    File f;
    ASSERT_EQ(create(f, "big.bin"), 0);
    put(f, "abcde");  // buffered
    put(f, block);    // straight through, after the buffered bytes
    ASSERT_EQ(seek(f, 2), 0);
    put(f, "XY");  // back into the first window, buffered again
    std::uint64_t writes = stats().sys_writes;
    ASSERT_EQ(seek(f, 0), 0);
    EXPECT_EQ(first_difference(get(f, kMiB + 12), "abXYe" + block), "same");  // the new bytes
    EXPECT_EQ(stats().sys_writes, writes + 1);                                // written back first
    EXPECT_TRUE(eof(f));
    ASSERT_EQ(seek(f, kMiB), 0);
    put(f, "Z");
    ASSERT_EQ(close(f), 0);
  });
  std::string want = "abXYe" + block;
  want[kMiB] = 'Z';
  EXPECT_EQ(first_difference(read_file("big.bin"), want), "same");
}

// Random seeks, reads and writes of every size against a string holding what the file
// must contain; then the same file read back through a fresh handle.
TEST(Window, RandomTransfersAgreeWithAModel) {
  TempDir dir;
  std::string model;
  std::mt19937 gen(20240601);
  auto pick_size = [&]() -> std::size_t {
    unsigned r = gen() % 20;
    if (r < 14) return 1 + gen() % 64;
    if (r < 18) return 1 + gen() % (300 * 1024);
    return kMiB + gen() % (300 * 1024);
  };
  auto check_step = [&](File& f, std::int64_t pos, int step, bool writing) {
    for (int i = 0; i < 400; ++i, ++step) {
      if (gen() % 3 == 0) {
        pos = static_cast<std::int64_t>(gen() % (model.size() + 200 * 1024));
        ASSERT_EQ(seek(f, pos), 0);
      } else if (writing && gen() % 2 == 0) {
        std::string bytes = pattern(pick_size(), static_cast<unsigned>(step));
        put(f, bytes);
        if (model.size() < pos + bytes.size()) model.resize(pos + bytes.size(), '\0');
        model.replace(static_cast<std::size_t>(pos), bytes.size(), bytes);
        pos += static_cast<std::int64_t>(bytes.size());
      } else {
        std::size_t n = pick_size();
        std::string want = static_cast<std::size_t>(pos) < model.size() ? model.substr(pos, n) : "";
        ASSERT_EQ(first_difference(get(f, n), want), "same") << "step " << step;
        pos += static_cast<std::int64_t>(want.size());
      }
      ASSERT_EQ(filepos(f), pos) << "step " << step;
      ASSERT_EQ(filesize(f), static_cast<std::int64_t>(model.size())) << "step " << step;
      ASSERT_EQ(eof(f), static_cast<std::size_t>(pos) >= model.size()) << "step " << step;
    }
  };
  run_hosted([&] {
    File f;
    ASSERT_EQ(create(f, "model.bin"), 0);
    check_step(f, 0, 0, true);
    ASSERT_EQ(close(f), 0);
    ASSERT_EQ(open_read(f, "model.bin"), 0);
    check_step(f, 0, 1000, false);
  });
  EXPECT_EQ(first_difference(read_file("model.bin"), model), "same");
}

TEST(Window, FilesLeftOpenAndMovedHandlesAreWrittenAtTheEndOfTheRun) {
  TempDir dir;
  File outlives;  // outlives the run: the run must close it through its new place
  auto out = run_hosted([&] {
    File a;
    ASSERT_EQ(create(a, "moved.bin"), 0);
    put(a, "abc");
    File b(std::move(a));
    EXPECT_FALSE(is_open(a));
    put(b, "def");
    std::vector<File> files;
    files.push_back(std::move(b));
    files.reserve(16);  // relocates the handle once more
    put(files[0], "ghi");
    outlives = std::move(files[0]);
    File left;
    ASSERT_EQ(create(left, "left.bin"), 0);
    put(left, "left open");  // the destructor closes it
    File over;
    ASSERT_EQ(create(over, "over.bin"), 0);
    put(over, "overwritten handle");
    over = File{};  // moving over an open handle closes it quietly
    EXPECT_EQ(ioresult(), 0);
  });
  EXPECT_EQ(out.code, 0);
  EXPECT_FALSE(is_open(outlives));
  EXPECT_EQ(read_file("moved.bin"), "abcdefghi");
  EXPECT_EQ(read_file("left.bin"), "left open");
  EXPECT_EQ(read_file("over.bin"), "overwritten handle");
}

TEST(Window, PreallocatedRoomLeavesTheSizeExact) {
  TempDir dir;
  run_hosted([] {
    File f;
    ASSERT_EQ(create(f, "pre.bin"), 0);
    ASSERT_EQ(preallocate(f, 8 * kMiB), 0);
    EXPECT_EQ(filesize(f), 0);
    put(f, "abc");
    struct stat st {};
    ASSERT_EQ(::stat("pre.bin", &st), 0);
    EXPECT_EQ(st.st_size, 0);
    bool reserved = allocated(st) >= static_cast<long>(8 * kMiB);
    ASSERT_EQ(close(f), 0);
    ASSERT_EQ(::stat("pre.bin", &st), 0);
    EXPECT_EQ(st.st_size, 3);
    if (reserved) {
      EXPECT_LT(allocated(st), static_cast<long>(kMiB));  // given back
    }
  });
  EXPECT_EQ(read_file("pre.bin"), "abc");
}

// Record files run without a window: each transfer is one system call of its own,
// and a smaller window keeps its span through seeks back and forth.
TEST(Window, FilesWithoutOrWithASmallerWindow) {
  TempDir dir;
  std::string seen;
  run_hosted([&] {
    File f;
    ASSERT_EQ(create(f, "rec.dat"), 0);
    set_window(f, 0);
    const std::string rec = pattern(445, 3);
    reset_stats();
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(seek(f, (3 - i) * 445), 0);
      put(f, rec);
    }
    ASSERT_EQ(seek(f, 445), 0);
    seen = get(f, 445);
    EXPECT_EQ(stats().sys_writes, 4u);
    EXPECT_EQ(stats().sys_reads, 1u);
    EXPECT_EQ(close(f), 0);
    EXPECT_EQ(seen, rec);

    ASSERT_EQ(create(f, "small.dat"), 0);
    set_window(f, 4096);
    const std::string bytes = pattern(20000, 4);
    put(f, bytes);
    ASSERT_EQ(seek(f, 100), 0);
    EXPECT_EQ(get(f, 9000), bytes.substr(100, 9000));
    EXPECT_EQ(close(f), 0);
    EXPECT_EQ(read_file("small.dat"), bytes);
  });
}

// Either form of a transfer at an offset (the offset in the call, or a seek and a plain
// transfer, as Windows and Wine are served) leaves the same bytes and positions, through
// writes backwards, a gap past the end and reads back and forth; a seek is a system call
// of its own, one before each read or write of the second form, on Windows only.
TEST(Window, BothFormsOfATransferAtAnOffsetLeaveTheSameFile) {
  constexpr bool kSeeks = testing::kSeeksAreCalls;
  std::string want;
  for (int i = 0; i < 4; ++i) want += pattern(445, static_cast<unsigned>(i));
  want += std::string(1000, '\0') + "end";
  for (OffsetTransfer form : {OffsetTransfer::Positioned, OffsetTransfer::SeekFirst}) {
    const bool seek_first = form == OffsetTransfer::SeekFirst;
    SCOPED_TRACE(seek_first ? "seek first" : "positioned");
    set_offset_transfer(form);
    TempDir dir;
    run_hosted([&] {
      File f;
      ASSERT_EQ(create(f, "rec.dat"), 0);
      set_window(f, 0);
      reset_stats();
      for (int i = 3; i >= 0; --i) {
        ASSERT_EQ(seek(f, i * 445), 0);
        put(f, pattern(445, static_cast<unsigned>(i)));
        EXPECT_EQ(filepos(f), (i + 1) * 445);
      }
      ASSERT_EQ(seek(f, 4 * 445 + 1000), 0);
      put(f, "end");
      for (std::int64_t at : {std::int64_t{445}, std::int64_t{3 * 445 + 1}, std::int64_t{2}}) {
        ASSERT_EQ(seek(f, at), 0);
        EXPECT_EQ(get(f, 600), want.substr(static_cast<std::size_t>(at), 600)) << at;
        EXPECT_EQ(filepos(f), at + 600);
      }
      char past[4];
      std::size_t done = 9;
      EXPECT_EQ(read_at(f, static_cast<std::int64_t>(want.size()), past, sizeof past, done), 0);
      EXPECT_EQ(done, 0u);
      const Stats& s = stats();
      EXPECT_EQ(s.sys_seeks, kSeeks && seek_first ? s.sys_reads + s.sys_writes : 0u);
      EXPECT_EQ(close(f), 0);
    });
    EXPECT_EQ(first_difference(read_file("rec.dat"), want), "same");
  }
  set_offset_transfer(OffsetTransfer::AsTheSystemIs);
}

// A walk's word read: where a seek and a read would leave it, as one Read.
TEST(Window, ReadAtIsASeekAndAReadInOne) {
  TempDir dir;
  const std::string bytes = pattern(3 * 4096 + 7, 5);
  write_file("lib.p22", bytes);
  run_hosted([&] {
    File f;
    ASSERT_EQ(open_read(f, "lib.p22"), 0);
    set_sparse(f);
    reset_stats();
    for (std::int64_t at : {std::int64_t{9000}, std::int64_t{10}, std::int64_t{12290}}) {
      SCOPED_TRACE(at);
      char b[4] = {};
      std::size_t done = 0;
      EXPECT_EQ(read_at(f, at, b, sizeof b, done), 0);
      const std::string want = bytes.substr(static_cast<std::size_t>(at), 4);
      EXPECT_EQ(std::string(b, done), want);
      EXPECT_EQ(filepos(f), at + static_cast<std::int64_t>(want.size()));
    }
    EXPECT_EQ(stats().count(Op::Read), 3u);
    EXPECT_EQ(stats().count(Op::Seek), 0u);
    char b[2];
    std::size_t done = 9;
    EXPECT_EQ(read_at(f, -1, b, 2, done), kBadHandle);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(close(f), 0);
  });
}

}  // namespace
}  // namespace tavo::host
