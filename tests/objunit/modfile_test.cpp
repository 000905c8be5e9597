// Record I/O of object modules against the tests' own encoder: word order, heads and
// whole modules copied byte for byte, where a sequence ends, the short-read and
// short-write stops, and the descriptor-length warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/testhooks.h"
#include "objunit/modfile.h"
#include "tests/support/builder.h"
#include "tests/support/hostrun.h"

namespace tavo::objunit {
namespace {

using testing::zk;
using testing::ZkModule;

// Files registered with openfile must outlive the stop that ends a run.
ByteFile In, Out;

class ModFile : public ::testing::Test {
 protected:
  // Injected faults are host state outside the fixture, so they are cleared here to keep one
  // test's fault from hitting the next test's transfers.
  void TearDown() override { host::clear_faults(); }
  testing::TempDir dir;
};

// Runs body with In open on a file holding bytes (and Out created when asked).
testing::Outcome with_file(const std::string& bytes, const std::function<void()>& body,
                           bool create_out = false, const std::string& input = "") {
  testing::write_file("in.lib", bytes);
  testing::HostOptions opt;
  opt.input = input;
  return testing::run_hosted(
      [&] {
        // The units are set up before any file is opened. When body stops with an error, the
        // closing calls below are skipped and the run's own ending closes what is open, as the
        // "File closed" text in the error 100 test shows.
        keyunit_init();
        tavounit_init();
        openfile(In, "in.lib", false);
        if (create_out) openfile(Out, "out.lib", true);
        body();
        // Closing writes out what is still buffered, so out.lib is compared after with_file has
        // returned.
        if (create_out) closefile(Out);
        closefile(In);
      },
      opt);
}

// n must not be negative, because it is cast to an unsigned size. Zero is a normal case, for a
// descriptor with nothing after its head or an empty list. The count actually read is the count
// written, and each transfer is checked before the next begins.
void copyblock(std::int64_t n) {
  std::string buf(static_cast<std::size_t>(n), '\0');
  std::size_t done = 0;
  host::read(In, buf.data(), buf.size(), done);
  checkio(In);
  host::write(Out, buf.data(), done, done);
  checkio(Out);
}

// Returns the word after copying it, so a caller can use a count from the file directly as a loop
// bound or block size.
std::uint16_t copyword() {
  std::uint16_t w = 0;
  readint(In, w);
  writeint(Out, w);
  return w;
}

// The library walk's copy: heads and counts through the record routines, the rest in
// blocks; a sum module is its head alone.
void copylibrary() {
  ModuleHead head;
  for (inhead(In, head); head.descLength != EndMark; inhead(In, head)) {
    writehead(Out, head);
    if (head.kind == 0) continue;
    // The length word covers the head too, so only the excess is left to copy: 30 bytes of rest
    // give 74 - 44 = 30.
    copyblock(head.descLength - HeadBytes);
    // Every page but the last is full: pages(3, 512, 17) gives 2 * 512 + 17 = 1041 bytes. The
    // 64-bit factor matters because the product of two large words would overflow an int.
    copyblock((std::int64_t{head.pageCount} - 1) * head.pageLength + head.lastPageLength);
    // Each external entry is a name followed by two lists, each with its own count word and four
    // bytes per item. The names and lists have to be taken in this order, since nothing else marks
    // where an entry ends.
    for (std::uint16_t e = copyword(); e > 0; --e) {
      EntryName name;
      readname(In, name);
      writename(Out, name);
      copyblock(4 * std::int64_t{copyword()});
      copyblock(4 * std::int64_t{copyword()});
    }
    copyblock(8 * std::int64_t{copyword()});
  }
  // inhead consumes the word that ends the sequence and the loop leaves before writing it, so the
  // copy needs its own end word to match the source.
  writeint(Out, EndMark);
}

TEST_F(ModFile, WordsAreBigEndianOnFile) {
  std::vector<std::uint16_t> got(2);
  auto r = with_file(
      "\x80\x01\x7f\xfe",
      [&] {
        readint(In, got[0]);
        readint(In, got[1]);
        for (std::uint16_t w : {0x1234, 0x00FF, 0xFF00}) writeint(Out, w);
      },
      true);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(got, (std::vector<std::uint16_t>{0x8001, 0x7FFE}));
  // The explicit length keeps the zero byte in the expected text; without it the string would end
  // after two bytes.
  EXPECT_EQ(testing::read_file("out.lib"), std::string("\x12\x34\x00\xFF\xFF\x00", 6));
}

TEST_F(ModFile, HeadReadAndWrittenAgainIsByteIdentical) {
  ZkModule full = zk(3, "FULLNAME12AB")
                      .stamp(0x1949, 0x0385)
                      .release(0x0305)
                      .carry({0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666}, {0xA0A1, 0xB0B1})
                      .rest("rest")
                      .pages(0x0102, 0x0304, 0x0506);
  ZkModule sum = testing::zk_sum().pages(0x0A0B, 0x0C0D, 0x0E0F);
  // The top bit of this kind word must survive the round trip, and a name starting with '#' must
  // not shorten the head.
  ZkModule strange = zk(0x8007, "#");
  for (const ZkModule& m : {full, sum, strange}) {
    SCOPED_TRACE(m.kind);
    std::string head = testing::zk_head(m);
    ModuleHead h;
    std::int64_t after = 0;
    // The extra bytes show that reading stops at the head's own end. They must not reach the copy
    // either.
    auto r = with_file(
        head + "tail",
        [&] {
          inhead(In, h);
          after = host::filepos(In);
          writehead(Out, h);
        },
        true);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(head.size(), m.kind == 0 ? 10u : 44u);
    EXPECT_EQ(after, static_cast<std::int64_t>(head.size()));
    EXPECT_EQ(testing::read_file("out.lib"), head);
    EXPECT_EQ(h.kind, m.kind);
  }
}

// Positions count words from 0: five leading words, six for the name, then the carried words at 11
// to 16, the stamp and version at 17 to 19 and the trailer at 20 and 21. Carried and trailer words
// hold their own position as value, so a shifted field shows at once.
TEST_F(ModFile, HeadFieldsLandInTheirWordPositions) {
  ZkModule m = zk(6, "DATA1")
                   .stamp(0x1949, 0x0385)
                   .release(0x0C22)
                   .carry({11, 12, 13, 14, 15, 16}, {20, 21})
                   .pages(1, 2, 3);
  ModuleHead h;
  with_file(testing::zk_head(m), [&] { inhead(In, h); });
  EXPECT_EQ(h.descLength, 44);
  EXPECT_EQ(h.pageCount, 1);
  EXPECT_EQ(h.pageLength, 2);
  EXPECT_EQ(h.lastPageLength, 3);
  EXPECT_EQ(std::string(h.name.begin(), h.name.end()), "DATA1#      ");
  for (std::uint16_t pos = 11; pos <= 16; ++pos) EXPECT_EQ(headword(h, pos), pos);
  EXPECT_EQ(h.sourceDate, 0x1949);
  EXPECT_EQ(h.sourceTime, 0x0385);
  EXPECT_EQ(h.version, 0x0C22);
  EXPECT_EQ(headword(h, 20), 20);
  EXPECT_EQ(headword(h, 21), 21);
}

TEST_F(ModFile, WholeLibraryCopiedWordByWordAndBlockByBlockIsIdentical) {
  std::string lib = testing::zk_file({
      zk(1, "MAIN")
          .stamp(0x1949, 0)
          .rest(std::string(30, 'd'))
          .pages(3, 512, 17)
          .external("PUTS", 3, 2)
          .external("EXIT", 0, 0)
          .external("LONGEXTNAME1", 1, 40)
          .links(5),
      testing::zk_sum(),
      zk(2, "P").pages(1, 0, 1),
      zk(7, "LINKS").links(9000),
  });
  ASSERT_EQ(testing::zk_walk(lib).modules.size(), 4u);
  // The parts are the head, an external count of 0, the link count and 9000 links of 8 bytes. That
  // last block is longer than a 16-bit length could express.
  ASSERT_EQ(testing::zk_walk(lib).modules[3].end - testing::zk_walk(lib).modules[3].begin,
            44u + 2 + 2 + 72000);
  host::Stats seen;
  auto r = with_file(
      lib,
      [&] {
        // Counting starts after the files are open and is captured before they are closed, so the
        // write made on closing stays out of the figures.
        host::reset_stats();
        copylibrary();
        seen = host::stats();
      },
      true);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(testing::read_file("out.lib"), lib);
  // Dozens of words and names, yet the file is read by one buffer fill (a read and the
  // one that finds the end) and the copy is written only when it is closed.
  EXPECT_GT(seen.count(host::Op::Read), 30u);
  EXPECT_LE(seen.sys_reads, 2u);
  EXPECT_EQ(seen.sys_writes, 0u);
}

TEST_F(ModFile, SequenceEndsAtThePhysicalEndAndAtEndWords) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ends;
  };
  // Dropping the first word lets the cases differ in their length word alone. Zero and words with
  // the top bit set end the sequence even with a full head behind them, while 1 does not, although
  // it is shorter than any head.
  std::string rest = testing::zk_head(zk(1, "X")).substr(2);
  const Case cases[] = {
      {"empty file", "", true},
      {"word 0", std::string(2, '\0') + rest, true},
      {"word 0x8000", testing::zk_word(0x8000) + rest, true},
      {"word 0xFFFF", testing::zk_word(0xFFFF) + rest, true},
      {"word 1", testing::zk_word(1) + rest, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleHead h;
    // A value no case stores in the file, so a change to it would show that a head was decoded.
    h.kind = 9;
    std::int64_t after = -1;
    auto r = with_file(c.bytes, [&] {
      inhead(In, h);
      after = host::filepos(In);
    });
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(h.descLength == EndMark, c.ends);
    if (c.ends) {
      EXPECT_EQ(h.kind, 9);  // only descLength is set at the end
      // The end word itself is consumed, but nothing behind it; an empty file leaves the position
      // at 0.
      EXPECT_EQ(after, c.bytes.empty() ? 0 : 2);
    }
  }
}

TEST_F(ModFile, FileEndingInsideAWordOrNameStopsWithError100) {
  std::string head = testing::zk_head(zk(1, "CUT"));
  // The cuts fall after half of the first word, inside the fourth word, five characters into the
  // name and one byte before the end of the head. Unlike an empty file, a single byte is an error
  // and not a quiet end.
  const std::string cuts[] = {"\x01", head.substr(0, 7), head.substr(0, 15), head.substr(0, 43)};
  for (const std::string& bytes : cuts) {
    SCOPED_TRACE(bytes.size());
    auto r = with_file(bytes, [] {
      ModuleHead h;
      inhead(In, h);
      host::con_write("not reached");
    });
    EXPECT_EQ(r.code, 100);
    std::string before =
        "!  error  in tavounit. \n*** Runtime error ( 100): Read past end of "
        "file,  called from 0203:";
    EXPECT_EQ(r.out.substr(0, before.size()), before);
    // The address printed after the segment is not compared; the check resumes at the next line
    // break.
    EXPECT_EQ(r.out.substr(r.out.find('\n', before.size())),
              "\n  File closed: in.lib\n Program terminated.\n");
  }
}

TEST_F(ModFile, ShortWritesStopWith101AndFailedTransfersReport) {
  struct Case {
    const char* what;
    host::Fault fault;
    std::function<void()> body;
    int code;
    std::string text;
  };
  EntryName name{};
  // A transfer that reports no error but moves too few bytes, 1 of 2 or 11 of 12, stops with
  // runtime error 101. One that reports a code stops with that code and names the file.
  const Case cases[] = {
      {"writeint",
       {host::Op::Write, "out.lib", 1, 0, 1},
       [] { writeint(Out, 7); },
       101,
       "*** Runtime error ( 101): Disk full,  called from 0203:"},
      {"writename",
       {host::Op::Write, "out.lib", 1, 0, 11},
       [&] { writename(Out, name); },
       101,
       "*** Runtime error ( 101): Disk full,  called from 0203:"},
      {"readint",
       {host::Op::Read, "in.lib", 1, 6},
       [] {
         std::uint16_t w;
         readint(In, w);
       },
       6,
       "\n**  File I/O Error 6   Invalid file handle\n File in.lib\n Program terminated.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the previous case's fault, so each run meets just the one injected below.
    host::clear_faults();
    host::inject(c.fault);
    auto r = with_file("\x01\x02", c.body, true);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
  }
}

TEST_F(ModFile, DescriptorAbove32000WarnsAndGoesOnWithoutATerminal) {
  ZkModule prior = zk(1, "PRIOR");
  // The limit itself is quiet and 32001 is the first length to warn. 32767 is the largest word
  // that still counts as a length, since the next one, 0x8000, ends the sequence.
  ZkModule at_limit = zk(2, "QUIET").descword(32000);
  ZkModule above = zk(3, "LOUDNAME1234").descword(32001);
  ZkModule sum = testing::zk_sum().descword(32767);
  std::string bytes = testing::zk_head(prior) + testing::zk_head(at_limit) +
                      testing::zk_head(above) + testing::zk_head(prior) + testing::zk_head(sum);
  std::vector<std::uint16_t> lengths;
  auto r = with_file(bytes, [&] {
    // One head serves the whole loop, because the sum module's warning relies on the name left in
    // it by the module before.
    ModuleHead h;
    for (inhead(In, h); h.descLength != EndMark; inhead(In, h)) lengths.push_back(h.descLength);
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(lengths, (std::vector<std::uint16_t>{44, 32000, 32001, 44, 32767}));
  // The sum module has no name: the warning shows the one the head held before.
  EXPECT_EQ(r.out,
            "!  descriptor length : 32001   LOUDNAME1234\npress any to continue \n"
            "!  descriptor length : 32767   PRIOR\npress any to continue \n");
}

// Without a terminal nobody can answer: the prompt stands alone and nothing is read.
TEST_F(ModFile, TheWarningReadsNoKeyFromInputThatIsNoTerminal) {
  ZkModule big = zk(1, "BIG").descword(32001);
  std::string bytes = testing::zk_head(big) + testing::zk_head(big);
  std::string input = "xy";
  auto r = with_file(
      bytes,
      [] {
        ModuleHead h;
        inhead(In, h);
        // Reading a key after the warning yields a zero character even though input is waiting,
        // and the brackets make that character visible in the output.
        host::con_write("[" + std::string(1, readkey()) + "]");
      },
      false, input);
  EXPECT_EQ(r.out, "!  descriptor length : 32001   BIG\npress any to continue \n[" +
                       std::string(1, '\0') + "]");
}

}  // namespace
}  // namespace tavo::objunit
