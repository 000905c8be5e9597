// The command line: --help and --version, wrong command lines with exit code 2, and the
// JSON of list, check and show with exactly the fields the manual names.
#include <gtest/gtest.h>

#include <set>

#include "tests/support/builder.h"
#include "tests/zkobj/zkrun.h"

namespace tavo::testing {
namespace {

TEST(ZkobjCli, HelpAndVersionGoToStandardOutput) {
  ZkRun help = zkobj({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("usage: zkobj list [-l] [-d] [--json] [--object] FILE...\n", 0), 0u);
  EXPECT_NE(help.out.find("Exit codes: 0 done; 1 faults found"), std::string::npos);
  ZkRun version = zkobj({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "zkobj 1.18\n");
  EXPECT_EQ(help.err + version.err, "");
  // The short forms alone are the same; -V among other words is an option like others.
  for (auto [shortForm, same] : {std::pair{"-h", &help}, std::pair{"-V", &version}}) {
    ZkRun r = zkobj({shortForm});
    EXPECT_EQ(r.code, 0) << shortForm;
    EXPECT_EQ(r.out, same->out) << shortForm;
    EXPECT_EQ(r.err, "") << shortForm;
  }
  EXPECT_EQ(zkobj({"list", "-V", "f"}).code, 2);
}

TEST(ZkobjCli, AWrongCommandLineIsExitCodeTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{}, "zkobj: no command given\n"},
      {{"frob"}, "zkobj: unknown command frob\n"},
      {{"list"}, "zkobj: list: no FILE given\n"},
      {{"list", "-x", "f"}, "zkobj: list: unknown option -x\n"},
      {{"check", "--code", "f"}, "zkobj: check: unknown option --code\n"},
      {{"list", "-d", "a", "b"}, "zkobj: list: -d takes one FILE and no --json\n"},
      {{"show", "f"}, "zkobj: show: takes FILE and NAME or #N\n"},
      {{"build", "d"}, "zkobj: build: takes DESCRIPTION and OUT\n"},
      // Standard input once: a second "-" would read a used-up stream.
      {{"list", "-", "-"}, "zkobj: list: - (standard input) may stand only once\n"},
      {{"diff", "-", "-"}, "zkobj: diff: - (standard input) may stand only once\n"},
      // What the line says is shown printable, never as the terminal's control bytes.
      {{"frob\x1b]0;t\a"}, "zkobj: unknown command frob\\x1b]0;t\\x07\n"},
      {{"list", "-\x1b"}, "zkobj: list: unknown option -\\x1b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    ZkRun r = zkobj(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.substr(0, std::string(c.says).size()), c.says);
    EXPECT_EQ(r.out, "");
  }
}

// A command's help names only the options it takes; after "--" "--json" is a file.
TEST(ZkobjCli, HelpAndOptionsAreEachCommandsOwn) {
  EXPECT_EQ(zkobj({"build", "--help"}).out.find("--object"), std::string::npos);
  EXPECT_NE(zkobj({"list", "--help"}).out.find("  --object "), std::string::npos);
  EXPECT_NE(zkobj({"--help"}).out.find("  --object "), std::string::npos);
  TempDir dir;
  write_file("--json", zk_file({zk(1, "m")}));
  ZkRun r = zkobj({"list", "--", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lines(r.out).at(1).substr(0, 22), "       1  PROGRAM   m ");
  // "-" after the one file of show and refs is a module's name.
  write_file("lib", zk_file({zk(1, "-")}));
  EXPECT_EQ(zkobj({"show", "lib", "-"}).code, 0);
  EXPECT_EQ(zkobj({"refs", "lib", "-", "-"}).code, 0);
}

// Collects field names without their values. Comparing the sets for equality catches a field that
// is missing as well as one that was added without being documented; the order of fields does not
// count.
std::set<std::string> keys(const Json& j) {
  std::set<std::string> k;
  for (const auto& [key, value] : j.fields) k.insert(key);
  return k;
}

// The documented fields of each object type; a sum module has only the first seven.
const std::map<std::string, std::set<std::string>> kFields = {
    {"list module",
     {"type", "file", "number", "offset", "size", "kind", "kind_word", "name", "date", "time",
      "version", "descriptor", "code", "externals", "external_count", "links", "link_count"}},
    {"list sum", {"type", "file", "number", "offset", "size", "kind", "kind_word"}},
    {"list end", {"type", "file", "modules", "end_mark", "file_size"}},
    {"check finding", {"type", "file", "offset", "module", "message", "stops_tavo"}},
    {"check result", {"type", "file", "modules", "faults", "warnings"}},
    {"show module",
     {"type",
      "file",
      "number",
      "offset",
      "size",
      "desc_length",
      "page_count",
      "page_length",
      "last_page_length",
      "kind",
      "kind_word",
      "name",
      "name_bytes",
      "carried",
      "source_date",
      "date",
      "source_time",
      "time",
      "version_word",
      "version",
      "trailer",
      "descriptor_rest",
      "code_bytes",
      "code",
      "externals",
      "links"}},
    {"refs module", {"type", "file", "number", "offset", "kind", "kind_word", "name", "refers"}},
    {"refs sum", {"type", "file", "number", "offset", "kind", "kind_word", "refers"}},
    {"refs reference", {"name", "module"}},
    {"refs name", {"type", "file", "name", "modules"}},
};

TEST(ZkobjCli, JsonObjectsHaveTheDocumentedFields) {
  TempDir dir;
  write_file("lib", zk_file({zk(1, "a\"\\\x01").external("e", 1, 1), zk_sum(), zk(1, "a\"\\\x01")},
                            false));
  std::vector<Json> listed = jsonlines(zkobj({"list", "--json", "lib"}).out);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(keys(listed[0]), kFields.at("list module"));
  EXPECT_EQ(listed[0]["name"].text, "a\"\\\x01");
  EXPECT_EQ(keys(listed[1]), kFields.at("list sum"));
  EXPECT_EQ(keys(listed[3]), kFields.at("list end"));
  EXPECT_EQ(listed[3]["end_mark"].type, Json::Null);
  std::vector<Json> checked = jsonlines(zkobj({"check", "--json", "lib"}).out);
  ASSERT_EQ(checked.size(), 5u);  // two unnameable names, the twin, no end mark, the result
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(keys(checked[i]), kFields.at("check finding"));
  EXPECT_EQ(checked[3]["type"].text, "fault");
  EXPECT_EQ(checked[3]["module"].type, Json::Null);
  EXPECT_EQ(keys(checked[4]), kFields.at("check result"));
  std::vector<Json> shown = jsonlines(zkobj({"show", "--json", "--code", "lib", "#1"}).out);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(keys(shown[0]), kFields.at("show module"));
  std::vector<Json> refs = jsonlines(zkobj({"refs", "--json", "lib"}).out);
  ASSERT_EQ(refs.size(), 6u);  // three modules, e unresolved, the twin, the end
  EXPECT_EQ(keys(refs[0]), kFields.at("refs module"));
  EXPECT_EQ(keys(refs[0]["refers"].items.at(0)), kFields.at("refs reference"));
  EXPECT_EQ(keys(refs[1]), kFields.at("refs sum"));
  EXPECT_EQ(refs[3]["type"].text, "unresolved");
  EXPECT_EQ(refs[4]["type"].text, "doubled");
  for (std::size_t i : {3, 4}) EXPECT_EQ(keys(refs[i]), kFields.at("refs name"));
  EXPECT_EQ(keys(refs[5]), kFields.at("list end"));
}

}  // namespace
}  // namespace tavo::testing
