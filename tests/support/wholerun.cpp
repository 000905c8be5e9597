// Whole-run checks shared by the fault loop, the fuzz target and its regression tests.
#include "tests/support/wholerun.h"

#include <filesystem>
#include <regex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

#include "host/testhooks.h"
#include "tests/support/builder.h"
#include "tests/support/hostrun.h"
#include "tests/support/runner.h"

namespace tavo::testing {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFuzzHeap = 1 << 20;  // a DOS machine's worth, so allocations can fail

// Searching backwards from position 0 can match just at the start, so a long line is not scanned.
bool starts(const std::string& line, std::string_view with) { return line.rfind(with, 0) == 0; }

}  // namespace

int reports(const std::string& out) {
  int n = 0;
  std::size_t at = 0;
  // A last line without a newline is still counted, while a final newline opens no empty line
  // after it.
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The two exclusions are needed because both texts begin with "**" themselves.
    if ((starts(line, "**") || starts(line, "!!")) && !starts(line, "**  Called from") &&
        !starts(line, "*** too many"))
      ++n;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

std::vector<std::string> stop_lines(const std::string& err) {
  // The pattern must match a whole line, so a stop line with anything before or after it is not
  // taken.
  static const std::regex kStop("tavo: .+ \\(code [0-9]+\\)");
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, kStop)) lines.push_back(line);
  return lines;
}

std::string stop_line_fault(int code, const std::string& err, bool named) {
  std::vector<std::string> lines = stop_lines(err);
  // Exit codes 0 and 1 are not stops, so there any stop line is a finding.
  if (code < 2) return lines.empty() ? "" : "a stop line after exit " + std::to_string(code) + "; ";
  if (lines.size() != 1) return std::to_string(lines.size()) + " stop lines; ";
  const std::string& line = lines[0];
  std::string fault;
  // The opening parenthesis is part of the comparison, so code 2 does not accept a line ending in
  // "(code 12)".
  if (!line.ends_with(" (code " + std::to_string(code) + ")"))
    fault += "stop line of another code; ";
  // The search starts at 6, the length of "tavo: ", to pass over the colon of the prefix; a second
  // ": " is taken as the end of a file name.
  if (named && line.find(": ", 6) == std::string::npos) fault += "stop line names no file; ";
  return fault;
}

bool is_temporary(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  // Just the last part of the path is tested: "sub/.tavo-1f.tmp" counts, "n.tmp" does not. The
  // characters between prefix and suffix are not checked.
  return name.rfind(".tavo-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp";
}

bool is_work_file(const std::string& path) { return path.find("TAVOWRK.") != std::string::npos; }

std::string left_behind(const std::string& out, const std::map<std::string, std::string>& after) {
  std::string lost;
  if (reports(out) > 1) lost += "more than one report; ";
  // This comes from the host layer of this process, not from the arguments, so the check belongs
  // right after an in-process run.
  if (host::stats().left_writable != 0) lost += "a written file left open; ";
  for (const auto& [name, bytes] : after)
    if (is_temporary(name)) lost += "temporary " + name + " left; ";
  return lost;
}

SplitInput split_input(std::string_view data) {
  std::string parts[2];
  // Two cuts at most: "A", kCut, "B" gives oldlib "A", object "B" and empty params, while a third
  // kCut stays inside params as plain bytes.
  for (std::string& part : parts) {
    std::size_t cut = data.find(kCut);
    part = std::string(data.substr(0, cut));
    data = cut == std::string_view::npos ? std::string_view() : data.substr(cut + kCut.size());
  }
  return {parts[0], parts[1], std::string(data)};
}

// split_input gives the same parts back as long as oldlib and object bring no kCut of their own.
std::string join_input(const SplitInput& in) {
  return in.oldlib + std::string(kCut) + in.object + std::string(kCut) + in.params;
}

std::string run_split(const SplitInput& in, const std::string& dir) {
  std::string params = in.params;
  // Done before the map is built, so p.txt is later compared with the bytes really laid out.
  for (char& c : params)
    if (c == '/' || c == '\\') c = '_';
  const std::map<std::string, std::string> before = {
      {"OLDLIB.P22", in.oldlib}, {"x.obj", in.object}, {"p.txt", params}};
  lay_out(dir, before);
  // The run resolves its names against the current directory, which the whole process shares. It
  // is put back before snapshot, so that a relative dir means the same place as it did for
  // lay_out.
  fs::path cwd = fs::current_path();
  fs::current_path(dir);
  RunResult r = run_tavo({"paramin-p.txt"}, {}, "", kFuzzHeap);
  fs::current_path(cwd);
  std::map<std::string, std::string> after = snapshot(dir);
  std::string lost = left_behind(r.out, after) + stop_line_fault(r.code, r.err);
  for (const auto& [name, bytes] : after) {
    auto was = before.find(name);
    // Codes 0 and 1 may change files; above that, a new name or differing bytes is a finding, work
    // files excepted.
    if (r.code > 1 && !is_work_file(name) && (was == before.end() || was->second != bytes))
      lost += "failed run left " + name + "; ";
  }
  // A removed file has no entry in after, so the loop above cannot notice it.
  for (const auto& [name, bytes] : before)
    if (r.code > 1 && !after.count(name)) lost += "failed run removed " + name + "; ";
  // Exit code and both outputs are added just when something was found, so an empty result still
  // means no finding.
  return lost.empty() ? lost : lost + "exit " + std::to_string(r.code) + "\n" + r.out + r.err;
}

std::vector<SplitInput> fuzz_seeds() {
  const ZkModule a = zk(1, "alpha").pages(1, 0, 4).external("puts", 2, 1).links(2);
  const ZkModule b = zk(2, "beta").pages(3, 16, 6).rest("desc");
  const ZkModule c = zk(3, "gamma").pages(1, 0, 9).links(1);
  const ZkModule d = zk(4, "delta").pages(1, 0, 5).external("exit", 1, 0);
  // Same first argument and name as b but different pages, so an insert meets an entry the library
  // already has.
  const ZkModule b2 = zk(2, "beta").pages(2, 8, 3).release(2);
  const std::string lib = zk_file({a, zk_sum(), b, c});
  const std::string obj = zk_file({b2, d, zk(0, "sum"), zk(3, "alpha")});
  // The mix covers absent names, repeated words, an empty library, duplicate entries and files cut
  // short: one loses its last 7 bytes, the other keeps its first 50.
  return {
      {lib, "", "/delete =new alpha entry-3"},
      {lib, "", "/delete =new-.. entry-1 entry-2 gamma nothere"},
      {lib, obj, "/insert =new x.obj"},
      {lib, obj, "/insert =new x.obj x.obj lib-oldlib.p22"},
      {lib, "", "/extract =new beta gamma"},
      {lib, "", "/extract =out beta nothere entry-1"},
      {zk_file({}), obj, "/insert x.obj"},
      {zk_file({a, a, zk(6, "dup").pages(2, 4, 1)}), "", "/extract =e alpha entry-2 dup"},
      {lib, obj, "sourcepath-. /insert =n x.obj paramin-p.txt"},
      {lib.substr(0, lib.size() - 7), obj.substr(0, 50), "/delete =cut beta"},
      {lib, obj, "HELP"},
  };
}

}  // namespace tavo::testing
