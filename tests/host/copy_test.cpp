// Copies between files without a caller's buffer, sparse and write-through windows: the
// target gets exactly the source's bytes behind whatever its window held, through the
// copier thread (by splice, or copy_file_range without its pipe), at once where no
// thread can be had, and through the window alike, with the copier's failures met where
// the run has seen them, a break honoured while it waits, nothing cancelled; a short source,
// an injected fault on either side and the positions afterwards are what a read and a
// write would have left; a write-through window reads in blocks while each write reaches
// the file on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "host/testhooks.h"
#include "tests/support/hostfile.h"
#include "tests/support/hostrun.h"

namespace tavo::host {
namespace {

using testing::list_dir;
using testing::pattern;
using testing::put;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The copier's thread for every source, however small (these tests' are).
struct CopierThread {
  CopierThread() { set_kernel_copy(256 << 10); }
  CopierThread(const CopierThread&) = delete;
  CopierThread& operator=(const CopierThread&) = delete;
  ~CopierThread() { set_kernel_copy(0); }
};

// Runs body with the copier thread, then where the system gives no thread (each job
// copied at once): the results must not tell the two apart.
template <class F>
void with_and_without_thread(F&& body) {
  CopierThread thread;
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "no thread" : "copier thread");
    copier_refuse_thread(refuse);
    body();
  }
  copier_refuse_thread(false);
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

// Where its pipe cannot be made, the copier moves the run with copy_file_range: one
// call for 3 MiB, where splicing takes two a MiB.
TEST(CopyRange, ACopierWithoutItsPipeCopiesInTheKernelAllTheSame) {
  Pair p(3 << 20);
  inject_sys({Sys::Channel, "new.lib", 1, kTooManyOpen});
  reset_stats();
  std::int64_t done = 0;
  bool source_failed = false;
  EXPECT_EQ(copy_range(p.src, p.dst, 3 << 20, done, source_failed), 0);
  EXPECT_EQ(close(p.dst), 0);
  clear_faults();
  EXPECT_EQ(stats().sys_copies, 1u);
  EXPECT_TRUE(read_file("new.lib") == "HEAD" + p.bytes);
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

// The copier's own failures, decided when the run is queued: a refusal hands the job to
// its own reads and writes; once a drain has seen it, a full disk is the failure of the
// target's next operations, and a refusal whose read of the source then fails is the
// source's; the target's close reports either, and waits for the job.
TEST(CopyRange, ACopierFailureIsTheTargetsNextOperationsAndItsCloses) {
  struct Case {
    const char* what;
    Result copy_err, read_err;
    Result rc;
    bool source;
  };
  const Case cases[] = {
      {"cross-device", kNotSameDevice, 0, 0, false},
      {"not supported", kInvalidFunction, 0, 0, false},
      {"interrupted", kInterrupted, 0, 0, false},
      {"full disk", kNoRoom, 0, 101, false},
      {"refused, then the read fails", kNotSameDevice, kGeneralFailure, 100, true},
  };
  with_and_without_thread([&] {
    for (const Case& c : cases) {
      for (bool at_close : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (at_close ? ", met at close" : ""));
        Pair p(1 << 20);
        inject_sys({Sys::Copy, "new.lib", 1, c.copy_err});
        if (c.read_err != 0) inject_sys({Sys::Copy, "old.lib", 1, c.read_err});
        std::int64_t done = 0;
        bool source_failed = true;
        EXPECT_EQ(copy_range(p.src, p.dst, 1 << 20, done, source_failed), 0);  // queued
        clear_faults();
        EXPECT_EQ(done, 1 << 20);
        EXPECT_EQ(filesize(p.dst), 4 + (1 << 20));
        std::string want = "HEAD" + p.bytes;
        if (!at_close) {
          copier_drain();
          EXPECT_EQ(copy_range(p.src, p.dst, 10, done, source_failed), c.rc);
          EXPECT_EQ(source_failed, c.rc != 0 && c.source);
          EXPECT_EQ(seek(p.src, 0), c.source ? c.rc : 0);
          std::size_t wrote = 0;
          // A source it could not read is the source's to report; the target's close says
          // it lacks those bytes.
          EXPECT_EQ(write(p.dst, "x", 1, wrote), c.source ? 0 : c.rc);
          want += "x";
        }
        EXPECT_EQ(close(p.dst), c.rc);
        if (c.rc == 0) {
          EXPECT_TRUE(read_file("new.lib") == want);
        }
      }
    }
  });
}

// A source the copier could not read fails the next read of it, also of bytes its
// window already holds, as soon as the run has seen the failure.
TEST(CopyRange, ASourceItCouldNotReadFailsEvenAReadItsWindowHolds) {
  with_and_without_thread([&] {
    Pair p(1 << 20);
    char b[2] = {};
    std::size_t got = 0;
    ASSERT_EQ(read(p.src, b, sizeof b, got), 0);
    inject_sys({Sys::Copy, "new.lib", 1, kNotSameDevice});
    inject_sys({Sys::Copy, "old.lib", 1, kGeneralFailure});
    std::int64_t done = 0;
    bool source_failed = true;
    EXPECT_EQ(copy_range(p.src, p.dst, (1 << 20) - 2, done, source_failed), 0);  // queued
    clear_faults();
    EXPECT_EQ(read_at(p.src, 0, b, sizeof b, got), 0);  // not seen yet
    copier_drain();
    EXPECT_EQ(read_at(p.src, 0, b, sizeof b, got), 100);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(close(p.dst), 100);
  });
}

// Long runs go to the copier while short runs and writes go through the window between
// them: each call leaves the positions and the size a copy made at once would, and a
// seek back, a read there and the close find every byte in place.
TEST(CopyRange, QueuedRunsAndWindowWritesInterleaveExactly) {
  with_and_without_thread([] {
    TempDir dir;
    const std::string bytes = pattern(12 << 20, 9);
    write_file("old.lib", bytes);
    File src, dst;
    ASSERT_EQ(open_read(src, "old.lib"), 0);
    ASSERT_EQ(create(dst, "new.lib"), 0);
    struct Step {
      std::int64_t from, n;
      std::string put;
    };
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    const Step steps[] = {{0, 3 << 20, "ab"},
                          {77, 300, ""},
                          {1 << 20, 2 << 20, "cdef"},
                          {3, 1 << 20, ""},
                          {5 << 20, 4 << 20, "g"},
                          {size - 1000, 1 << 20, "h"},
                          {size - (1 << 20), 2 << 20, ""}};
    std::string want;
    for (const Step& s : steps) {
      SCOPED_TRACE(s.from);
      ASSERT_EQ(seek(src, s.from), 0);
      std::int64_t done = 0;
      bool source_failed = true;
      ASSERT_EQ(copy_range(src, dst, s.n, done, source_failed), 0);
      const std::int64_t n = std::min(s.n, size - s.from);
      EXPECT_EQ(done, n);
      want += bytes.substr(static_cast<std::size_t>(s.from), static_cast<std::size_t>(n));
      EXPECT_EQ(filepos(src), s.from + n);
      EXPECT_EQ(filepos(dst), static_cast<std::int64_t>(want.size()));
      EXPECT_EQ(filesize(dst), static_cast<std::int64_t>(want.size()));
      put(dst, s.put);
      want += s.put;
    }
    const std::int64_t at = 6 << 20;
    ASSERT_EQ(seek(dst, at), 0);
    char got[16];
    std::size_t done = 0;
    ASSERT_EQ(read(dst, got, sizeof got, done), 0);
    EXPECT_EQ(std::string(got, done), want.substr(at, sizeof got));
    ASSERT_EQ(seek(dst, at), 0);
    put(dst, "OVER");
    want.replace(at, 4, "OVER");
    ASSERT_EQ(seek(dst, static_cast<std::int64_t>(want.size())), 0);
    put(dst, "END");
    EXPECT_EQ(close(dst), 0);
    EXPECT_TRUE(read_file("new.lib") == want + "END");
  });
}

// While the copier may still move bytes of a file (its transfers move the system's
// position too), the file's own reads and writes carry their offset and never seek,
// whatever form is asked; once its runs are done (made at once where there is no thread,
// though the run has not yet waited for them), the asked form holds again.
TEST(CopyRange, TransfersBesideAQueuedRunCarryTheirOffset) {
  constexpr bool kSeeks = testing::kSeeksAreCalls;
  CopierThread thread;
  set_offset_transfer(OffsetTransfer::SeekFirst);
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "no thread" : "copier thread, held");
    copier_refuse_thread(refuse);
    Pair p(6 << 20);
    const std::string block = pattern(2 << 20, 4);
    copier_hold(true);
    std::int64_t done = 0;
    bool source_failed = true;
    ASSERT_EQ(copy_range(p.src, p.dst, 3 << 20, done, source_failed), 0);
    reset_stats();
    std::string read_on(2 << 20, '\0');
    std::size_t got = 0;
    ASSERT_EQ(read(p.src, read_on.data(), read_on.size(), got), 0);  // past the queued run
    put(p.dst, block);
    const std::uint64_t transfers = stats().sys_reads + stats().sys_writes;
    EXPECT_GT(transfers, 0u);
    EXPECT_EQ(stats().sys_seeks, kSeeks && refuse ? transfers : 0u);
    copier_hold(false);
    copier_drain();
    reset_stats();
    ASSERT_EQ(read_at(p.src, 1, read_on.data(), read_on.size(), got), 0);
    EXPECT_EQ(stats().sys_seeks, kSeeks ? 1u : 0u);
    EXPECT_TRUE(read_on == p.bytes.substr(1, 2 << 20));
    EXPECT_EQ(close(p.dst), 0);
    EXPECT_TRUE(read_file("new.lib") == "HEAD" + p.bytes.substr(0, 3 << 20) + block);
  }
  copier_refuse_thread(false);
  set_offset_transfer(OffsetTransfer::AsTheSystemIs);
}

std::size_t threads() { return list_dir("/proc/self/task").size(); }

// A long run from a small library is copied in the run's own thread: starting the
// copier's would cost more than the whole walk.
TEST(CopyRange, ASmallSourceStartsNoThread) {
  copier_stop();  // one left by the tests before
  std::thread([] {}).join();  // a sanitizer's own thread, started at the first, counts in both
  const std::size_t before = threads();
  Pair p(1 << 20);
  std::int64_t done = 0;
  bool source_failed = false;
  EXPECT_EQ(copy_range(p.src, p.dst, 1 << 20, done, source_failed), 0);
  EXPECT_EQ(threads(), before);
  EXPECT_EQ(close(p.dst), 0);
  EXPECT_TRUE(read_file("new.lib") == "HEAD" + p.bytes);
}

// Sends SIGINT to the calling thread once it sleeps in a wait.
std::thread break_when_asleep() {
  const pthread_t target = ::pthread_self();
  const int tid = testing::thread_id();
  return std::thread([tid, target] {
    while (!testing::thread_asleep(tid)) std::this_thread::yield();
    ::pthread_kill(target, SIGINT);
  });
}

// A break ends each wait for the copier, held here: the wait for room once four runs
// are under way (the run goes on queued, and its next break point stops it) and the
// drain before a close (a break point itself). The end of the run then waits for every
// run and ends the thread: nothing is cancelled.
TEST(CopyRange, ABreakEndsEveryWaitForTheCopierAndTheRunEndsItAfterItsRuns) {
  for (bool at_close : {false, true}) {
    SCOPED_TRACE(at_close ? "the drain before a close" : "the wait for room");
    TempDir dir;
    const std::string bytes = pattern(1 << 20, 4);
    write_file("old.lib", bytes);
    CopierThread thread;
    copier_stop();  // one left by the tests before, which end no run
    std::thread([] {}).join();  // a sanitizer's own thread, started at the first, counts in both
    const std::size_t before = threads();
    File src, dst;
    int queued = 0;
    testing::Outcome o = testing::run_hosted([&] {
      ASSERT_EQ(open_read(src, "old.lib"), 0);
      ASSERT_EQ(create(dst, "new.lib"), 0);
      copier_hold(true);
      std::thread breaker = break_when_asleep();
      for (; queued < (at_close ? 1 : 64) && !break_pending(); ++queued) {
        std::int64_t done = 0;
        bool source_failed = false;
        seek(src, 0);
        EXPECT_EQ(copy_range(src, dst, 1 << 20, done, source_failed), 0);
      }
      try {
        if (at_close) close(dst);  // stops the run at the drain's break point
        breakpoint(Site::CopyRound);
      } catch (const Stop&) {
        breaker.join();
        throw;
      }
    });
    // Five, or fewer should the thread have slept before (a sanitizer's own lock); a wait
    // the break did not end would hold the test for good.
    EXPECT_LE(queued, at_close ? 1 : 5);
    EXPECT_EQ(o.code, 250);
    EXPECT_EQ(threads(), before);
    std::string all;
    for (int i = 0; i < queued; ++i) all += bytes;
    EXPECT_TRUE(read_file("new.lib") == all);
  }
}

// A wait that cannot stop the run itself (a file closed quietly, as a destructor or the
// dropping of a temporary closes it) ends on a break all the same: the copier gives up
// the runs it holds, the file closes without them, and the next break point stops the run.
TEST(CopyRange, ABreakEndsAQuietCloseWaitingForRunsThatCannotStart) {
  TempDir dir;
  write_file("old.lib", pattern(1 << 20, 5));
  CopierThread thread;
  copier_stop();
  File src, dst;
  testing::Outcome o = testing::run_hosted([&] {
    ASSERT_EQ(open_read(src, "old.lib"), 0);
    ASSERT_EQ(create(dst, "new.lib"), 0);
    copier_hold(true);
    std::int64_t done = 0;
    bool source_failed = false;
    EXPECT_EQ(copy_range(src, dst, 1 << 20, done, source_failed), 0);
    std::thread breaker = break_when_asleep();
    discard(dst);
    breaker.join();
    EXPECT_TRUE(break_pending());
    breakpoint(Site::CopyRound);
    ADD_FAILURE() << "the run went on";
  });
  copier_hold(false);
  EXPECT_EQ(o.code, 250);
  EXPECT_EQ(read_file("new.lib"), "");
}

// Runs still queued when a run ends well are copied before the files left open close:
// the run keeps its exit code and the file its bytes.
TEST(CopyRange, TheEndOfARunWaitsForTheRunsStillQueued) {
  TempDir dir;
  const std::string bytes = pattern(1 << 20, 6);
  write_file("old.lib", bytes);
  CopierThread thread;
  File src, dst;
  testing::Outcome o = testing::run_hosted([&] {
    ASSERT_EQ(open_read(src, "old.lib"), 0);
    ASSERT_EQ(create(dst, "new.lib"), 0);
    copier_hold(true);
    for (int i = 0; i < 3; ++i) {
      std::int64_t done = 0;
      bool source_failed = false;
      seek(src, 0);
      EXPECT_EQ(copy_range(src, dst, 1 << 20, done, source_failed), 0);
    }
  });
  EXPECT_EQ(o.code, 0);
  EXPECT_TRUE(read_file("new.lib") == bytes + bytes + bytes);
}

// Memory refused to the copier is run-time error 203 naming the target, with the thread
// as without: for its buffer, at the next operation after the run is seen done; for the
// hand-over of the first run, at once and with nothing queued, so the end of the run has
// nothing to wait for (a hand-over numbered before it failed held that end for good).
TEST(CopyRange, ACopierWithoutMemoryIsRunTimeError203) {
  for (Sys call : {Sys::CopyBuffer, Sys::Handover}) {
    SCOPED_TRACE(call == Sys::Handover ? "hand-over" : "buffer");
    with_and_without_thread([call] {
      testing::Outcome o = testing::run_hosted([&] {
        Pair p(1 << 20);
        inject_sys({Sys::Copy, "new.lib", 1, kNotSameDevice});
        inject_sys({call, "new.lib", 1, kNoMemory});
        std::int64_t done = 0;
        bool source_failed = false;
        EXPECT_EQ(copy_range(p.src, p.dst, 1 << 20, done, source_failed), 0);
        EXPECT_NE(call, Sys::Handover) << "the hand-over went on";
        clear_faults();
        copier_drain();
        seek(p.dst, 0);
        ADD_FAILURE() << "the run went on";
      });
      clear_faults();
      EXPECT_EQ(o.code, 203);
      EXPECT_NE(o.err.find("new.lib: no memory"), std::string::npos) << o.err;
    });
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

// A walk of short steps (small modules) reads several steps at once; one of long steps
// reads once a step. Either way every read gives the file's bytes.
TEST(SparseWindow, AWalkOfShortStepsReadsSeveralAtOnce) {
  TempDir dir;
  const std::string bytes = pattern(4 << 20, 8);
  write_file("old.lib", bytes);
  for (std::size_t step : {std::size_t{1000}, std::size_t{100000}}) {
    SCOPED_TRACE(step);
    File f;
    ASSERT_EQ(open_read(f, "old.lib"), 0);
    set_sparse(f);
    reset_stats();
    std::size_t steps = 0;
    for (std::size_t at = 0; at + 44 <= bytes.size(); at += step, ++steps) {
      char head[44];
      std::size_t done = 0;
      ASSERT_EQ(read_at(f, static_cast<std::int64_t>(at), head, sizeof head, done), 0);
      ASSERT_EQ(std::string(head, done), bytes.substr(at, sizeof head));
    }
    if (step < 2048)
      EXPECT_LT(stats().sys_reads, steps / 2);
    else
      EXPECT_EQ(stats().sys_reads, steps);
    EXPECT_EQ(close(f), 0);
  }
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
