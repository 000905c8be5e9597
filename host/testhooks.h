// What tests, benchmarks and fuzzers may ask of the host layer beyond its contract: fault
// rules for file operations and for the system calls under them, the counts of what a
// run cost, and hooks that steer the heap, breaks, the copier and the listings. The
// program's own folders never include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace tavo::host {

// ---------------------------------------------------------------- file operation faults

enum class Op : int { Open, Create, Read, Write, Seek, Close, Delete, Rename, Count };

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

// The system calls under the file operations, for faults a file operation cannot show
// by its own result, by what they do whatever the system names them.
enum class Sys : int {
  Inspect,     // the look at a file just opened (its kind and size)
  Stamp,       // the look at its time stamp
  List,        // the directory listing of the case-insensitive name lookup
  ListRead,    // the reading of that listing's entries
  CurrentDir,  // the current directory of the full path
  Unnamed,     // the open of a temporary without a name
  Name,        // the link that names it
  SyncOpen,    // the open before a sync
  Sync,        // the sync of a file or a directory
  Rename,
  Remove,
  Window,     // allocation of a file's window
  Copy,       // the system's own copy of a long run (a refusal hands it to plain reads and writes)
  Writeback,  // the early writeback started while a file that replaces another is written
  Channel,    // the copier's channel for a run (failing, the run goes by a direct copy)
  CopyBuffer,  // the copier's buffer for plain reads and writes (failing, its thread has no memory)
  Count
};

// The failures a fault rule can give a system call, as extended DOS error numbers (the
// Windows system's own, which the POSIX layer maps to errno), beside the codes of
// codes.h (2 missing, 3 no path, 4 no handle, 5 refused, 6 bad handle, 8 no memory).
constexpr Result kInvalidFunction = 1;  // not supported here
constexpr Result kNotSameDevice = 17;
constexpr Result kGeneralFailure = 31;  // an input/output error
constexpr Result kNoRoom = 112;         // the disk is full
// Not a DOS number: the call is interrupted by a signal, and made again where the
// system can interrupt one.
constexpr Result kInterrupted = 0xFFFF;

// What a file operation gives when the system call under it fails with code (one of the
// codes above): the operation's own numbering of that failure.
Result failure_code(Result code, Op op);

// The nth call of a kind on a path containing `match` (or with `every`, the nth and all
// later ones) fails with `code` before it is made.
struct SysFault {
  Sys call = Sys::Inspect;
  std::string match;
  unsigned nth = 1;
  Result code = kGeneralFailure;
  bool every = false;
};
void inject_sys(const SysFault& fault);
// Drops the rules of inject and of inject_sys.
void clear_faults();
// The names of the files (and the paths of the system calls) the rules have failed since
// the run began, in order; a break a rule brought is none.
const std::vector<std::string>& fault_hits();

// ---------------------------------------------------------------- counts

// Counts of file operations asked of the host layer, and of the system calls and bytes
// that reads, writes, the system's copies and writeback cost underneath the buffering;
// begin_run and reset_stats zero them.
struct Stats {
  std::uint64_t ops[static_cast<int>(Op::Count)] = {};
  std::uint64_t sys_reads = 0;
  std::uint64_t sys_writes = 0;
  std::uint64_t sys_copies = 0;  // the system's copy calls (splice: two a round)
  std::uint64_t sys_syncs = 0;   // writeback started or waited for
  std::uint64_t bytes_read = 0;
  std::uint64_t bytes_written = 0;
  std::uint64_t bytes_copied = 0;
  std::uint64_t entries_listed = 0;  // directory entries the case-insensitive lookup read
  std::uint64_t left_writable = 0;   // files open for writing the end of the run closed
  std::uint64_t count(Op op) const { return ops[static_cast<int>(op)]; }
};
Stats& stats();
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
// Runs from `bytes` on go to the background copier (0: the built-in length).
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

}  // namespace tavo::host
