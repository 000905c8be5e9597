// Copies between files without a caller's buffer, sparse and write-through windows: the
// target gets exactly the source's bytes behind whatever its window held, on the kernel
// path and the window path alike; a short source, an injected fault on either side and
// the positions afterwards are what a read and a write would have left; a write-through
// window reads in blocks while each write reaches the file on its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "host/host.h"
#include "tests/support/hostrun.h"

namespace tavo::host {
namespace {

using testing::pattern;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

void put(File& f, const std::string& bytes) {
  std::size_t done = 0;
  ASSERT_EQ(write(f, bytes.data(), bytes.size(), done), 0);
}

// Source and target open, the target already holding a head in its window.
struct Pair {
  TempDir dir;
  File src, dst;
  std::string bytes;
  explicit Pair(std::size_t n) : bytes(pattern(n, 7)) {
    write_file("old.lib", bytes);
    EXPECT_EQ(open_read(src, "old.lib"), 0);
    EXPECT_EQ(create(dst, "new.lib"), 0);
    put(dst, "HEAD");
  }
};

TEST(CopyRange, TargetGetsTheSourceBytesBehindItsWindowOnBothPaths) {
  struct Case {
    std::size_t size, from, n;
  };
  // 100 bytes: the window path; 3 MiB: the kernel; both from an offset and to the end.
  for (const Case& c : {Case{100, 10, 80}, Case{3 << 20, 12345, (3 << 20) - 12345}}) {
    Pair p(c.size);
    ASSERT_EQ(seek(p.src, static_cast<std::int64_t>(c.from)), 0);
    std::int64_t done = 0;
    bool source_failed = true;
    EXPECT_EQ(copy_range(p.src, p.dst, static_cast<std::int64_t>(c.n), done, source_failed), 0);
    EXPECT_FALSE(source_failed);
    EXPECT_EQ(done, static_cast<std::int64_t>(c.n));
    EXPECT_EQ(filepos(p.src), static_cast<std::int64_t>(c.from + c.n));
    EXPECT_EQ(filepos(p.dst), static_cast<std::int64_t>(4 + c.n));
    put(p.dst, "END");
    EXPECT_EQ(close(p.dst), 0);
    EXPECT_TRUE(read_file("new.lib") == "HEAD" + p.bytes.substr(c.from, c.n) + "END");
  }
}

TEST(CopyRange, ShortSourceAndFaultsOnEitherSideAreReportedForTheirFile) {
  struct Case {
    const char* what;
    Fault fault;
    std::int64_t n, done;
    Result rc;
    bool source_failed;
  };
  const Case cases[] = {
      {"source ends", {Op::Write, "none"}, 200000, 100000, 0, false},
      {"read fails", {Op::Read, "old.lib", 1, 100}, 50000, 0, 100, true},
      {"disk full after 70000", {Op::Write, "new.lib", 1, 101, 70000}, 90000, 70000, 101, false},
      {"short write", {Op::Write, "new.lib", 1, 0, 3000}, 90000, 3000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair p(100000);
    inject(c.fault);
    std::int64_t done = -1;
    bool source_failed = !c.source_failed;
    EXPECT_EQ(copy_range(p.src, p.dst, c.n, done, source_failed), c.rc);
    clear_faults();
    EXPECT_EQ(ioresult(), c.rc);
    EXPECT_EQ(done, c.done);
    if (c.rc != 0) {
      EXPECT_EQ(source_failed, c.source_failed);
    }
    EXPECT_EQ(close(p.dst), 0);
    EXPECT_TRUE(read_file("new.lib") ==
                "HEAD" + p.bytes.substr(0, static_cast<std::size_t>(c.done)));
  }
}

// The kernel path's own failures: a refusal hands the run to the window copy, a full
// disk is the target's 101.
TEST(CopyRange, AKernelThatRefusesFallsBackAndAFullDiskIsTheTargets) {
  struct Case {
    int err;
    Result rc;
  };
  for (const Case& c : {Case{EXDEV, 0}, Case{EOPNOTSUPP, 0}, Case{ENOSPC, 101}}) {
    SCOPED_TRACE(c.err);
    Pair p(1 << 20);
    inject_sys({Sys::Copy, "new.lib", 1, c.err});
    std::int64_t done = 0;
    bool source_failed = true;
    EXPECT_EQ(copy_range(p.src, p.dst, 1 << 20, done, source_failed), c.rc);
    clear_faults();
    EXPECT_FALSE(source_failed);
    EXPECT_EQ(close(p.dst), 0);
    if (c.rc == 0) {
      EXPECT_TRUE(read_file("new.lib") == "HEAD" + p.bytes);
    }
  }
}

TEST(SparseWindow, ReadsOnlyAroundWhereItIsAskedAndStaysExact) {
  TempDir dir;
  const std::string bytes = pattern(4 << 20, 3);
  write_file("old.lib", bytes);
  File f;
  ASSERT_EQ(open_read(f, "old.lib"), 0);
  set_sparse(f);
  reset_stats();
  for (std::size_t at : {5u, 1000000u, 3000000u, (4u << 20) - 3}) {
    ASSERT_EQ(seek(f, static_cast<std::int64_t>(at)), 0);
    char two[2];
    std::size_t done = 0;
    ASSERT_EQ(read(f, two, 2, done), 0);
    EXPECT_EQ(std::string(two, done), bytes.substr(at, 2));
  }
  EXPECT_EQ(stats().sys_reads, 4u);
  EXPECT_LT(stats().bytes_read, 4u * 4096);
}

TEST(WriteThrough, EachWriteIsItsOwnTransferAndReadsSeeTheLatestBytes) {
  TempDir dir;
  File f;
  ASSERT_EQ(create(f, "recs.dat"), 0);
  set_writethrough(f, 4096);
  const std::string rec = pattern(86, 5);
  reset_stats();
  for (int r = 0; r < 200; ++r) put(f, rec);
  EXPECT_EQ(stats().sys_writes, 200u);
  ASSERT_EQ(seek(f, 0), 0);
  std::string all;
  for (int r = 0; r < 200; ++r) {
    if (r == 100) {  // a record the window already holds, rewritten
      ASSERT_EQ(seek(f, 100 * 86), 0);
      put(f, std::string(86, 'x'));
      ASSERT_EQ(seek(f, 100 * 86), 0);
    }
    char buf[86];
    std::size_t done = 0;
    ASSERT_EQ(read(f, buf, sizeof buf, done), 0);
    all.append(buf, done);
  }
  EXPECT_LE(stats().sys_reads, 200u * 86 / 4096 + 2);
  EXPECT_TRUE(all == [&] {
    std::string want;
    for (int r = 0; r < 200; ++r) want += r == 100 ? std::string(86, 'x') : rec;
    return want;
  }());
  inject({Op::Write, "recs.dat", 1, 101});
  std::size_t done = 0;
  EXPECT_EQ(write(f, rec.data(), rec.size(), done), 101);  // reported for this write
  clear_faults();
  EXPECT_EQ(close(f), 0);
  EXPECT_TRUE(read_file("recs.dat") == all);
}

}  // namespace
}  // namespace tavo::host
