// Tests of the keyed unit's configuration, its file table, its place in the exit chain
// and the exact text and exit code of its I/O error report.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/testhooks.h"
#include "keyed/keyed.h"
#include "tests/support/hostrun.h"

namespace tavo::keyed {
namespace {

using tavo::testing::run_hosted;

// One call of config and the values it must leave in Keyed. The arguments stand in config's own
// order, named above the first row of the table.
struct ConfigCase {
  std::uint16_t args[5];
  // Expected LastOpOK. When false, the pool must be empty too and the page slots are not looked
  // at.
  bool ok;
  std::uint16_t maxRecordLength, pageSize, order, bufferCount;
  std::size_t recordBufferSize;
};

// In the accepted rows the page size is the low byte of the argument, made even and held to 64: 27
// gives 26, 100 gives 64, 300 - 256 gives 44. Order is half of it. The record buffer is the larger
// of 35 * pageSize + 10 and maxRecordLength: 26 gives 920, which a record of 2000 outgrows, while
// page size 2 gives 80, less than the record's 86. Buffer counts are held to 3 through 29, and a
// record length of 5 is raised to 8.
const ConfigCase kConfigCases[] = {
    // maxRecordLength, keyLength, pageSize, bufferCount, maxHeight
    {{86, 12, 26, 28, 6}, true, 86, 26, 13, 28, 920},
    {{86, 30, 26, 28, 1}, true, 86, 26, 13, 28, 920},  // keyLength, maxHeight: no effect
    {{86, 0, 26, 28, 65535}, true, 86, 26, 13, 28, 920},
    {{5, 12, 26, 28, 6}, true, 8, 26, 13, 28, 920},
    {{86, 12, 27, 28, 6}, true, 86, 26, 13, 28, 920},
    {{86, 12, 100, 28, 6}, true, 86, 64, 32, 28, 2250},
    {{86, 12, 300, 28, 6}, true, 86, 44, 22, 28, 1550},  // only the low byte counts
    {{86, 12, 26, 1, 6}, true, 86, 26, 13, 3, 920},
    {{86, 12, 26, 40, 6}, true, 86, 26, 13, 29, 920},
    {{2000, 12, 26, 28, 6}, true, 2000, 26, 13, 28, 2000},
    {{86, 12, 2, 28, 6}, true, 86, 2, 1, 28, 86},  // the slot needs only 80
    {{86, 12, 0, 28, 6}, false, 86, 0, 0, 28, 0},  // no page could hold a key
    {{86, 12, 1, 28, 6}, false, 86, 0, 0, 28, 0},
    {{86, 12, 256, 28, 6}, false, 86, 0, 0, 28, 0},
};

TEST(KeyedConfig, SizesFollowTheArguments) {
  for (const ConfigCase& c : kConfigCases) {
    SCOPED_TRACE(::testing::Message()
                 << "config(" << c.args[0] << ", " << c.args[1] << ", " << c.args[2] << ", "
                 << c.args[3] << ", " << c.args[4] << ")");
    auto out = run_hosted([&] {
      keyedinit();
      config(c.args[0], c.args[1], c.args[2], c.args[3], c.args[4]);
      EXPECT_EQ(Keyed.LastOpOK, c.ok);
      EXPECT_EQ(Keyed.MaxRecordLength, c.maxRecordLength);
      EXPECT_EQ(Keyed.PageSize, c.pageSize);
      EXPECT_EQ(Keyed.Order, c.order);
      EXPECT_EQ(Keyed.BufferCount, c.bufferCount);
      EXPECT_EQ(Keyed.RecordBufferSize, c.recordBufferSize);
      // PoolSize counts bytes, not slots, so 28 buffers mean 28 * sizeof(PageSlot).
      EXPECT_EQ(Keyed.PoolSize, c.ok ? c.bufferCount * sizeof(PageSlot) : 0u);
      // A refused configuration has no pool, so there are no slots to look into.
      if (!c.ok) return;
      // Buffers are numbered from 1, hence the inclusive bound. A new pool lists them in number
      // order, with no owner and nothing to write back.
      for (std::uint16_t i = 1; i <= Keyed.BufferCount; ++i) {
        EXPECT_EQ(Keyed.RecencyList[i], i);
        EXPECT_EQ(slot(i).Owner, nullptr);
        EXPECT_FALSE(slot(i).Dirty);
      }
    });
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.out, "");
  }
}

TEST(KeyedConfig, ValuesBeforeConfig) {
  run_hosted([] {
    Keyed.PageSize = 7;  // left over from an earlier run: keyedinit starts afresh
    keyedinit();
    EXPECT_EQ(Keyed.MaxRecordLength, 400);
    EXPECT_EQ(Keyed.PageSize, 64);
    EXPECT_EQ(Keyed.Order, 32);
    EXPECT_EQ(Keyed.BufferCount, 29);
    // Both sizes stay 0 until config has obtained the memory, although the other defaults already
    // read like a usable configuration.
    EXPECT_EQ(Keyed.PoolSize, 0u);
    EXPECT_EQ(Keyed.RecordBufferSize, 0u);
    EXPECT_EQ(findopen(nullptr), 1);
  });
}

// What the program's own config(86, 12, 26, 28, 6) asks of the heap.
constexpr std::size_t kPoolBytes = 28 * sizeof(PageSlot);
// 35 * 26 + 10: the page size decides here, since a record of 86 bytes is smaller.
constexpr std::size_t kBufferBytes = 920;

// config takes the pool first and the record buffer second. If the second request fails, the pool
// stays allocated, so a nonzero PoolSize alone does not mean that config succeeded.
TEST(KeyedConfig, HeapTooSmallIsASoftFailure) {
  struct Budget {
    std::size_t bytes;
    bool ok;
    bool poolKept;
  };
  // One byte short of the pool, one byte short of the record buffer after the pool, and exactly
  // enough for both.
  for (Budget b :
       {Budget{kPoolBytes - 1, false, false}, Budget{kPoolBytes + kBufferBytes - 1, false, true},
        Budget{kPoolBytes + kBufferBytes, true, true}}) {
    SCOPED_TRACE(b.bytes);
    tavo::testing::HostOptions options;
    options.heap_budget = b.bytes;
    auto out = run_hosted(
        [&] {
          keyedinit();
          config(86, 12, 26, 28, 6);
          EXPECT_EQ(Keyed.LastOpOK, b.ok);
          EXPECT_EQ(Keyed.PoolSize != 0, b.poolKept);
          EXPECT_EQ(Keyed.RecordBufferSize != 0, b.ok);
          // What is left shows which blocks are held: kPoolBytes - 1 in the first case, 919 in the
          // second and 0 in the third.
          EXPECT_EQ(host::maxavail(),
                    b.bytes - (b.poolKept ? kPoolBytes : 0) - (b.ok ? kBufferBytes : 0));
        },
        options);
    // The run still ends normally and prints nothing; LastOpOK is how the caller learns of the
    // failure.
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.out, "");
  }
}

// ---------------------------------------------------------------- exit chain

std::vector<std::string> Trace;
// At namespace scope because earlierexit is a plain function without captures, and because the
// test looks at the handle again after the run.
RecordFile ExitData;

// Installed before the keyed unit: it must find the unit's file closed and its heap free.
void earlierexit() {
  // The comparison holds only when all of the test's heap_budget is free, so the two numbers must
  // change together.
  Trace.push_back("earlier, open " + std::to_string(host::is_open(ExitData.file)) + ", heap free " +
                  std::to_string(host::maxavail() == 100000));
}

TEST(KeyedExit, RunsBeforeTheEarlierProcedureAndLeavesFilesUnsaved) {
  tavo::testing::TempDir dir;
  RecordFile& data = ExitData;
  Trace.clear();
  tavo::testing::HostOptions options;
  options.heap_budget = 100000;
  auto out = run_hosted(
      [&] {
        // The order matters: exit procedures run last installed first, so keyedinit has to come
        // second for keyedexit to run ahead of this one.
        host::Run.ExitProc = earlierexit;
        keyedinit();
        EXPECT_EQ(host::Run.ExitProc, keyedexit);
        config(86, 12, 26, 28, 6);
        makerecfile(data, "T.DAT", 8);
        RecordNo n = 0;
        addrec(data, n, "ABCDEFGH");
        delrec(data, n);  // only in memory until a close writes the header
        Trace.push_back("body");
      },
      options);
  EXPECT_EQ(out.code, 0);
  EXPECT_FALSE(host::is_open(data.file));
  EXPECT_EQ(Trace, (std::vector<std::string>{"body", "earlier, open 0, heap free 1"}));
  // The header of creation, and record 1 as delrec left it; no header was saved.
  EXPECT_EQ(tavo::testing::read_file(dir.path + "/T.DAT").substr(0, 10),
            std::string("\xFF\xFF\0\0\0\0\0\0\xFF\xFF", 10));
}

// ---------------------------------------------------------------- file table

RecordFile Files[9];

// A run in a scratch directory that makes Files[i] as "F<i+1>.DAT" for i < count, then
// runs body.
tavo::testing::Outcome withfiles(int count, const std::function<void()>& body) {
  // Declared outside the run, so the directory is still there while the exit chain closes files
  // the body left open.
  tavo::testing::TempDir dir;
  return run_hosted([&] {
    keyedinit();
    config(86, 12, 26, 28, 6);
    for (int i = 0; i < count; ++i) {
      makerecfile(Files[i], "F" + std::to_string(i + 1) + ".DAT", 8);
      // The table is counted from 1 and holds the address of the caller's RecordFile, so Files[0]
      // sits in entry 1.
      EXPECT_EQ(Keyed.OpenFiles[i + 1], &Files[i]);
    }
    body();
  });
}

TEST(KeyedOpenFiles, FilesTakeTheLowestEmptyEntry) {
  auto out = withfiles(8, [] {
    // The answer 8 also comes when entry 8 is the lowest empty one, so a caller must look at the
    // entry itself to tell a full table from a free place.
    EXPECT_EQ(findopen(nullptr), 8);  // full: the last entry
    EXPECT_EQ(findopen(&Files[2]), 3);
    // Entry 6 is emptied before entry 3, yet the next file goes into 3: the lowest number counts,
    // not the order of closing.
    closerecfile(Files[5]);
    closerecfile(Files[2]);
    EXPECT_EQ(Keyed.OpenFiles[3], nullptr);
    EXPECT_EQ(Keyed.OpenFiles[6], nullptr);
    makerecfile(Files[8], "F9.DAT", 8);
    EXPECT_EQ(Keyed.OpenFiles[3], &Files[8]);
    EXPECT_EQ(findopen(nullptr), 6);
    // Files[5] and Files[2] are closed already; these are the seven still open.
    for (int i : {8, 0, 1, 3, 4, 6, 7}) closerecfile(Files[i]);
    EXPECT_EQ(findopen(nullptr), 1);
  });
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.out, "");
}

TEST(KeyedOpenFiles, ANinthFileIsRefusedWithAReport) {
  auto out = withfiles(8, [] {
    makerecfile(Files[8], "F9.DAT", 8);
    // Reached only if makerecfile returns; the expected stop unwinds past it.
    ADD_FAILURE() << "no stop";
  });
  EXPECT_EQ(out.code, 4);
  EXPECT_EQ(out.out,
            "\n** Kavlo I/O Error 4   Too many open files\nFile F9.DAT\n Record 0\n Program "
            "terminated.\n");
  EXPECT_EQ(host::stats().count(host::Op::Create), 8u);  // F9.DAT was never made
  // The stop still runs the exit chain, which closes the eight files already open.
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(host::is_open(Files[i].file)) << i;
}

// ---------------------------------------------------------------- the report

struct ReportCase {
  const char* what;
  // Gets TAVOWRK.DAT newly made with records of 8 bytes, and must end in an I/O error. A plain
  // function pointer, so the lambdas cannot capture.
  void (*body)(RecordFile& data);
  int code;
  const char* out;
};

const ReportCase kReports[] = {
    {"disk full writing record 7",
     [](RecordFile& data) {
       // The seven writes succeed before the fault is set, so it strikes the rewriting of record
       // 7, the number the report must show.
       for (RecordNo n = 1; n <= 7; ++n) putrec(data, n, "12345678");
       host::inject({host::Op::Write, "TAVOWRK.DAT", 1, 0, 3});
       putrec(data, 7, "12345678");
     },
     101,
     "\n** Kavlo I/O Error 101   Disk full\nFile TAVOWRK.DAT\n Record 7\n Program terminated.\n"},
    {"read past the end",
     [](RecordFile& data) {
       // The header fills the place of record 0, so the file ends at byte 4 * 8 = 32, while record
       // 9 would start at 72.
       for (RecordNo n = 1; n <= 3; ++n) putrec(data, n, "12345678");
       unsigned char buffer[8];
       getrec(data, 9, buffer);
     },
     100,
     "\n** Kavlo I/O Error 100   Read past end of file\nFile TAVOWRK.DAT\n Record 9\n Program "
     "terminated.\n"},
    {"a code without text leaves the line open",
     [](RecordFile& data) {
       // The injected code 15 must come through unchanged, both in the report and as the exit
       // code.
       host::inject({host::Op::Close, "TAVOWRK.DAT", 1, 15, -1});
       closerecfile(data);
     },
     15, "\n** Kavlo I/O Error 15   File TAVOWRK.DAT\n Record 0\n Program terminated.\n"},
    {"text pending on the line",
     [](RecordFile& data) {
       host::con_write("partial");
       unsigned char buffer[8];
       // A new file holds just its 8-byte header, so record 1 would start exactly at the end.
       getrec(data, 1, buffer);
     },
     100,
     "partial\n** Kavlo I/O Error 100   Read past end of file\nFile TAVOWRK.DAT\n Record 1\n "
     "Program terminated.\n"},
};

TEST(KeyedIoAbort, ReportAndExitCode) {
  for (const ReportCase& c : kReports) {
    SCOPED_TRACE(c.what);
    tavo::testing::TempDir dir;
    // Static, because the open file table keeps their addresses and the handles are examined after
    // the stop has unwound the run's body.
    static RecordFile data, other;
    auto out = run_hosted([&] {
      keyedinit();
      config(86, 12, 26, 28, 6);
      makerecfile(other, "OTHER.DAT", 8);
      RecordNo n = 0;
      addrec(other, n, "abcdefgh");
      delrec(other, n);  // changes the header in memory only
      makerecfile(data, "TAVOWRK.DAT", 8);
      c.body(data);
      ADD_FAILURE() << "ioabort returned";
    });
    // Keeps a fault that did not strike from reaching the next case.
    host::clear_faults();
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.out, c.out);
    // Every file of the unit was closed plainly: the other file keeps its first header.
    EXPECT_FALSE(host::is_open(other.file));
    EXPECT_EQ(tavo::testing::read_file(dir.path + "/OTHER.DAT").substr(0, 2), "\xFF\xFF");
    // Closing at exit must also empty the table, or it would still point at files that are no
    // longer open.
    for (RecordFile* entry : Keyed.OpenFiles) EXPECT_EQ(entry, nullptr);
  }
}

TEST(KeyedIoAbort, ReturnsWhenThereIsNoError) {
  auto out = run_hosted([] {
    keyedinit();
    RecordFile file;
    // ioabort goes by this field, not by the state of the file: the handle here was never opened,
    // and with code 0 the call still returns.
    Keyed.IOErrorCode = 0;
    ioabort(file, 3);
    host::con_write("went on");
  });
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.out, "went on");
}

}  // namespace
}  // namespace tavo::keyed
