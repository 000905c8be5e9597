// Results of file operations: the last result that ioresult hands out with what failed
// and the system's words for it, the fault rules tests inject, and the operation counts.
// Every file operation passes check_fault first; with no rules it only counts.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/system.h"
#include "host/testhooks.h"

namespace tavo::host {

namespace {

// A Fault or a SysFault with the count of the calls it has matched so far.
template <class F>
struct Rule {
  F fault;
  unsigned seen = 0;
  // Counts one more matching call; true when this one is to fail.
  bool hit() {
    ++seen;
    return seen == fault.nth || (fault.every && seen > fault.nth);
  }
};
using FaultRule = Rule<Fault>;
using SysRule = Rule<SysFault>;

// A file operation that failed: what it was, on which file, and why.
struct Failure {
  Op op = Op::Open;
  std::string name;
  std::string why;  // the system's words, empty without them
  Result code = 0;
};

struct ResultState {
  std::vector<FaultRule> faults;
  std::vector<SysRule> sys;
  Stats stats;
  Result last = 0;
  Op op = Op::Open;  // the operation under way, on `name`
  std::string name;
  Failure failed;                  // the last one that failed
  std::uint64_t since_failed = 0;  // operations begun after it
  std::vector<std::string> hits;   // what the rules failed, in order
};
ResultState Results;

std::string_view verb(Op op) {
  switch (op) {
    case Op::Open: return "cannot open";
    case Op::Create: return "cannot create";
    case Op::Read: return "cannot read";
    case Op::Write: return "cannot write";
    case Op::Seek: return "cannot seek";
    case Op::Close: return "cannot close";
    case Op::Delete: return "cannot remove";
    default: return "cannot rename";
  }
}

std::string reason(const std::string& why, Result code) {
  return why.empty() ? codetext(code) : why;
}

// Whether a report of code on name means the last failure: on that file, the one just
// before or one with that code (a caller may report a failure under a code of its own);
// on another (a copy's source, a handle named after it failed), the one just before with
// that code.
bool meant(std::string_view name, Result code) {
  const Failure& d = Results.failed;
  const bool just = Results.since_failed == 0;
  return d.code != 0 && (d.name == name ? just || d.code == code : just && d.code == code);
}

}  // namespace

void doing(Op op, std::string_view name) {
  Results.op = op;
  // A walk names the same file operation after operation: comparing costs less.
  if (Results.name != name) Results.name.assign(name);
  Results.since_failed++;
  forget_system_error();
}

std::string_view current_file() { return Results.name; }

Result refused(File& f, Op op, Result code) {
  io(f).refused = code;
  io(f).refused_op = op;
  io(f).refused_why = code != 0 ? system_error() : std::string();
  return code;
}

std::string failure_text(const File& f, Result code) {
  const auto& w = io(f);
  if (code == kNotOpen && !is_open(f) && w.refused != 0)
    return (w.refused_op == Op::Create ? "could not be created in " + full_dir(f.name) + ": "
                                       : std::string("could not be opened: ")) +
           reason(w.refused_why, w.refused);
  if (!meant(f.name, code)) return codetext(code);
  // Met on another file: a handle named after its opening or creation failed keeps the
  // verb, a copy's source has the reason alone.
  const Failure& d = Results.failed;
  if (d.name != f.name && d.op != Op::Open && d.op != Op::Create) return reason(d.why, d.code);
  const std::string where = d.op == Op::Create ? " in " + full_dir(f.name) : std::string();
  return std::string(verb(d.op)) + where + ": " + reason(d.why, d.code);
}

std::string system_reason(std::string_view name, Result code) {
  return meant(name, code) ? reason(Results.failed.why, Results.failed.code) : codetext(code);
}

bool faults_armed() { return !Results.faults.empty(); }

void count_op(Op op, std::string_view name) {
  doing(op, name);
  Results.stats.ops[static_cast<int>(op)]++;
}

namespace {

Injected apply_rules(Op op, std::string_view name) {
  Injected out;
  for (FaultRule& r : Results.faults) {
    if (r.fault.op != op || name.find(r.fault.match) == std::string_view::npos) continue;
    if (r.hit()) {
      if (r.fault.brk) {
        set_break();
        continue;
      }
      out.code = r.fault.code;
      out.transfer = r.fault.transfer;
      Results.hits.emplace_back(name);
    }
  }
  return out;
}

}  // namespace

Injected check_fault(Op op, std::string_view name) {
  count_op(op, name);
  return faults_armed() ? apply_rules(op, name) : Injected{};
}

Result sys_fault(Sys call, std::string_view path) {
  Result code = 0;
  for (SysRule& r : Results.sys) {
    if (r.fault.call != call || path.find(r.fault.match) == std::string_view::npos) continue;
    if (!r.hit()) continue;
    if (r.fault.stall_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(r.fault.stall_ms));
    if (r.fault.code == 0) continue;
    code = r.fault.code;
    Results.hits.emplace_back(path);
  }
  return code;
}

void faults_rewind() {
  for (FaultRule& r : Results.faults) r.seen = 0;
  for (SysRule& r : Results.sys) r.seen = 0;
  Results.stats = Stats{};
  Results.last = 0;
  Results.name.clear();
  Results.failed = Failure{};
  Results.since_failed = 0;
  Results.hits.clear();
}

Result unmapped_failure(Op op) {
  switch (op) {
    case Op::Open:
    case Op::Create:
    case Op::Delete: return kAccessDenied;
    case Op::Read: return kReadPastEnd;
    case Op::Write: return kDiskFull;
    default: return kBadHandle;
  }
}

const std::vector<std::string>& fault_hits() { return Results.hits; }

Result done_with(Result code) {
  set_result(code);
  return code;
}

namespace {

// The failure of the operation under way, out of the way of the results that are 0.
void note_failure(Result code) {
  Results.failed = {Results.op, Results.name, system_error(), code};
  Results.since_failed = 0;
}

}  // namespace

void set_result(Result code) {
  Results.last = code;
  if (code != 0) note_failure(code);
}

Result ioresult() {
  Result r = Results.last;
  Results.last = 0;
  return r;
}

void inject(const Fault& fault) { Results.faults.push_back({fault, 0}); }
void inject_sys(const SysFault& fault) { Results.sys.push_back({fault, 0}); }
void clear_faults() {
  Results.faults.clear();
  Results.sys.clear();
}
Stats& stats() { return Results.stats; }
void reset_stats() { Results.stats = Stats{}; }

void raise_break() { set_break(); }

// Opening, creating, closing, deleting and renaming are a system call each; a read or a
// write counts only when it reaches the file, and a seek only where the system makes one
// (Windows, before a plain transfer).
std::string stats_line(const Stats& s) {
  std::uint64_t other = s.sys_seeks;
  for (Op op : {Op::Open, Op::Create, Op::Close, Op::Delete, Op::Rename}) other += s.count(op);
  std::uint64_t all = s.sys_reads + s.sys_writes + s.sys_copies + s.sys_syncs + other;
  return "tavo: " + std::to_string(all) + " system calls (" + std::to_string(s.sys_reads) +
         " reads, " + std::to_string(s.sys_writes) + " writes, " + std::to_string(s.sys_copies) +
         " copies, " + std::to_string(s.sys_syncs) + " syncs, " + std::to_string(other) +
         " other); bytes read " + std::to_string(s.bytes_read) + ", written " +
         std::to_string(s.bytes_written) + ", copied " + std::to_string(s.bytes_copied) +
         "; directory entries listed " + std::to_string(s.entries_listed);
}

std::string stats_line() { return stats_line(Results.stats); }

}  // namespace tavo::host
