// Result codes of file operations in the DOS numbering: the errno table, real failures
// on the host file system, and the failures that tests inject by operation and name.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "host/posix/posix.h"  // the errno table
#include "host/testhooks.h"
#include "tests/support/hostrun.h"

namespace tavo::host {
namespace {

using testing::read_file;
using testing::run_hosted;
using testing::write_file;

// Fixture for the tests below. The member dir_ is built before SetUp runs, so the temporary
// directory is there when the relative names are made. The link "loop" points at itself, so
// resolving it can never end, which gives a real ELOOP. TearDown also runs after a failed ASSERT,
// so a fault injected by one test cannot reach the next.
class ResultCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file("file", "x");
    std::filesystem::create_directory("dir");
    std::filesystem::create_symlink("loop", "loop");
  }
  void TearDown() override { clear_faults(); }
  testing::TempDir dir_;
};

// The File is local to the call: only the result code gets out, which lets a table case be a
// single expression.
Result open_code(std::string_view name) {
  File f;
  return open_read(f, name);
}

Result create_code(std::string_view name) {
  File f;
  return create(f, name);
}

TEST_F(ResultCodes, ErrnoTableFollowsTheDosNumbering) {
  struct Case {
    int err;
    Op op;
    Result want;
  };
  // The operation matters as much as the errno. EIO, for example, is 5 on open, 100 on read, 101
  // on write and 6 on seek, while ENOSPC is 101 for a write or a close but 5 for a create.
  const Case cases[] = {
      {ENOTDIR, Op::Open, 3},
      {ENAMETOOLONG, Op::Create, 3},
      {ELOOP, Op::Open, 3},
      {EMFILE, Op::Open, 4},
      {ENFILE, Op::Create, 4},
      {EACCES, Op::Open, 5},
      {EPERM, Op::Delete, 5},
      {EROFS, Op::Create, 5},
      {EISDIR, Op::Write, 5},
      {ETXTBSY, Op::Create, 5},
      {EEXIST, Op::Rename, 5},
      {EBADF, Op::Read, 6},
      {ENOSPC, Op::Write, 101},
      {EDQUOT, Op::Write, 101},
      {EFBIG, Op::Write, 101},
      {ENOSPC, Op::Close, 101},  // a deferred write failing at close
      {ENOSPC, Op::Create, 5},
      {EFBIG, Op::Read, 100},  // not a write
      {EIO, Op::Open, 5},
      {EIO, Op::Create, 5},
      {EIO, Op::Read, 100},
      {EIO, Op::Write, 101},
      {EIO, Op::Seek, 6},
      {EIO, Op::Close, 6},
      {EIO, Op::Delete, 5},
      // A rename failing for a reason the table has no code for is 6.
      {EXDEV, Op::Rename, 6},
      {EIO, Op::Rename, 6},
      {EISDIR, Op::Rename, 5},
      {ENOTDIR, Op::Rename, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(errno_result(c.err, c.op), c.want) << "errno " << c.err << " op " << int(c.op);
}

TEST_F(ResultCodes, RealFailuresOfOpenCreateEraseAndRename) {
  // These cases share one directory and run in order, so a case must not change what a later one
  // relies on. "DIR" has to find the existing "dir" whatever its case; taken as a new name, the
  // create would succeed instead of giving 5.
  const std::pair<const char*, std::function<Result()>> cases[] = {
      {"open a missing file", [] { return open_code("missing.p22"); }},
      {"open in a missing directory", [] { return open_code("nodir/x.p22"); }},
      {"open in a missing directory, DOS spelling", [] { return open_code("nodir\\x.p22"); }},
      {"create in a missing directory", [] { return create_code("nodir/x.p22"); }},
      {"open below a file", [] { return open_code("file/x"); }},
      {"create below a file", [] { return create_code("file/x"); }},
      {"open a name too long", [] { return open_code(std::string(300, 'n')); }},
      {"open a link loop", [] { return open_code("loop"); }},
      {"open a directory", [] { return open_code("dir"); }},
      {"create over a directory", [] { return create_code("DIR"); }},
      {"erase a missing file", [] { return erase("missing"); }},
      {"erase in a missing directory", [] { return erase("nodir/x"); }},
      {"erase a directory", [] { return erase("dir"); }},
      {"rename a missing file", [] { return rename("missing", "y"); }},
      {"rename into a missing directory", [] { return rename("file", "nodir/y"); }},
  };
  // Matched to the cases by position, so a case added above needs its code at the same index here.
  // Index 8, for example, is "open a directory" and wants 5.
  const Result want[] = {2, 3, 3, 3, 3, 3, 3, 3, 5, 5, 2, 3, 5, 2, 3};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].second(), want[i]) << cases[i].first;
    // The code is both returned and kept for ioresult. Reading it resets it to 0, so each case
    // starts without a leftover from the one before.
    EXPECT_EQ(ioresult(), want[i]) << cases[i].first;
    EXPECT_EQ(ioresult(), 0) << "reading the result clears it";
  }
  EXPECT_EQ(read_file("file"), "x");
}

TEST_F(ResultCodes, DiskFullAndNoHandleLeftAreRealToo) {
  {
    // The size limit is confined to this block, so it does not carry over into the handle check
    // below.
    testing::FileSizeLimit no_room(0);
    File full;
    std::size_t done = 0;
    ASSERT_EQ(create(full, "full"), 0);
    EXPECT_EQ(write(full, "abc", 3, done), 0);  // buffered
    EXPECT_EQ(close(full), 101);                // written back at close
    // The failed close has still released the File, which is why the same variable can be created
    // again next.
    EXPECT_FALSE(is_open(full));
    ASSERT_EQ(create(full, "full"), 0);
    std::string block(1 << 20, 'b');
    EXPECT_EQ(write(full, block.data(), block.size(), done), 101);  // straight through
    close(full);
  }

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup returns the lowest free descriptor number, so every number below it is in use. With 0 to 2
  // open, next is 3, and a soft limit of 3 allows only 0 to 2: the next open must fail with
  // EMFILE.
  int next = ::dup(0);
  ::close(next);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(next);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // The code is kept and checked only after the limit is restored, so that reporting a failure
  // does not itself run short of descriptors.
  Result code = open_code("file");
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(code, 4);
}

TEST_F(ResultCodes, WrongUseOfAHandle) {
  File f;
  std::size_t done = 0;
  char byte = 0;
  std::uint32_t stamp = 0;
  EXPECT_EQ(read(f, &byte, 1, done), 103);
  EXPECT_EQ(write(f, &byte, 1, done), 103);
  EXPECT_EQ(seek(f, 0), 103);
  EXPECT_EQ(close(f), 103);
  EXPECT_EQ(filetime(f, stamp), 103);
  EXPECT_EQ(preallocate(f, 100), 103);
  // Drops the 103 left by the calls above; otherwise the next check could not show that filepos
  // set it.
  ioresult();
  EXPECT_EQ(filepos(f), 0);
  EXPECT_EQ(ioresult(), 103);  // a query of a closed file leaves 103 for checkio
  EXPECT_TRUE(eof(f));
  EXPECT_EQ(ioresult(), 103);

  ASSERT_EQ(open_read(f, "file"), 0);
  EXPECT_EQ(write(f, "y", 1, done), 5);  // opened for reading only
  // This 6 is deliberately left unread, so that the check after filesize can find it still
  // pending.
  EXPECT_EQ(seek(f, -1), 6);
  EXPECT_EQ(filesize(f), 1);
  EXPECT_EQ(ioresult(), 6);  // a query of an open file leaves the result alone
  EXPECT_EQ(close(f), 0);
}

// Runs fn inside one program run and returns the codes it collected.
std::string codes_of(const std::function<void(std::string&)>& fn) {
  std::string codes;
  run_hosted([&] { fn(codes); });
  return codes;
}

// Appends "result/count ", so a result of 101 with 2 bytes moved becomes "101/2 ". Callers with no
// byte count pass 0, and some put a position, a flag or a counter in the result place.
void note(std::string& codes, Result r, std::size_t done) {
  codes += std::to_string(r) + "/" + std::to_string(done) + " ";
}

TEST_F(ResultCodes, InjectedFaultsHitTheNthMatchingOperation) {
  write_file("lib.p22", "0123456789");
  // The second open of a name containing "lib" fails with 4, once: the third succeeds. The read
  // fault has its last field set to true, so it persists from the second read on and both later
  // reads give 100.
  inject({Op::Open, "lib", 2, 4});
  inject({Op::Read, "lib", 2, 100, -1, true});
  EXPECT_EQ(codes_of([](std::string& codes) {
              File a, b, c;
              note(codes, open_read(a, "lib.p22"), 0);
              note(codes, open_read(b, "file"), 0);  // another name: not counted
              note(codes, open_read(c, "lib.p22"), 0);
              note(codes, open_read(c, "lib.p22"), 0);
              char buf[4];
              std::size_t done = 0;
              for (int i = 0; i < 3; ++i) {
                // The result is taken before note is called: argument evaluation order is
                // unspecified, so a read nested in the call could have done evaluated before it
                // was set.
                Result r = read(a, buf, 2, done);
                note(codes, r, done);
              }
              // The position is 2: the first read moved two bytes and the failed ones none.
              note(codes, filepos(a), 0);
            }),
            "0/0 0/0 4/0 0/0 0/2 100/0 100/0 2/0 ");
  // Counting starts again with the next run.
  EXPECT_EQ(codes_of([](std::string& codes) {
              File a, c;
              note(codes, open_read(a, "lib.p22"), 0);
              note(codes, open_read(c, "lib.p22"), 0);
              // The count is 2, so the open that was made to fail is counted too, and the four
              // opens of the previous run are not.
              note(codes, static_cast<Result>(stats().count(Op::Open)), 0);
            }),
            "0/0 4/0 2/0 ");
}

TEST_F(ResultCodes, InjectedShortTransfersMoveWhatTheySay) {
  write_file("lib.p22", "0123456789");
  // The last field is the number of bytes to move. With code 0 the call succeeds but falls short,
  // 3 of 6 bytes; with 101 it moves 2 and then fails. The file therefore holds "abc" followed by
  // "gh".
  inject({Op::Write, "new", 1, 0, 3});
  inject({Op::Write, "new", 2, 101, 2});
  inject({Op::Read, "lib", 1, 0, 1});
  EXPECT_EQ(codes_of([](std::string& codes) {
              File in, out;
              std::size_t done = 0;
              char buf[8];
              open_read(in, "lib.p22");
              create(out, "new.p22");
              Result r = write(out, "abcdef", 6, done);
              note(codes, r, done);
              r = write(out, "ghij", 4, done);
              note(codes, r, done);
              r = read(in, buf, 4, done);
              note(codes, r, done);
              // The read fault was for the first read only, so this one gets all 4 bytes.
              r = read(in, buf, 4, done);
              note(codes, r, done);
              note(codes, close(out), 0);
            }),
            "0/3 101/2 0/1 0/4 0/0 ");
  EXPECT_EQ(read_file("new.p22"), "abcgh");
}

TEST_F(ResultCodes, InjectedFailuresOfTheOtherOperations) {
  write_file("d.bin", "keep");
  // Injected codes come back unchanged, even 25, which the errno table test never expects. The
  // rename fault is matched by the old name, since the new one is "e.bin".
  inject({Op::Create, "c.bin", 1, 5});
  inject({Op::Seek, "s.bin", 1, 25});
  inject({Op::Close, "s.bin", 1, 5});
  inject({Op::Delete, "d.bin", 1, 5});
  inject({Op::Rename, "d.bin", 1, 5});
  EXPECT_EQ(codes_of([](std::string& codes) {
              File f;
              std::size_t done = 0;
              note(codes, create(f, "c.bin"), 0);
              note(codes, create(f, "s.bin"), 0);
              write(f, "data", 4, done);
              note(codes, seek(f, 0), 0);
              note(codes, close(f), 0);
              note(codes, is_open(f), 0);  // a failed close still closes
              note(codes, erase("d.bin"), 0);
              note(codes, rename("d.bin", "e.bin"), 0);
            }),
            "5/0 0/0 25/0 5/0 0/0 5/0 5/0 ");
  // A failed create, erase or rename leaves the disk as it was, whereas the failed close has still
  // written its data out.
  EXPECT_FALSE(testing::file_exists("c.bin"));
  EXPECT_EQ(read_file("s.bin"), "data");
  EXPECT_EQ(read_file("d.bin"), "keep");
}

}  // namespace
}  // namespace tavo::host
