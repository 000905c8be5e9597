// The command-line habits of today's tools: COMMAND --help, combined short flags,
// options on either side of the command and its files, "-" for standard input (through
// the program), names found as given, with the extensions, then cut; JSON on standard
// output even for errors and damaged files; an empty file as the empty library tavo
// reads it as.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/builder.h"
#include "tests/zkobj/zkrun.h"

namespace tavo::testing {
namespace {

std::string lib() { return zk_file({zk(1, "main").links(2), zk_sum(), zk(2, "parse").rest("xy")}); }

TEST(ZkobjHabits, EachCommandHasItsOwnHelp) {
  for (const char* command : {"list", "check", "show", "diff", "build"}) {
    SCOPED_TRACE(command);
    for (const char* asked : {"--help", "-h"}) {
      ZkRun r = zkobj({command, asked});
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.out.rfind("usage: zkobj " + std::string(command) + " ", 0), 0u) << r.out;
      EXPECT_EQ(lines(r.out).at(1), "");  // its usage alone, then its help
      EXPECT_EQ(r.err, "");
    }
  }
  EXPECT_EQ(zkobj({"list", "f", "--help"}).code, 0);
}

TEST(ZkobjHabits, OptionsCombineAndStandAnywhere) {
  TempDir dir;
  write_file("lib", lib());
  std::string json = zkobj({"list", "--json", "lib"}).out;
  ASSERT_FALSE(json.empty());
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"list", "lib", "--json"}, {"--json", "list", "lib"}})
    EXPECT_EQ(zkobj(args).out, json);
  std::string longForm = zkobj({"list", "-l", "lib"}).out;
  EXPECT_EQ(zkobj({"list", "lib", "-l"}).out, longForm);
  // -ld is -l and -d.
  ZkRun apart = zkobj({"list", "-l", "-d", "lib"}), joined = zkobj({"list", "-ld", "lib"});
  EXPECT_EQ(joined.code, 0) << joined.err;
  EXPECT_EQ(joined.out, apart.out);
  ZkRun bad = zkobj({"list", "-lx", "lib"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(lines(bad.err).at(0), "zkobj: list: unknown option -x");
  // After "--" a word that looks like an option is a file.
  write_file("-l", lib());
  EXPECT_EQ(zkobj({"check", "--", "-l"}).code, 0);
}

// The name as given first; without an extension, with .P22 and .T22, then as tavo cuts
// it; standard error names the file read when it is another.
TEST(ZkobjHabits, NamesAreFoundAsGivenThenWithTheExtensionsThenCut) {
  struct Case {
    std::vector<std::string> files;  // made in this order ("/" at the end: a directory)
    std::string given;
    std::string found;  // the file whose bytes are listed
    std::string note;   // on standard error
  };
  const std::string cut = " (the name cut to 8 characters before the extension, as tavo cuts it)";
  const Case cases[] = {
      {{"demo.P22"}, "demo", "demo.P22", "zkobj: demo: reading demo.P22"},
      {{"demo.P22"}, "DEMO", "demo.P22", "zkobj: DEMO: reading demo.P22"},
      {{"demo.P22"}, "Demo.p22", "demo.P22", ""},
      {{"demo.T22", "demo.P22"}, "demo", "demo.P22", "zkobj: demo: reading demo.P22"},
      {{"demo.T22", "demo"}, "demo", "demo", ""},
      {{"demo/", "demo.T22"}, "demo", "demo.T22", "zkobj: demo: reading demo.T22"},
      {{"sub/Lib.T22"}, "SUB/lib", "sub/Lib.T22", "zkobj: SUB/lib: reading sub/Lib.T22"},
      {{"compiler.P22", "compilerlib.p22"}, "compilerlib", "compilerlib.p22",
       "zkobj: compilerlib: reading compilerlib.p22"},
      {{"compiler.P22"}, "compilerlib", "compiler.P22", "zkobj: compilerlib: reading compiler.P22" + cut},
      {{"sub/compiler.T22"}, "sub/compilerlib", "sub/compiler.T22",
       "zkobj: sub/compilerlib: reading sub/compiler.T22" + cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    TempDir dir;
    ::mkdir("sub", 0755);
    for (std::size_t i = 0; i < c.files.size(); ++i)
      if (c.files[i].back() == '/')
        ::mkdir(c.files[i].c_str(), 0755);
      else
        write_file(c.files[i], zk_file({zk(1, "m" + std::to_string(i))}));
    std::size_t which = 0;
    while (c.files[which] != c.found) ++which;
    ZkRun r = zkobj({"list", "--json", c.given});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(jsonlines(r.out).at(0)["name"].text, "m" + std::to_string(which));
    EXPECT_EQ(r.err, c.note.empty() ? "" : c.note + "\n");
  }
  // Nothing found: the name as given is reported.
  TempDir dir;
  ZkRun r = zkobj({"list", "compilerlib"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zkobj: compilerlib: No such file or directory\n");
}

// The program with a shell line around it: "ZKOBJ" stands for the program.
int shell(std::string line) {
  for (std::size_t at; (at = line.find("ZKOBJ")) != std::string::npos;)
    line.replace(at, 5, ZKOBJ_BINARY);
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ZkobjHabits, DashReadsStandardInputForListCheckAndShow) {
  TempDir dir;
  write_file("lib", lib());
  write_file("bad", lib().substr(0, 60));
  for (const char* command : {"list -l", "check", "show --json", "list -d"}) {
    SCOPED_TRACE(command);
    std::string c = command, operand = c.rfind("show", 0) == 0 ? " '#3'" : "";
    EXPECT_EQ(shell("ZKOBJ " + c + " lib" + operand + " > want"), 0);
    EXPECT_EQ(shell("cat lib | ZKOBJ " + c + " -" + operand + " > got"), 0);
    EXPECT_EQ(shell("ZKOBJ " + c + " - " + operand + " < lib > redirected"), 0);
    std::string want = read_file("want");
    auto named = [&](std::string text) {  // the file is named "-" there
      for (std::size_t at; (at = text.find("\"lib\"")) != std::string::npos;)
        text.replace(at, 5, "\"-\"");
      for (std::size_t at; (at = text.find("lib")) != std::string::npos;) text.replace(at, 3, "-");
      return text;
    };
    EXPECT_EQ(read_file("got"), named(want));
    EXPECT_EQ(read_file("redirected"), named(want));
  }
  EXPECT_EQ(shell("cat bad | ZKOBJ check - > out 2> err"), 1);
  EXPECT_NE(read_file("out").find("runs past the end"), std::string::npos);
  EXPECT_EQ(shell("ZKOBJ check - < /dev/null > out"), 0);  // an empty library
  // A named pipe is read to its end too.
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::thread writer([] { write_file("fifo", lib()); });
  ZkRun fromFifo = zkobj({"check", "fifo"});
  writer.join();
  EXPECT_EQ(fromFifo.code, 0) << fromFifo.err;
  EXPECT_EQ(fromFifo.out, "fifo: 3 modules, 0 faults, 0 warnings\n");
}

// A name for standard output (here a link of the test's own, as /dev/stdout is one) is
// written through it, as it was opened: the link stays, an appending shell appends.
TEST(ZkobjHabits, BuildWritesThroughANameForStandardOutput) {
  TempDir dir;
  write_file("d.txt", "module 1 a\nend\n");
  ASSERT_EQ(shell("ZKOBJ build d.txt lib"), 0);
  ASSERT_EQ(::symlink("/proc/self/fd/1", "out"), 0);
  EXPECT_EQ(shell("ZKOBJ build d.txt out > f"), 0);
  EXPECT_EQ(read_file("f"), read_file("lib"));
  write_file("f", "head");
  EXPECT_EQ(shell("ZKOBJ build d.txt /proc/self/fd/1 >> f"), 0);
  EXPECT_EQ(read_file("f"), "head" + read_file("lib"));
  struct stat st {};
  ASSERT_EQ(::lstat("out", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(shell("ZKOBJ build d.txt out | cmp - lib"), 0);  // and when it is a pipe
}

TEST(ZkobjHabits, WithJsonEveryStopIsARecordOnStandardOutput) {
  TempDir dir;
  write_file("lib", lib());
  write_file("short", lib().substr(0, 60));
  write_file("d.txt", "module 1 a\ncode 0g\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* type;
    const char* file;  // nullptr: the record's file is null
    long long offset;  // -1: null
    const char* message;
    const char* stderrLine;
  };
  const Case cases[] = {
      {{"check", "--json", "nosuch"}, 2, "error", "nosuch", -1, "No such file or directory",
       "zkobj: nosuch: No such file or directory"},
      {{"list", "--json", "short"}, 1, "fault", "short", 48, "runs past the end",
       "zkobj: short: offset 48: "},
      {{"show", "--json", "lib", "nomodule"}, 1, "error", "lib", -1, "no module nomodule",
       "zkobj: lib: no module nomodule"},
      {{"list", "-x", "--json", "lib"}, 2, "error", nullptr, -1, "list: unknown option -x",
       "zkobj: list: unknown option -x"},
      {{"--json", "frob"}, 2, "error", nullptr, -1, "unknown command frob",
       "zkobj: unknown command frob"},
      {{"diff", "--json", "lib", "nosuch"}, 2, "error", "nosuch", -1, "No such file",
       "zkobj: nosuch: No such file"},
      {{"build", "--json", "d.txt", "out"}, 2, "error", "d.txt", -1, "line 2, column 7: 'g'",
       "zkobj: d.txt: line 2, column 7: 'g' is no hex digit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stderrLine);
    ZkRun r = zkobj(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(lines(r.err).at(0).rfind(c.stderrLine, 0), 0u) << r.err;
    std::vector<Json> records = jsonlines(r.out);  // throws on any line that is not JSON
    ASSERT_FALSE(records.empty());
    const Json& j = records.back();
    EXPECT_EQ(j["type"].text, c.type);
    if (c.file == nullptr)
      EXPECT_EQ(j["file"].type, Json::Null);
    else
      EXPECT_EQ(j["file"].text, c.file);
    if (c.offset < 0)
      EXPECT_EQ(j["offset"].type, Json::Null);
    else
      EXPECT_EQ(j["offset"].num(), c.offset);
    EXPECT_NE(j["message"].text.find(c.message), std::string::npos) << j["message"].text;
  }
}

// A file's name is shown printable wherever the text names it: no control byte that
// would steer the terminal, and list -d's comment about it stays one line.
TEST(ZkobjHabits, FileNamesAreShownPrintable) {
  TempDir dir;
  const std::string name = "e\x1b]0;x\ny";
  write_file(name, lib());
  const std::vector<std::vector<std::string>> commands = {
      {"list", name, name}, {"check", name}, {"show", name, "#1"}, {"diff", name, name},
      {"list", "-d", name}};
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    ZkRun r = zkobj(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("e\\x1b]0;x\\x0ay"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  }
  write_file("d.txt", zkobj(commands.back()).out);
  ASSERT_EQ(zkobj({"build", "d.txt", "back"}).code, 0);
  EXPECT_EQ(read_file("back"), lib());
  ZkRun missing = zkobj({"check", name + "\x07"});
  EXPECT_EQ(missing.err, "zkobj: e\\x1b]0;x\\x0ay\\x07: No such file or directory\n");
}

TEST(ZkobjHabits, AnEmptyFileChecksAsAnEmptyLibrary) {
  TempDir dir;
  write_file("empty", "");
  ZkRun r = zkobj({"check", "empty"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "empty: offset 0: warning: an empty file: an empty library without an end mark\n"
            "empty: 0 modules, 0 faults, 1 warning\n");
  std::vector<Json> j = jsonlines(zkobj({"check", "--json", "empty"}).out);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["type"].text, "warning");
  EXPECT_EQ(j[1]["faults"].num(), 0);
  // Bytes that are no library are still a fault.
  write_file("one", "x");
  EXPECT_EQ(zkobj({"check", "one"}).code, 1);
}

}  // namespace
}  // namespace tavo::testing
