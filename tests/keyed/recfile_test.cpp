// Tests of record files: the bytes on disk after each free-list step, the cost of each
// operation in host calls, the reports of failed transfers, and the limits of numbers.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/resource.h>
#include <string>
#include <vector>

#include "host/testhooks.h"
#include "keyed/keyed.h"
#include "tests/support/hostrun.h"

namespace tavo::keyed {
namespace {

using tavo::testing::Outcome;
using tavo::testing::read_file;

// The refusal test below shows 7 being refused while 8 is accepted. At this length a record is
// short enough to write out in full in the tables.
constexpr std::uint16_t kLength = 8;

// "FF FF 00 ..." for the bytes of one record.
std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes)
    out += std::string(out.empty() ? "" : " ") + digits[c >> 4] + digits[c & 15];
  return out;
}

// True when actual matches expected, in which ".." stands for a byte that is not significant.
bool matches(const std::string& expected, const std::string& actual) {
  // A ".." takes as many characters as the two digits it stands for, so equal lengths mean equal
  // byte counts. hex never yields a dot, so a dot in the pattern cannot be mistaken for data.
  if (expected.size() != actual.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (expected[i] != '.' && expected[i] != actual[i]) return false;
  return true;
}

// Splits a file into records of kLength bytes. A file that ends inside a record gives a shorter
// last string, which matches then rejects by its length.
std::vector<std::string> records(const std::string& path) {
  std::string bytes = read_file(path);
  std::vector<std::string> out;
  for (std::size_t at = 0; at < bytes.size(); at += kLength)
    out.push_back(hex(bytes.substr(at, kLength)));
  return out;
}

// gtest builds a new fixture for each test, so each has its own directory, while the handle is
// static and shared. Within one test, run may be called repeatedly; each call makes T.DAT again
// through the same handle.
class RecFile : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves a test early, so an injected fault cannot hit the next test.
  void TearDown() override { host::clear_faults(); }

  // One run: config, T.DAT made with records of 8 bytes, then body. Files still open at
  // the end are closed plainly by the exit work, so the disk shows what was written.
  Outcome run(const std::function<void(RecordFile&)>& body) {
    return tavo::testing::run_hosted([&] {
      keyedinit();
      config(86, 12, 26, 28, 6);
      makerecfile(data, "T.DAT", kLength);
      body(data);
    });
  }

  std::vector<std::string> disk() const { return records(dir.path + "/T.DAT"); }

  tavo::testing::TempDir dir;
  static inline RecordFile data;
};

// ---------------------------------------------------------------- free list on disk

void addthree(RecordFile& f, std::vector<RecordNo>& got) {
  // Each literal has exactly kLength characters. addrec gets a bare pointer with no length, so a
  // shorter one would be read past its end.
  for (const char* bytes : {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC"}) {
    RecordNo n = 0;
    addrec(f, n, bytes);
    got.push_back(n);
  }
}

// Leaves the chain 3, 2, end: the head is 3, record 3 begins with 02 00 and record 2 with FF FF.
// Deletion puts a record at the front of the list.
void delete2and3(RecordFile& f, std::vector<RecordNo>& got) {
  addthree(f, got);
  delrec(f, 2);
  delrec(f, 3);
}

struct FreeListCase {
  const char* what;
  void (*body)(RecordFile&, std::vector<RecordNo>&);
  std::vector<RecordNo> numbers;  // what the addrec calls returned
  // filelen counts the header as record 0, while used leaves out both the header and the free
  // records. Three added and two deleted give 4 and 4 - 1 - 2 = 1.
  std::uint16_t filelen, used;
  RecordNo freeHead;
  std::vector<std::string> disk;
};

// The header as made: FF FF in the first word is NoRecord, an empty free list, and the free count
// after it is 0.
const std::string kMade = "FF FF 00 00 00 00 00 00";
const std::string kA = "41 41 41 41 41 41 41 41";
const std::string kC = "43 43 43 43 43 43 43 43";

// In the rows without closerecfile, record 0 still reads as it was made although the list has
// changed. The head and count live in the handle until the close writes them, whereas the links in
// deleted records go to disk at once.
const FreeListCase kFreeList[] = {
    {"made", [](RecordFile&, std::vector<RecordNo>&) {}, {}, 1, 0, NoRecord, {kMade}},
    {"three added",
     addthree,
     {1, 2, 3},
     4,
     3,
     NoRecord,
     {kMade, kA, "42 42 42 42 42 42 42 42", kC}},
    {"2 deleted",
     [](RecordFile& f, std::vector<RecordNo>& got) {
       addthree(f, got);
       delrec(f, 2);
     },
     {1, 2, 3},
     4,
     2,
     2,
     {kMade, kA, "FF FF .. .. .. .. .. ..", kC}},
    {"2 then 3 deleted",
     delete2and3,
     {1, 2, 3},
     4,
     1,
     3,
     {kMade, kA, "FF FF .. .. .. .. .. ..", "02 00 .. .. .. .. .. .."}},
    {"last freed is reused first",
     [](RecordFile& f, std::vector<RecordNo>& got) {
       // The list is 3, then 2, so D lands in record 3 and E in record 2. The list is then empty,
       // and F extends the file as record 4.
       delete2and3(f, got);
       for (const char* bytes : {"DDDDDDDD", "EEEEEEEE", "FFFFFFFF"}) {
         RecordNo n = 0;
         addrec(f, n, bytes);
         got.push_back(n);
       }
     },
     {1, 2, 3, 3, 2, 4},
     5,
     4,
     NoRecord,
     {kMade, kA, "45 45 45 45 45 45 45 45", "44 44 44 44 44 44 44 44", "46 46 46 46 46 46 46 46"}},
    {"closed",
     [](RecordFile& f, std::vector<RecordNo>& got) {
       // The header then holds head 3 (03 00) and free count 2 (02 00).
       delete2and3(f, got);
       closerecfile(f);
     },
     {1, 2, 3},
     4,
     1,
     3,
     {"03 00 02 00 00 00 00 00", kA, "FF FF .. .. .. .. .. ..", "02 00 .. .. .. .. .. .."}},
};

TEST_F(RecFile, FreeListStepsOnDisk) {
  for (const FreeListCase& c : kFreeList) {
    SCOPED_TRACE(c.what);
    std::vector<RecordNo> got;
    Outcome out = run([&](RecordFile& f) {
      c.body(f, got);
      // The handle is checked inside the run, before the exit work closes the file; the disk is
      // read after it.
      EXPECT_EQ(filelen(f), c.filelen);
      EXPECT_EQ(usedrecs(f), c.used);
      EXPECT_EQ(f.FreeHead, c.freeHead);
    });
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(got, c.numbers);
    std::vector<std::string> on = disk();
    // Must be an ASSERT: the loop below indexes both lists with the same number.
    ASSERT_EQ(on.size(), c.disk.size());
    for (std::size_t r = 0; r < on.size(); ++r)
      EXPECT_TRUE(matches(c.disk[r], on[r])) << "record " << r << ": " << on[r];
  }
}

// ---------------------------------------------------------------- cost in host calls

struct CostCase {
  // The counts cover op alone, on a file that already holds records 1 and 2.
  const char* what;
  void (*op)(RecordFile&);
  std::uint64_t seeks, reads, writes;
};

const CostCase kCosts[] = {
    {"getrec",
     [](RecordFile& f) {
       unsigned char b[kLength];
       getrec(f, 1, b);
     },
     1, 1, 0},
    {"putrec", [](RecordFile& f) { putrec(f, 3, "PPPPPPPP"); }, 1, 0, 1},
    {"addrec, no free record",
     [](RecordFile& f) {
       RecordNo n;
       addrec(f, n, "NNNNNNNN");
     },
     1, 0, 1},
    {"addrec reusing one",
     [](RecordFile& f) {
       // The delrec is preparation, and its own seek and write are dropped by the reset. What
       // remains is reading the link out of the free record and writing the new data over it: two
       // seeks, one read, one write.
       delrec(f, 1);
       host::reset_stats();
       RecordNo n;
       addrec(f, n, "NNNNNNNN");
     },
     2, 1, 1},
    {"takerec, no free record",
     [](RecordFile& f) {
       // Without a free record, taking a number just advances the length in the handle, hence no
       // host call. The disk grows when the record is written.
       RecordNo n;
       takerec(f, n);
     },
     0, 0, 0},
    {"delrec", [](RecordFile& f) { delrec(f, 2); }, 1, 0, 1},
    {"filelen and usedrecs", [](RecordFile& f) { EXPECT_EQ(filelen(f) + usedrecs(f), 3 + 2); }, 0,
     0, 0},
    {"closerecfile", [](RecordFile& f) { closerecfile(f); }, 1, 0, 1},
};

TEST_F(RecFile, EachTransferIsOnePositioningAndOneRecord) {
  for (const CostCase& c : kCosts) {
    SCOPED_TRACE(c.what);
    host::Stats seen;
    run([&](RecordFile& f) {
      RecordNo n;
      addrec(f, n, "11111111");
      addrec(f, n, "22222222");
      host::reset_stats();
      c.op(f);
      // Copied before body returns, so that the closing at exit is not counted.
      seen = host::stats();
    });
    EXPECT_EQ(seen.count(host::Op::Seek), c.seeks);
    EXPECT_EQ(seen.count(host::Op::Read), c.reads);
    EXPECT_EQ(seen.count(host::Op::Write), c.writes);
  }
}

TEST_F(RecFile, MakingCostsOneCreationAndOneHeaderWrite) {
  host::Stats seen;
  run([&](RecordFile&) { seen = host::stats(); });
  EXPECT_EQ(seen.count(host::Op::Create), 1u);
  EXPECT_EQ(seen.count(host::Op::Seek), 1u);
  EXPECT_EQ(seen.count(host::Op::Write), 1u);
  EXPECT_EQ(seen.count(host::Op::Read), 0u);
}

// The last record number of the longest records lies past 4 GiB: the position must not
// be computed in 16 or 32 bits.
TEST_F(RecFile, PositionsPastFourGigabytes) {
  static RecordFile big;
  Outcome out = tavo::testing::run_hosted([] {
    keyedinit();
    // The usual 86 will not do here: with it a length of 921 is already refused, as a later test
    // shows.
    config(65535, 12, 26, 28, 6);
    makerecfile(big, "BIG.DAT", 65535);
    ASSERT_TRUE(Keyed.LastOpOK);
    std::string record(65535, 'x');
    // Different first and last bytes reveal a transfer that is cut short or shifted, which a
    // uniform record would hide.
    record[0] = 'F';
    record[65534] = 'L';
    // Record 65534 starts at 65534 * 65535 = 4294770690, beyond the range of a signed 32-bit
    // number. The records before it were never written, so this also puts a record far past the
    // end.
    putrec(big, 65534, record.data());
    std::string back(65535, '\0');
    getrec(big, 65534, back.data());
    EXPECT_EQ(back, record);
    closerecfile(big);
  });
  EXPECT_EQ(out.code, 0);
  const std::string path = dir.path + "/BIG.DAT";
  // Records 0 to 65534 make 65535 records of 65535 bytes, 4294836225 in all.
  EXPECT_EQ(std::filesystem::file_size(path), 65535ull * 65535ull);
  std::filesystem::remove(path);
}

// ---------------------------------------------------------------- failures

std::string report(int code, const std::string& text, const std::string& record) {
  // Builds the whole expected output for a run that stops on T.DAT; the file name is fixed, so
  // runs with another name spell out their text.
  return "\n** Kavlo I/O Error " + std::to_string(code) + "   " + text + "\nFile T.DAT\n Record " +
         record + "\n Program terminated.\n";
}

// write picks which call meets the fault: putrec when true, getrec when false.
struct FailCase {
  const char* what;
  host::Fault fault;
  bool write;
  int code;
};

// The code follows the direction of the transfer, not the step that failed: the same seek fault
// gives 100 before a read and 101 before a write. A transfer of 7 of the 8 bytes counts as a
// failure like a refused one.
const FailCase kFailures[] = {
    {"positioning for a read", {host::Op::Seek, "T.DAT", 1, 6, -1}, false, 100},
    {"read refused", {host::Op::Read, "T.DAT", 1, 6, -1}, false, 100},
    {"short read", {host::Op::Read, "T.DAT", 1, 0, kLength - 1}, false, 100},
    {"positioning for a write", {host::Op::Seek, "T.DAT", 1, 6, -1}, true, 101},
    {"write refused", {host::Op::Write, "T.DAT", 1, 5, -1}, true, 101},
    {"short write", {host::Op::Write, "T.DAT", 1, 0, kLength - 1}, true, 101},
};

TEST_F(RecFile, AFailedReadIs100AndAFailedWrite101) {
  for (const FailCase& c : kFailures) {
    SCOPED_TRACE(c.what);
    Outcome out = run([&](RecordFile& f) {
      RecordNo n;
      addrec(f, n, "11111111");
      // Armed after the addrec, so that making the file and adding record 1 succeed and the fault
      // meets the call under test.
      host::inject(c.fault);
      unsigned char b[kLength] = {};
      if (c.write)
        putrec(f, 1, b);
      else
        getrec(f, 1, b);
      // Reached only if the call returned, since a stop ends the run inside it.
      ADD_FAILURE() << "no stop";
    });
    // Cleared in each round, as the next one makes a new T.DAT and must not meet a leftover fault.
    host::clear_faults();
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.out, report(c.code, c.code == 100 ? "Read past end of file" : "Disk full", "1"));
  }
}

TEST_F(RecFile, MissingDirectoryStopsWithPathNotFound) {
  static RecordFile file;
  // Calls run_hosted directly because the fixture's run would first make T.DAT. Here creation
  // itself stops the program, unlike the refused creation further down, which returns with
  // LastOpOK false.
  Outcome out = tavo::testing::run_hosted([] {
    keyedinit();
    config(86, 12, 26, 28, 6);
    makerecfile(file, "NODIR/T.DAT", kLength);
    ADD_FAILURE() << "no stop";
  });
  EXPECT_EQ(out.code, 3);
  EXPECT_EQ(out.out,
            "\n** Kavlo I/O Error 3   Path not found\nFile NODIR/T.DAT\n Record 0\n Program "
            "terminated.\n");
}

// A handle whose creation was refused hands out nothing: record 0 and page 0 mean
// "none", so using one would lose a key or a record without a word.
struct UnopenedCase {
  const char* what;
  // Takes a KeyIndex because the record file operations accept one as well, so a single handle
  // serves both groups of rows.
  void (*op)(KeyIndex&);
};

const UnopenedCase kUnopened[] = {
    {"getrec",
     [](KeyIndex& f) {
       unsigned char b[kLength];
       getrec(f, 1, b);
     }},
    {"putrec", [](KeyIndex& f) { putrec(f, 1, "11111111"); }},
    {"addrec",
     [](KeyIndex& f) {
       RecordNo n = 0;
       addrec(f, n, "11111111");
     }},
    {"delrec", [](KeyIndex& f) { delrec(f, 1); }},
    {"closerecfile", [](KeyIndex& f) { closerecfile(f); }},
    {"addkey",
     [](KeyIndex& f) {
       std::string key = "alpha";
       addkey(f, 1, key);
     }},
    {"findkey",
     [](KeyIndex& f) {
       RecordNo n = 0;
       findkey(f, n, "alpha");
     }},
    {"deletekey",
     [](KeyIndex& f) {
       RecordNo n = 0;
       std::string key = "alpha";
       deletekey(f, n, key);
     }},
    {"nextkey",
     [](KeyIndex& f) {
       RecordNo n = 0;
       std::string key;
       nextkey(f, n, key);
     }},
    {"closeindex", [](KeyIndex& f) { closeindex(f); }},
};

TEST_F(RecFile, AHandleWhoseCreationWasRefusedStopsAtItsFirstUseWith103) {
  static KeyIndex index;
  for (const UnopenedCase& c : kUnopened) {
    SCOPED_TRACE(c.what);
    // Makes the creation of the index fail with error 5. The fault is set again in each round,
    // since each one creates the file anew.
    host::inject({host::Op::Create, "T.DAT", 1, 5, -1});
    Outcome out = tavo::testing::run_hosted([&] {
      keyedinit();
      config(86, 12, 26, 28, 6);
      makeindex(index, "T.DAT", 12, 0);
      EXPECT_FALSE(Keyed.LastOpOK);
      // Place 1 is still the first free one in the table of open files, so the refused handle was
      // not entered there.
      EXPECT_EQ(findopen(nullptr), 1);
      EXPECT_EQ(usedrecs(index), 0);
      EXPECT_EQ(tavo::testing::list_dir(dir.path), std::vector<std::string>{});
      // The two markers bracket the call: the first must appear, proving that makeindex returned
      // and the checks did not stop the run, and the second must not.
      host::con_write("[went on]");
      c.op(index);
      host::con_write("[not stopped]");
    });
    host::clear_faults();
    EXPECT_EQ(out.code, 103);
    // The report names record 0 in each case, even for operations that were asked for record 1.
    EXPECT_EQ(out.out, "[went on]" + report(103, "File not open", "0"));
  }
}

// ---------------------------------------------------------------- refused and out of range

TEST_F(RecFile, RecordLengthsTheBuffersCannotCarryAreRefused) {
  static RecordFile file;
  struct Refused {
    bool configured;
    std::uint16_t length;
  };
  // 7 and 921 fall outside what this configuration accepts. 86 is refused just because config has
  // not run; a later test makes a file of that length after config.
  for (Refused r : {Refused{true, 7}, Refused{true, 921}, Refused{false, 86}}) {
    SCOPED_TRACE(r.length);
    Outcome out = tavo::testing::run_hosted([&] {
      keyedinit();
      if (r.configured) config(86, 12, 26, 28, 6);
      // Set beforehand, so that the false below can only come from makerecfile.
      Keyed.LastOpOK = true;
      makerecfile(file, "R.DAT", r.length);
      EXPECT_FALSE(Keyed.LastOpOK);
      EXPECT_FALSE(host::is_open(file.file));
      EXPECT_EQ(findopen(nullptr), 1);
    });
    EXPECT_EQ(out.code, 0);
    // A refusal is silent and the run goes on to a normal exit; the caller learns of it from
    // LastOpOK alone.
    EXPECT_EQ(out.out, "");
    EXPECT_FALSE(tavo::testing::file_exists(dir.path + "/R.DAT"));
  }
  // The counterpart: run makes a file with length 8, one more than the refused 7, and that is
  // accepted.
  Outcome out = run([](RecordFile& f) { EXPECT_TRUE(Keyed.LastOpOK) << f.RecordLength; });
  EXPECT_EQ(out.code, 0);
}

// The file is made under its whole name; reports show it cut to 79.
TEST_F(RecFile, LongNamesAreShownCutTo79) {
  const std::string name = std::string(76, 'N') + ".DAT";  // 80 characters
  Outcome out = tavo::testing::run_hosted([&] {
    keyedinit();
    config(86, 12, 26, 28, 6);
    makerecfile(data, name, kLength);
    // The handle's name loses its last character and ends in ".DA", while the directory listing
    // below shows the full 80 characters.
    EXPECT_EQ(data.file.name, name.substr(0, 79));
    closerecfile(data);
  });
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(tavo::testing::list_dir(dir.path), std::vector<std::string>{name});
}

struct RangeCase {
  const char* what;
  void (*body)(RecordFile&);
  // Defaults to empty, so a row names it only when its body prints something before the stop.
  const char* before = "";  // output ahead of the report
};

const RangeCase kOutOfRange[] = {
    {"a 65535th record number",
     [](RecordFile& f) {
       // Set by hand to spare some 65000 additions. The first takerec gives 65534; the next number
       // would be 65535, which is NoRecord and cannot name a record.
       f.FileLength = 65534;
       RecordNo n = 0;
       takerec(f, n);
       host::con_writeln("gave " + std::to_string(n));  // the last number there is
       takerec(f, n);
     },
     "gave 65534\n"},
    {"delrec of the header", [](RecordFile& f) { delrec(f, 0); }},
    {"delrec of a number not handed out", [](RecordFile& f) { delrec(f, filelen(f)); }},
    {"a free link of 0",
     [](RecordFile& f) {
       RecordNo n;
       addrec(f, n, "11111111");
       delrec(f, n);
       // Overwrites the link of the deleted record, FF FF, with 0. Following it would make the
       // header the next free record and let a later addrec overwrite it.
       putrec(f, n, std::string(kLength, '\0').data());
       takerec(f, n);
     }},
    {"a free list longer than its count",
     [](RecordFile& f) {
       RecordNo a, b;
       addrec(f, a, "11111111");
       addrec(f, b, "\xff\xff......");  // the end of a list, should the walk reach it
       delrec(f, a);
       // The deleted record 1 now links to record 2, which is still in use, while the free count
       // says 1. Record 2 is inside the file and begins like the end of a list, so a range check
       // on the link would not notice; the count has to.
       putrec(f, a, "\x02\x00......");  // a's link leads on to b
       takerec(f, a);
       takerec(f, a);
     }},
    {"a free link past the file",
     [](RecordFile& f) {
       RecordNo n;
       addrec(f, n, "11111111");
       delrec(f, n);
       // Link 9 in a file whose length is 2, the header and one record.
       putrec(f, n, "\x09\x00......");
       takerec(f, n);
     }},
};

TEST_F(RecFile, NumbersOutOfRangeAreRunTimeError201) {
  for (const RangeCase& c : kOutOfRange) {
    SCOPED_TRACE(c.what);
    Outcome out = run([&](RecordFile& f) {
      c.body(f);
      ADD_FAILURE() << "no stop";
    });
    EXPECT_EQ(out.code, 201);
    // Matching from position 0 also shows that nothing but the expected text came out ahead of the
    // error.
    EXPECT_EQ(out.out.rfind(std::string(c.before) + "Runtime error 201 at 0302:", 0), 0u)
        << out.out;
  }
}

}  // namespace
// The disk refusing a record (here the file-size limit) is reported for that record:
// written one by one at once; gathered when the gathered write goes, which the disk
// refuses in part, so the records are made again one by one to find the one it refused.
TEST_F(RecFile, AWriteTheDiskRefusesIsReportedForItsRecord) {
  for (bool gathered : {false, true}) {
    SCOPED_TRACE(gathered);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Records 0 to 4 end at byte 5 * 86 = 430, and record 5 would end at 516, past 512. The hard
    // limit is kept as it was, so the old soft limit can be put back afterwards.
    rlimit limit{512, old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Outcome out = tavo::testing::run_hosted([&] {
      keyedinit();
      config(86, 12, 26, 28, 6);
      makerecfile(data, "T.DAT", 86);
      if (gathered) gatherwrites(data);
      unsigned char rec[86] = {};
      for (int i = 0; i < 10; ++i) {
        RecordNo n = 0;
        addrec(data, n, rec);
        // One mark for each addrec that returned. Written singly, the fifth stops, leaving four
        // marks; gathered, ten return and the refusal comes at closerecfile.
        host::con_write("+");
      }
      closerecfile(data);
    });
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(out.code, 101);
    EXPECT_EQ(out.out, std::string(gathered ? "++++++++++" : "++++") +
                           "\n** Kavlo I/O Error 101   Disk full\nFile T.DAT\n Record 5\n Program "
                           "terminated.\n");
  }
}

namespace {

// Gathered records: each is positioned and checked as it is put (so a fault still stops
// the run at its own record), and they reach the disk in one write, before a read of one
// of them, and at close.
TEST_F(RecFile, GatheredRecordsAreCheckedEachAndWrittenTogether) {
  host::Stats put, read;
  Outcome out = run([&](RecordFile& f) {
    gatherwrites(f);
    // Leaves out the calls that made the file, so the counts start with the first gathered record.
    host::reset_stats();
    for (const char* bytes : {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC"}) {
      RecordNo n = 0;
      addrec(f, n, bytes);
    }
    put = host::stats();
    unsigned char b[kLength] = {};
    // Record 2 has not reached the disk yet. The gathered records must go out before the read, or
    // it would miss the data just put.
    getrec(f, 2, b);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), kLength), "BBBBBBBB");
    read = host::stats();
    delrec(f, 3);
    // After this the list is 1, 3, end: the header reads 01 00 with count 2, record 1 links to 03
    // 00 and record 3 holds FF FF.
    delrec(f, 1);  // not the next one: record 3 goes on its own
    closerecfile(f);
  });
  EXPECT_EQ(out.code, 0) << out.out;
  EXPECT_EQ(put.count(host::Op::Seek), 3u);
  // Op::Write counts the records put, while sys_writes counts what was really handed to the
  // system, still nothing at this point.
  EXPECT_EQ(put.count(host::Op::Write), 3u);
  EXPECT_EQ(put.sys_writes, 0u);
  EXPECT_EQ(read.sys_writes, 1u);
  std::vector<std::string> on = disk();
  ASSERT_EQ(on.size(), 4u);
  EXPECT_TRUE(matches("01 00 02 00 00 00 00 00", on[0])) << on[0];
  EXPECT_TRUE(matches("03 00 .. .. .. .. .. ..", on[1])) << on[1];
  EXPECT_TRUE(matches("42 42 42 42 42 42 42 42", on[2])) << on[2];
  EXPECT_TRUE(matches("FF FF .. .. .. .. .. ..", on[3])) << on[3];

  Outcome failed = run([&](RecordFile& f) {
    gatherwrites(f);
    // The fault waits for the second write from here on, that is record 2. Just one mark is
    // printed, so the failure shows at the addrec itself and is not put off until the gathered
    // write.
    host::inject({host::Op::Write, "T.DAT", 2, 5, -1});
    for (int i = 0; i < 3; ++i) {
      RecordNo n = 0;
      addrec(f, n, "11111111");
      host::con_write("+");
    }
  });
  host::clear_faults();
  EXPECT_EQ(failed.code, 101);
  EXPECT_EQ(failed.out, "+" + report(101, "Disk full", "2"));
}

}  // namespace
}  // namespace tavo::keyed
