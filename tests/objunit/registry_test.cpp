// The file registry and its reports: the exact bytes of checkio's and errorreport's
// output, the files they close, writehex, and the quiet existence test.
#include <gtest/gtest.h>

#include <string>

#include "host/testhooks.h"
#include "objunit/tavounit.h"
#include "tests/support/hostrun.h"

namespace tavo::objunit {
namespace {

// Runs the registry's calls as the body of a hosted run and compares the captured output and exit
// code with exact strings. Bodies that open files or raise errors call keyunit_init and then
// tavounit_init first. Files a body shares with its test are static, so a lambda without captures
// can use them and they outlive the run. TearDown clears injected faults so that none reaches the
// next test.
class Registry : public ::testing::Test {
 protected:
  void TearDown() override { host::clear_faults(); }
  testing::TempDir dir;
};

TEST_F(Registry, MissingFileReportsCodeTwoAndStops) {
  auto r = testing::run_hosted([] {
    keyunit_init();
    tavounit_init();
    static ByteFile f;
    openfile(f, "nothere.obj", false);
    // openfile must end the run itself: if it returned, this text would show in the output
    // compared below.
    host::con_write("not reached");
  });
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out,
            "\n**  File I/O Error 2   File not found\n File nothere.obj\n Program terminated.\n");
}

TEST_F(Registry, CodeWithoutTextKeepsTheFileOnTheSameLineAndClosesRegisteredFiles) {
  testing::write_file("a.lib", "abc");
  // The first read of b.lib fails with 150, a code for which checkio has no text.
  host::inject({host::Op::Read, "b.lib", 1, 150});
  static ByteFile a, b;
  auto r = testing::run_hosted([] {
    keyunit_init();
    tavounit_init();
    openfile(a, "a.lib", false);
    openfile(b, "b.lib", true);
    char c;
    std::size_t got;
    // The result is dropped on purpose: checkio has to find the failure from the file alone.
    host::read(b, &c, 1, got);
    checkio(b);
  });
  EXPECT_EQ(r.code, 150);
  EXPECT_EQ(r.out, "\n**  File I/O Error 150    File b.lib\n Program terminated.\n");
  EXPECT_FALSE(host::is_open(a));
  EXPECT_FALSE(host::is_open(b));
}

TEST_F(Registry, RuntimeErrorReportListsOpenFilesInSlotOrderOnce) {
  testing::write_file("one", "1");
  testing::write_file("two", "2");
  static ByteFile one, two, gone;
  auto r = testing::run_hosted([] {
    keyunit_init();
    tavounit_init();
    openfile(one, "one", false);
    openfile(gone, "two", false);
    openfile(two, "two", false);
    // Closed before the error, so "two" may be listed once only, for the slot opened last.
    closefile(gone);
    host::runerror(host::Site::ReadShort, 100);
  });
  EXPECT_EQ(r.code, 100);
  EXPECT_EQ(r.out.substr(0, r.out.find(",  called from ")),
            "!  error  in tavounit. \n*** Runtime error ( 100): Read past end of file");
  EXPECT_NE(r.out.find(",  called from 0203:0012\n"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.find('\n', r.out.find("called from"))),
            "\n  File closed: one\n  File closed: two\n Program terminated.\n");
}

TEST_F(Registry, ErrorWithoutTextNamesItsCode) {
  auto r = testing::run_hosted([] {
    keyunit_init();
    tavounit_init();
    host::runerror(host::Site::KeyWait, 77);
  });
  EXPECT_EQ(r.out,
            "!  error  in tavounit. \n*** Runtime error ( 77): Error code 77,  called from "
            "0102:0031\n Program terminated.\n");
}

TEST_F(Registry, WritehexWritesTheLowDigits) {
  auto r = testing::run_hosted([] {
    writehex(0x0A3F, 4);
    host::con_write(" ");
    writehex(0x0A3F, 2);
    host::con_write(" ");
    // Three digits of BEEF drop the leading B, giving EEF.
    writehex(0xBEEF, 3);
  });
  EXPECT_EQ(r.out, "0A3F 3F EEF");
}

TEST_F(Registry, FileexistsIsQuiet) {
  testing::write_file("here", "");
  auto r = testing::run_hosted([] {
    keyunit_init();
    tavounit_init();
    bool missing = fileexists("nothere");
    // Read before the next fileexists can change it.
    std::uint16_t code = Tavo.LastIOResult;
    bool present = fileexists("HERE");
    host::con_write(std::to_string(missing) + std::to_string(code) + std::to_string(present));
  });
  // Missing gives 0, its code 2, present 1; any message would add to these digits.
  EXPECT_EQ(r.out, "021");
}

}  // namespace
}  // namespace tavo::objunit
