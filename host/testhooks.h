// What tests, benchmarks and fuzzers may ask of the host layer beyond its contract: fault
// rules for file operations and for the system calls under them, the counts of what a
// run cost (kinds.h), and hooks that steer the heap, breaks, the copier and the listings.
// The program never includes this header, the host layer only where it defines a hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/kinds.h"

namespace tavo::host {

// ---------------------------------------------------------------- file operation faults

// Makes the nth operation of a kind on a file whose name contains `match` fail with
// `code`, or (code 0, transfer >= 0) move only `transfer` bytes; with both, a read or
// write moves `transfer` bytes and then fails. With `every`, the nth and all later
// ones. Counting starts again with each run; the faults stay until clear_faults.
// An injected close failure still closes the handle, as a failed close does.
struct Fault {
  Op op = Op::Read;
  std::string match;
  unsigned nth = 1;
  Result code = 0;
  std::int64_t transfer = -1;
  bool every = false;
  bool brk = false;  // instead: a break arrives as the operation starts; it succeeds
};
void inject(const Fault& fault);

// ---------------------------------------------------------------- system call faults

// The nth call of a kind on a path containing `match` (or with `every`, the nth and all
// later ones) fails with `code` before it is made; with stall_ms, it first waits that long
// (code 0: and is then made), for a test to act on the run in that state (kill it there).
struct SysFault {
  Sys call = Sys::Inspect;
  std::string match;
  unsigned nth = 1;
  Result code = kGeneralFailure;
  bool every = false;
  int stall_ms = 0;
};
void inject_sys(const SysFault& fault);
// Drops the rules of inject and of inject_sys.
void clear_faults();
// The names of the files (and the paths of the system calls) the rules have failed since
// the run began, in order; a break a rule brought is none.
const std::vector<std::string>& fault_hits();

// ---------------------------------------------------------------- counts

// Zeroes the counts of stats().
void reset_stats();
// The line stats_line gives, of the counts s.
std::string stats_line(const Stats& s);

// ---------------------------------------------------------------- hooks

// Behave as if a break had arrived.
void raise_break();
// Change the heap budget of the running program.
void set_heap_budget(std::size_t bytes);
// Directories of `entries` or more are not kept by the name lookup (0: the built-in bound).
void set_listing_cap(std::size_t entries);
// The bytes an input that is not a file may bring before the run stops (0: the built-in
// 4 GiB).
void set_spool_bound(std::int64_t bytes);
// Runs from `bytes` on go to the background copier, in its thread whatever the source's
// size (0: the built-in lengths, and no thread for a small source).
void set_kernel_copy(std::int64_t bytes);
// The copier takes no job while held.
void copier_hold(bool hold);
// Ends the copier thread; while refuse holds, no thread starts, as where the system gives
// none: every long run is then copied at once, in the caller's thread.
void copier_refuse_thread(bool refuse);
// Waits until every queued copy is done.
void copier_drain();
// Waits for every queued copy and ends the thread, as the end of a run does.
void copier_stop();

// The form of the reads and writes at an offset from the next one on (kinds.h); stays
// until set again. A no-op on POSIX.
void set_offset_transfer(OffsetTransfer form);

// Stands in for the machine's zone when a file's stamp is made: the local time the
// system's call would give for the UTC time the file was written, false where it gives
// none. Null: the system's own zone. Stays until set again.
using ZoneAnswer = bool (*)(const CivilTime& utc, CivilTime& local);
void set_zone(ZoneAnswer zone);

// Stands in, from the next run on, for the system's answer to whether standard output
// and error are a console (GetConsoleMode on Windows); what a console would be given
// (WriteConsoleW's UTF-16) goes to `wide` instead. Null: the system's answer. POSIX
// writes the bytes whatever the answer.
using ConsoleSink = void (*)(std::u16string_view text);
void set_console(bool console, ConsoleSink wide);

}  // namespace tavo::host
