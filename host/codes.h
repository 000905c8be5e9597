// The result codes of the whole program, in the DOS and run-time numbering its users
// see as exit codes and in reports, and the text each report gives them. Every folder
// names a code from here; no code is written as a bare number anywhere else.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavo::host {

// A file operation's result or a stop's exit code; 0 = success.
using Result = std::uint16_t;

constexpr Result kExitOK = 0;
constexpr Result kExitNotDone = 1;  // help shown, no operation, or entries not found

// DOS results of file operations.
constexpr Result kFileNotFound = 2;
constexpr Result kPathNotFound = 3;
constexpr Result kTooManyOpen = 4;
constexpr Result kAccessDenied = 5;
constexpr Result kBadHandle = 6;
constexpr Result kNoMemory = 8;
constexpr Result kBadAccessCode = 12;

// Run-time errors: I/O ...
constexpr Result kReadPastEnd = 100;  // any failed or short read
constexpr Result kDiskFull = 101;     // any failed or short write
constexpr Result kNotAssigned = 102;
constexpr Result kNotOpen = 103;
constexpr Result kNotOpenForInput = 104;
constexpr Result kNotOpenForOutput = 105;
constexpr Result kBadNumber = 106;
// ... and the others.
constexpr Result kDivisionByZero = 200;
constexpr Result kRangeError = 201;  // a value out of range, or a damaged work file
constexpr Result kStackOverflow = 202;
constexpr Result kHeapOverflow = 203;
constexpr Result kBadPointer = 204;
constexpr Result kFloatOverflow = 205;
constexpr Result kFloatUnderflow = 206;
constexpr Result kBadFloat = 207;
constexpr Result kBreak = 250;

// Text of a DOS / run-time error code, empty for a code without text.
std::string_view errortext(Result code);
// The code's text, or "Error code N" for a code without one.
std::string codetext(Result code);

// ---------------------------------------------------------------- raise sites

// Every place in the program that raises a run-time error or is a break point. A report
// prints the site's place ("called from XXXX:YYYY") from the table in codes.cpp, fixed
// there so that moving code never changes a report: a new site takes a place no other
// has, and a site's place stays when its code moves.
enum class Site : std::uint8_t {
  ReadShort,        // a read of an object or library file that ends short
  WriteShort,       // a write that could not be completed
  HeadShort,        // a module head that ends short
  ParamNoMemory,    // no memory for a parameter
  ParamTooMany,     // more parameters than a list holds
  ParamFileRead,    // a break while a parameter file is read
  IndexTooDeep,     // an index path deeper than a sound index grows
  IndexRepair,      // an index page of the wrong size met in a deletion
  PageCount,        // an index page with more items than a page holds
  PageKey,          // an index key longer than its index's keys
  RecordsFull,      // a record file with no record number left
  FreeLink,         // a free list's link outside the file
  FreeCount,        // a free list longer than its count
  RecordNumber,     // a record to free that is not in the file
  TooManyModules,   // a module number past 65535
  OldLibraryWalk,   // a break between modules of the old library
  AppendWalk,       // a break between modules appended
  CopyShort,        // a copy to the new library that ends short
  CopyRound,        // a break between rounds of a copy
  CopyBuffer,       // no memory for the copy buffer
  CopyFlush,        // a break before the pending copy goes out
  BadBody,          // a module body that does not walk
  ObjectScan,       // a break between modules of an object file
  EntryRange,       // an entry number past 65535
  OutOfMemory,      // memory that ran out where no caller asked for it
  KeyWait,          // a break while the console waits for a key
  OpenWait,         // a break while an open waits (a FIFO)
  WindowMemory,     // no memory for a file's window
  LockWait,         // a break while the work directory's lock is waited for
  LockFileWait,     // a break while the lock file is waited for (Windows)
  LockRangeWait,    // a break while the lock file's range is waited for (Windows)
  CopierMemory,     // a copy the thread had no memory for
  StreamRead,       // a break while a pipe or device is read
  ConsoleRead,      // a break that ended a read of the console (Windows)
  CopierWaitStart,  // a break before the copies are waited for
  CopierWait,       // a break while the copies are waited for
  SpoolWrite,       // a write to the spool that could not be made
  SpoolCreate,      // no spool file in the work directory
  SpoolRound,       // a break between reads of a spooled input
  SpoolFault,       // a failed read of a spooled input (fault rule)
  SpoolRead,        // a failed read of a spooled input
  SpoolBound,       // a spooled input with no end within its bound
  CopierHandover,   // no memory to hand a copy over to the thread
  CopierCancelled,  // a copy a break made the thread give up
  StartMemory,      // memory refused before a run could begin
  LockRefused,      // a lock file that is not this user's, or held past the bound
  Count
};
struct SitePlace {
  std::uint16_t seg = 0;
  std::uint16_t ofs = 0;
};
struct SiteEntry {
  Site site;
  std::string_view name;
  SitePlace place;
};
// One entry a site.
std::span<const SiteEntry> site_table();
// The site's place ({0, 0} for a site the table lacks, which its tests do not let pass).
SitePlace place_of(Site site);

}  // namespace tavo::host
