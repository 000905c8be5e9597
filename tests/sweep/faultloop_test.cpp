// The fault loop: each scenario runs once cleanly to count its host operations, then
// once for every operation N of every kind with N failing in one error class; then with
// the first calls of each system call beneath them failing or interrupted. After each
// run nothing may be lost: at most one report, success only with the clean run's
// library, inputs unchanged, an existing target untouched, no temporary file left; a
// run that stops with exit code 2 or more says why in one line on standard error. A
// report names the file the fault hit, and the same fault with the copier thread
// refused gives the same output and exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/testhooks.h"
#include "tests/support/builder.h"
#include "tests/support/hostrun.h"
#include "tests/support/runner.h"
#include "tests/support/wholerun.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;
using host::Op;

const ZkModule A = zk(1, "alpha").pages(1, 0, 4).external("puts", 2, 1).links(2);
const ZkModule B = zk(2, "beta").pages(3, 16, 6);
const ZkModule C = zk(3, "gamma").pages(1, 0, 9).links(1);
const ZkModule NewB = zk(2, "beta").pages(2, 8, 3).release(2);
const ZkModule D = zk(4, "delta").pages(1, 0, 5).external("exit", 1, 0);
const ZkModule Large = zk(6, "large").pages(5, 65535, 700).external("big", 300, 20);
const std::string kPrecious = "precious: an earlier library";

struct Scenario {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> files;  // made before each run
  std::string target;                        // the new library's host name
};

std::vector<Scenario> scenarios() {
  const std::string old = zk_file({A, B, C});
  return {
      {"insert",
       {"/insert", "=new", "x.obj"},
       {{"OLDLIB.P22", old}, {"x.obj", zk_file({NewB, D})}, {"new.P22", kPrecious}},
       "new.P22"},
      {"delete",
       {"/delete", "=new-work", "alpha", "entry-3"},
       {{"OLDLIB.P22", old}, {"work/", ""}},
       "new.P22"},
      {"extract",
       {"/extract", "=new", "gamma", "beta"},
       {{"OLDLIB.P22", old}, {"new.P22", kPrecious}},
       "new.P22"},
      {"missing", {"/extract", "=out", "beta", "nothere"}, {{"OLDLIB.P22", old}}, "out.P22"},
      {"paramin",
       {"paramin-p1.txt"},
       {{"OLDLIB.P22", old},
        {"p1.txt", "/delete =new\r\nparamin-p2.txt"},
        {"p2.txt", "beta entry-1"},
        {"new.P22", kPrecious}},
       "new.P22"},
      // Long enough for the in-kernel copy and the writeback of a replacing file.
      {"large",
       {"/delete", "=new", "alpha"},
       {{"OLDLIB.P22", zk_file({A, Large, C})}, {"new.P22", kPrecious}},
       "new.P22"},
  };
}
const int kScenarios = static_cast<int>(scenarios().size());

// How a failing host operation shows: a system failure as the host layer maps it, a break
// arriving as the operation starts (what EINTR is here: only the break signals have
// handlers), or a read or write that moves one byte only. Each class is tried on the
// operations that can meet it; a full disk stays full.
struct ErrorClass {
  const char* name;
  host::Result err;  // the system's failure (0: not such a class)
  bool brk;          // a break arrives
  bool shortio;      // one byte moved, no error
  bool every;        // the nth and every later one fail
  std::vector<Op> ops;
};
const std::vector<Op> kAllOps = {Op::Open, Op::Create, Op::Read,   Op::Write,
                                 Op::Seek, Op::Close,  Op::Delete, Op::Rename};
const ErrorClass kClasses[] = {
    {"EIO", host::kGeneralFailure, false, false, false, kAllOps},
    {"ENOSPC", host::kNoRoom, false, false, true, {Op::Create, Op::Write, Op::Close, Op::Rename}},
    {"EACCES",
     host::kAccessDenied,
     false,
     false,
     false,
     {Op::Open, Op::Create, Op::Delete, Op::Rename}},
    {"EMFILE", host::kTooManyOpen, false, false, false, {Op::Open, Op::Create}},
    {"EINTR", 0, true, false, false, kAllOps},
    {"short", 0, false, true, false, {Op::Read, Op::Write}},
};

host::Fault fault_of(const ErrorClass& c, Op op, unsigned nth) {
  host::Fault f;
  f.op = op;
  f.match = "";
  f.nth = nth;
  f.every = c.every;
  f.brk = c.brk;
  if (c.shortio) f.transfer = 1;
  if (c.err != 0) f.code = host::failure_code(c.err, op);
  return f;
}

// The file a report names: the line after "File I/O Error" or "Kavlo I/O Error", which
// begins with "File", or for a code without text the end of that line; empty for none.
std::string reported_file(const std::string& out) {
  std::size_t at = std::min(out.find("**  File I/O Error "), out.find("** Kavlo I/O Error "));
  if (at == std::string::npos) return "";
  std::size_t eol = out.find('\n', at);
  std::size_t next = out.find_first_not_of(' ', eol + 1);
  std::size_t file = out.compare(next, 5, "File ") == 0 ? next : out.rfind("File ", eol);
  file += 5;
  return out.substr(file, out.find('\n', file) - file);
}

std::string base_name(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// What is wrong with the file a report names: it must be one the fault hit (a temporary
// is the new library's, a directory the files' on the way), or `named` when the caller
// knows which.
std::string named_wrong(const Scenario& s, const std::string& out,
                        const std::vector<std::string>& hits, const std::string& named) {
  const std::string file = base_name(reported_file(out));
  if (file.empty()) return "";
  if (!named.empty()) return file == named ? "" : "the report names " + file + "; ";
  for (const std::string& hit : hits) {
    std::string hit_name = is_temporary(hit) ? s.target : base_name(hit);
    if (hit_name == file || fs::is_directory(hit)) return "";
  }
  return "the report names " + file + ", which no fault hit; ";
}

const char* kOpNames[] = {"open", "create", "read", "write", "seek", "close", "delete", "rename"};

// Every N up to 60, then a spread that keeps the last ones: a scenario of thousands of
// operations stays a few hundred runs.
std::vector<unsigned> sample(unsigned count) {
  std::vector<unsigned> ns;
  unsigned step = count <= 60 ? 1 : (count - 60) / 60 + 1;
  for (unsigned n = 1; n <= count; n += n < 60 ? 1 : step) ns.push_back(n);
  if (!ns.empty() && ns.back() != count) ns.push_back(count);
  return ns;
}

// Descriptors the run left open on files of dir.
int open_in(const std::string& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    fs::path to = fs::read_symlink(e.path(), ec);
    if (!ec && to.string().rfind(dir + "/", 0) == 0) ++n;
  }
  return n;
}

struct Clean {
  RunResult run;
  std::map<std::string, std::string> after;
  host::Stats stats;
};

class Sweep : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  // What is wrong with the outcome of one faulted run; empty when nothing is.
  std::string judge(const Scenario& s, const Clean& clean, const RunResult& r,
                    bool erase_fault) const {
    std::map<std::string, std::string> now = snapshot(dir.path);
    std::string why = left_behind(r.out, now) + stop_line_fault(r.code, r.err, true);
    bool success = r.code == clean.run.code;
    if (success && now.count(s.target) && now.at(s.target) != clean.after.at(s.target))
      why += "success with another library; ";
    if (success && r.out != clean.run.out) why += "success with another output; ";
    if (!success && reports(r.out) == 0) why += "failure without a report; ";
    for (const auto& [name, bytes] : s.files) {
      bool kept = now.count(name) && now.at(name) == bytes;
      if (!kept && (name != s.target || !success)) why += name + " changed; ";
    }
    if (!success && !s.files.count(s.target) && now.count(s.target)) why += "target made; ";
    for (const auto& [name, bytes] : now) {
      if (s.files.count(name) || name == s.target) continue;
      if (!is_work_file(name))
        why += "stray " + name + "; ";
      else if (success && !erase_fault)
        why += name + " left after success; ";
    }
    if (open_in(dir.path) != 0) why += "descriptors left open; ";
    return why;
  }

  Clean clean_run(const Scenario& s) {
    lay_out(dir.path, s.files);
    Clean c;
    c.run = run_tavo(s.args);
    c.stats = host::stats();
    c.after = snapshot(dir.path);
    EXPECT_EQ(c.run.code, std::string(s.name) == "missing" ? 1 : 0) << c.run.out;
    EXPECT_TRUE(c.after.count(s.target)) << c.run.out;
    return c;
  }

  // One run with the faults arm() sets; invisible: it must end as the clean run did;
  // named: the file its report must name, when the caller knows it. Then the same run
  // with the copier thread refused, which must say the same.
  void attempt(const Scenario& s, const Clean& clean, const std::string& label,
               const std::function<void()>& arm, bool erase_fault, bool invisible = false,
               const std::string& named = "") {
    lay_out(dir.path, s.files);
    arm();
    RunResult r = run_tavo(s.args);
    const std::vector<std::string> hits = host::fault_hits();
    host::clear_faults();
    ++swept;
    std::string why = judge(s, clean, r, erase_fault) + named_wrong(s, r.out, hits, named);
    if (invisible && (r.code != clean.run.code || r.out != clean.run.out))
      why += "an interrupted call showed; ";
    lay_out(dir.path, s.files);
    arm();
    host::copier_refuse_thread(true);
    RunResult alone = run_tavo(s.args);
    host::copier_refuse_thread(false);
    host::clear_faults();
    if (alone.code != r.code || alone.out != r.out)
      why += "without the copier thread: exit " + std::to_string(alone.code) + ", another output; ";
    if (const char* show = std::getenv("TAVO_SWEEP_SHOW"); show && label == show)
      std::printf("%s\n", r.out.c_str());
    if (why.empty()) return;
    faults.push_back(label + " -> exit " + std::to_string(r.code) + ": " + why);
    if (first_output.empty()) first_output = r.out + r.err;
  }

  void expect_nothing_lost() const {
    std::string all;
    for (const std::string& line : faults) all += line + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faulted runs lost something:\n"
                                << all << "the first one's output:\n"
                                << first_output;
  }

  // Runs of more than a few bytes go to the copier thread, as long ones do in real use.
  void SetUp() override { host::set_kernel_copy(kCopierFrom); }
  void TearDown() override {
    host::clear_faults();
    host::set_kernel_copy(0);
  }
  static constexpr std::int64_t kCopierFrom = 64;
  TempDir dir;
  unsigned swept = 0;
  std::vector<std::string> faults;
  std::string first_output;
};

using FaultLoop = Sweep;

TEST_P(FaultLoop, NothingIsLostWhateverOperationFails) {
  const Scenario s = scenarios()[std::get<0>(GetParam())];
  const ErrorClass& c = kClasses[std::get<1>(GetParam())];
  Clean clean = clean_run(s);
  std::uint64_t total = 0;
  for (Op op : c.ops) {
    total += clean.stats.count(op);
    for (unsigned n : sample(static_cast<unsigned>(clean.stats.count(op)))) {
      host::Fault f = fault_of(c, op, n);
      attempt(
          s, clean, kOpNames[static_cast<int>(op)] + ("#" + std::to_string(n)),
          [&] { host::inject(f); }, op == Op::Delete && f.code != 0);
    }
  }
  std::printf("swept %s/%s: %u runs over %llu operations\n", s.name, c.name, swept,
              static_cast<unsigned long long>(total));
  expect_nothing_lost();
}

// The system calls under the file operations that their results cannot show: each of
// the first calls of a kind fails with an input/output error, or is interrupted, which a
// retry must hide entirely.
const char* kSysNames[] = {"inspect", "stamp",  "list",     "listread",  "curdir",
                           "unnamed", "name",   "syncopen", "sync",      "rename",
                           "remove",  "window", "copy",     "writeback", "channel",
                           "copybuffer", "handover", "consoleabort"};
static_assert(std::size(kSysNames) == static_cast<std::size_t>(host::Sys::Count));
constexpr unsigned kSysDepth = 12;  // calls of each kind tried

using SysLoop = Sweep;

TEST_P(SysLoop, NothingIsLostWhateverSystemCallFails) {
  const Scenario s = scenarios()[std::get<0>(GetParam())];
  const host::Result err =
      std::get<1>(GetParam()) == 0 ? host::kGeneralFailure : host::kInterrupted;
  Clean clean = clean_run(s);
  for (int k = 0; k < static_cast<int>(host::Sys::Count); ++k) {
    if (err == host::kInterrupted && static_cast<host::Sys>(k) == host::Sys::Window)
      continue;  // no call
    for (unsigned n = 1; n <= kSysDepth; ++n) {
      host::SysFault f;
      f.call = static_cast<host::Sys>(k);
      f.nth = n;
      f.code = err;
      attempt(
          s, clean, kSysNames[k] + ("#" + std::to_string(n)), [&] { host::inject_sys(f); },
          f.call == host::Sys::Remove && err != host::kInterrupted, err == host::kInterrupted);
    }
  }
  std::printf("swept %s/%s calls: %u runs\n", s.name,
              err == host::kInterrupted ? "interrupted" : "failed", swept);
  expect_nothing_lost();
}

// The copier's failures, met in the background: the nth queued run fails on a full disk,
// or is refused and its first read of the old library, or of an object file, fails. The
// report names the new library, or the file that could not be read.
using CopierLoop = Sweep;

TEST_P(CopierLoop, NothingIsLostWhateverQueuedRunFails) {
  const Scenario s = scenarios()[std::get<0>(GetParam())];
  const int variant = std::get<1>(GetParam());
  const std::string source = variant == 1 ? "OLDLIB.P22" : "x.obj";
  Clean clean = clean_run(s);
  for (unsigned n = 1; n <= kSysDepth; ++n) {
    auto arm = [&] {
      host::inject_sys({host::Sys::Copy, "new", n, variant > 0 ? host::kNotSameDevice : host::kNoRoom});
      if (variant > 0) host::inject_sys({host::Sys::Copy, source, 1, host::kGeneralFailure});
    };
    attempt(s, clean, "copy#" + std::to_string(n), arm, false, false,
            variant > 0 ? source : s.target);
  }
  std::printf("swept %s queued runs: %u runs\n", s.name, swept);
  expect_nothing_lost();
}

// Names a scenario crossed with one of its variants.
auto variants(std::vector<const char*> names) {
  return [=](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
    return std::string(scenarios()[std::get<0>(info.param)].name) +
           names[static_cast<std::size_t>(std::get<1>(info.param))];
  };
}

INSTANTIATE_TEST_SUITE_P(Sweep, CopierLoop,
                         ::testing::Combine(::testing::Range(0, kScenarios),
                                            ::testing::Range(0, 3)),
                         variants({"_full", "_refused_read", "_refused_object_read"}));

INSTANTIATE_TEST_SUITE_P(Sweep, SysLoop,
                         ::testing::Combine(::testing::Range(0, kScenarios),
                                            ::testing::Range(0, 2)),
                         variants({"_EIO", "_EINTR"}));

std::string case_name(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  return std::string(scenarios()[std::get<0>(info.param)].name) + "_" +
         kClasses[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Sweep, FaultLoop,
                         ::testing::Combine(::testing::Range(0, kScenarios),
                                            ::testing::Range(0, 6)),
                         case_name);

}  // namespace
}  // namespace tavo::testing
