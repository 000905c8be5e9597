// The terms in which the host layer counts and fails its work: the kinds of file
// operations and of the system calls under them, the failures a system call can have,
// and the counts of what a run cost (TAVO_STATS prints them). The host's own files and
// its test hooks (testhooks.h) share them.
#pragma once

#include <cstdint>

#include "host/codes.h"

namespace tavo::host {

// The file operations of host.h, as they are counted and as fault rules name them.
enum class Op : int { Open, Create, Read, Write, Seek, Close, Delete, Rename, Count };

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
  Handover,    // the memory to hand a long run over to the copier
  ConsoleAbort,  // Windows: a console read that Ctrl-C ended with no bytes (any code)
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

// How a read or write at an offset of a plain file reaches the system: as the system
// is best served (Windows: the offset in the call; under Wine: a seek first), or forced
// to one form (a test hook, so that both are shown where one system runs). POSIX has
// one form, pread and pwrite.
enum class OffsetTransfer : int { AsTheSystemIs, Positioned, SeekFirst };

// A date and time of day as a calendar shows it, in UTC or in a zone's local time.
struct CivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// What a file operation gives when the system call under it fails with code (one of the
// codes above): the operation's own numbering of that failure.
Result failure_code(Result code, Op op);

// Counts of file operations asked of the host layer, and of the system calls and bytes
// that reads, writes, the system's copies and writeback cost underneath the buffering;
// begin_run zeroes them.
struct Stats {
  std::uint64_t ops[static_cast<int>(Op::Count)] = {};
  std::uint64_t sys_reads = 0;
  std::uint64_t sys_writes = 0;
  std::uint64_t sys_copies = 0;  // the system's copy calls (splice: two a round)
  std::uint64_t sys_syncs = 0;   // writeback started or waited for
  std::uint64_t sys_seeks = 0;   // Windows: a seek before a plain read or write
  std::uint64_t bytes_read = 0;
  std::uint64_t bytes_written = 0;
  std::uint64_t bytes_copied = 0;
  std::uint64_t entries_listed = 0;  // directory entries read (the case-blind lookup, the sweep)
  std::uint64_t left_writable = 0;   // files open for writing the end of the run closed
  std::uint64_t count(Op op) const { return ops[static_cast<int>(op)]; }
};
Stats& stats();

}  // namespace tavo::host
