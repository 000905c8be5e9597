// Results of file operations: the last result that ioresult hands out, the fault rules
// tests inject, and the operation counts. Every file operation passes check_fault
// first; with no rules that is one empty loop.
#include <string>
#include <vector>

#include "host/internal.h"

namespace tavo::host {

namespace {

[[maybe_unused]] constexpr std::uint16_t kSourceId = kUnitHost | 0x06;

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

struct ResultState {
  std::vector<FaultRule> faults;
  std::vector<SysRule> sys;
  Stats stats;
  Result last = 0;
};
ResultState Results;

}  // namespace

Injected check_fault(Op op, std::string_view name) {
  Results.stats.ops[static_cast<int>(op)]++;
  Injected out;
  for (FaultRule& r : Results.faults) {
    if (r.fault.op != op || name.find(r.fault.match) == std::string_view::npos) continue;
    if (r.hit()) {
      if (r.fault.brk) {
        raise_break();
        continue;
      }
      out.code = r.fault.code;
      out.transfer = r.fault.transfer;
    }
  }
  return out;
}

Result sys_fault(Sys call, std::string_view path) {
  Result code = 0;
  for (SysRule& r : Results.sys) {
    if (r.fault.call != call || path.find(r.fault.match) == std::string_view::npos) continue;
    if (r.hit()) code = r.fault.code;
  }
  return code;
}

void faults_rewind() {
  for (FaultRule& r : Results.faults) r.seen = 0;
  for (SysRule& r : Results.sys) r.seen = 0;
  Results.stats = Stats{};
  Results.last = 0;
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

Result done_with(Result code) {
  Results.last = code;
  return code;
}

void set_result(Result code) { Results.last = code; }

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

// Opening, creating, closing, deleting and renaming are a system call each; a read or a
// write counts only when it reaches the file, and a seek never does.
std::string stats_line(const Stats& s) {
  std::uint64_t other = 0;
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
