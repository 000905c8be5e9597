// Checks of a whole run that fault sweeps and fuzzing share: the reports it printed,
// the files it left, and one fuzz input run as the three files of a run.
//
// A fuzz input holds the files cut apart by kCut (a missing part is an empty file):
//   | old library OLDLIB.P22 | kCut | object file x.obj | kCut | parameter file p.txt |
// The run is `tavo paramin-p.txt`, so the parameter file says what it does. Slashes in
// it become '_': a fuzzed name stays in the run's directory.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::testing {

// Report openings in a run's output; the line that precedes a run-time error and the
// warnings do not count.
int reports(const std::string& out);

// The stop lines on a run's standard error: "tavo: [FILE: ]WHAT (code N)".
std::vector<std::string> stop_lines(const std::string& err);
// What is wrong with them for a run that ended with code, "; " after each finding: a
// run ending with 2 or more has exactly one, with its code, and names a file when
// `named`; any other run has none.
std::string stop_line_fault(int code, const std::string& err, bool named = false);

// A temporary of the host's own naming (.tavo-<hex>.tmp); a user may name a library
// anything else, "n.tmp" included.
bool is_temporary(const std::string& path);
// One of the work files (TAVOWRK.*), which any run may leave behind.
bool is_work_file(const std::string& path);

// What no run may leave, each finding ended by "; ": more than one report in its output,
// a temporary file among the entries after it, a written file it did not close itself.
std::string left_behind(const std::string& out, const std::map<std::string, std::string>& after);

inline constexpr std::string_view kCut = "\n%%TAVO-CUT%%\n";

struct SplitInput {
  std::string oldlib, object, params;
};
SplitInput split_input(std::string_view data);
std::string join_input(const SplitInput& in);

// Runs the input in dir (emptied first) and returns what the run lost: more than one
// report, a temporary file left, a written file it did not close itself, or a failed run
// (exit code above 1) that changed or made a file other than the work files. Empty when
// nothing was lost.
std::string run_split(const SplitInput& in, const std::string& dir);

// The fuzz target's seeds: runs of each operation on files made with the test builder.
std::vector<SplitInput> fuzz_seeds();

}  // namespace tavo::testing
