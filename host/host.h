// The host layer: the only code that talks to the operating system. It stands in
// for the DOS services the librarian was written against: stops and the exit chain,
// the console, a budgeted heap, byte files with DOS result codes, and file names.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/codes.h"

namespace tavo::host {

// File names, directories and parameters hold at most this many characters anywhere in
// the program; a longer text is cut without a message where it is stored.
constexpr std::size_t MaxText = 79;

// ---------------------------------------------------------------- run and stops

// Thrown by halt and runerror; only the run loop (execute) catches it.
struct Stop {};

using ExitProcType = void (*)();

// Process-wide run state, reset by begin_run.
struct RunState {
  ExitProcType ExitProc = nullptr;  // head of the exit chain
  std::uint16_t ExitCode = 0;
  bool ErrorPending = false;      // a run-time error place is recorded
  std::uint16_t ErrorSeg = 0;     // where it was raised: source id ...
  std::uint16_t ErrorOfs = 0;     // ... and line
  std::vector<std::string> Args;  // command-line words as typed (without program name)
  std::vector<std::string> Env;   // environment entries NAME=VALUE, in order
};
extern RunState Run;

struct RunConfig {
  std::vector<std::string> args;
  std::vector<std::string> env;
  int in_fd = 0;
  int out_fd = 1;
  std::size_t heap_budget = SIZE_MAX;  // bytes the program heap may hold at once
};

// Resets every host state for a fresh run (file operation counts and the seen-counts of
// injected faults included; the faults themselves stay) and installs the break handlers.
void begin_run(const RunConfig& cfg);
// Runs body, then the exit chain last-installed-first; a stop raised inside an exit
// procedure goes on with whatever that procedure left installed. A std::bad_alloc
// escaping body or a procedure counts as run-time error 203. Returns the exit code.
int execute(void (*body)());
// Closes what the run left open (flushing it), deletes the temporaries that replace
// did not move onto their targets, drops the directory locks, frees the heap, flushes
// the console and puts the signal handlers back. Returns Run.ExitCode, which becomes
// the failure code when a normal end (0) could not flush a file left open.
int end_run();

// Stops the program with an exit code (no error place).
[[noreturn]] void halt(std::uint16_t code);
// Stops the program with a run-time error raised at seg:ofs.
[[noreturn]] void runerror(std::uint16_t code, std::uint16_t seg, std::uint16_t ofs);

// A break (SIGINT, SIGTERM, SIGHUP) only sets a flag; break points turn it into
// run-time error 250. A signal that was ignored when the run began (a job started
// with nohup or in the background) stays ignored.
bool break_pending();
// Raises run-time error 250 at seg:ofs when a break is pending (and clears it).
void breakpoint(std::uint16_t seg, std::uint16_t ofs);
// Test hook: behave as if a break signal had arrived.
void raise_break();

// Each source file defines `constexpr std::uint16_t kSourceId` (unit number in the high
// byte, file number in the low byte); reports then print it and the line as XXXX:YYYY.
#define TAVO_RUNERROR(code) ::tavo::host::runerror((code), kSourceId, __LINE__)
#define TAVO_BREAKPOINT() ::tavo::host::breakpoint(kSourceId, __LINE__)

// ---------------------------------------------------------------- console

void con_write(std::string_view text);
void con_writeln(std::string_view text = {});
void con_flush();
// One key typed on the terminal that is standard input, read in no-echo, non-canonical
// mode (the mode is restored before returning); -1 at once at end of input, on an error,
// and without reading anything when standard input is no terminal (a pipe, a file, a
// batch job's idle input) or there is none. A break before or during the wait writes "^C" and a
// line end (the DOS console's echo of a break) and raises run-time error 250 after the terminal is
// restored. Standard output is flushed first.
int con_readbyte();

// ---------------------------------------------------------------- heap

// A zero-filled block of n bytes, or nullptr when the budget cannot supply it.
void* getmem(std::size_t n);
void freemem(void* p);
// The largest block getmem can supply now: the budget less what is in use.
std::size_t maxavail();
// Test hook: change the budget of the running program.
void set_heap_budget(std::size_t bytes);

// ---------------------------------------------------------------- byte files

enum class Op : int { Open, Create, Read, Write, Seek, Close, Delete, Rename, Count };

// An open (or closed) host file. Callers use the functions below and read `name`; the
// handle and its window are the host layer's own, moved and reset as one.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;  // closes this one first, quietly
  ~File();

  std::string name;  // as given to open_read/create

 private:
  friend struct FileAccess;
  static constexpr std::int64_t kDefaultSpan = 1 << 20;
  struct Io {
    int fd = -1;
    bool writable = false;
    std::int64_t pos = 0;   // logical position
    std::int64_t size = 0;  // logical size
    // Buffer window over [win_off, win_off + win_len) (win_off -1: none); dirty bytes
    // [dirty_lo, dirty_hi).
    unsigned char* buf = nullptr;
    std::int64_t win_off = -1;
    std::int64_t win_len = 0;
    std::int64_t dirty_lo = 0;
    std::int64_t dirty_hi = 0;
    std::int64_t reserved = 0;         // end of the room preallocate reserved, trimmed at close
    std::int64_t span = kDefaultSpan;  // window span, a power of two; 0 = no window
    bool stream = false;               // a pipe or device opened by open_text: read as bytes come
    bool unnamed = false;              // a temporary without a name until close gives it `temp`
    std::string temp;                  // create_unique's name for the file on disk
    bool sparse = false;               // small windows read at the position (set_sparse)
    bool through = false;              // writes bypass the window (set_writethrough)
    bool writeback = false;            // finished stretches start to the disk (set_writeback)
    std::int64_t written = 0;          // with writeback: where the last started stretch ends
    std::uint64_t job_out = 0;         // the copier's last job writing to this file
    std::uint64_t job_in = 0;          // ... and reading from it
  };
  Io io_;
};

// Result codes: a missing file 2, a missing directory on the way 3 (open, create,
// erase, rename); ENOTDIR, ENAMETOOLONG, ELOOP 3; EMFILE, ENFILE 4; EACCES, EPERM,
// EROFS, EISDIR, ETXTBSY, EEXIST 5; EBADF 6; ENOSPC, EDQUOT, EFBIG on a write (or the
// write-back of a close) 101; any other failure: open, create, erase 5, read 100, write
// 101, rename, seek and close 6. A directory opened as a file is 5.
Result open_read(File& f, std::string_view name);
// Creates the file, or empties an existing one, open for reading and writing.
Result create(File& f, std::string_view name);
// Creates a temporary in the host directory of `near`, reserving a unique name for it in
// f.name. Where the file system allows, the file has no name at all while it is written
// (Linux O_TMPFILE), so a run that is killed leaves nothing behind; close then gives it
// the reserved name. Elsewhere it is made under that name at once (exclusive, no link
// followed). Mode 0666 less the umask. Unless replace moves it onto its target, the end
// of the run deletes it.
Result create_unique(File& f, std::string_view near);
// Renames a closed file onto `to`. An existing `to` keeps its permission bits, the
// file's data reaches the disk before it takes that place, and the directory is synced
// after it, so the rename itself lasts. Counts and faults as a Rename of `from`.
Result replace(std::string_view from, std::string_view to);
// Closes a temporary from create_unique, keeping nothing of it; any other open file is
// closed plainly. No result.
void discard(File& f);
// Opens an existing file for reading to its real end: a pipe or a device is read as
// its bytes come, not to the size it reports (0), and has no positions.
Result open_text(File& f, std::string_view name);
// Every operation below on a file that is not open fails with 103.
// Reads up to n bytes; `done` tells how many arrived (fewer at the end of the file).
Result read(File& f, void* buf, std::size_t n, std::size_t& done);
// Reads as a seek to `at` and a read there would, as one operation (a Read): for a walk
// that reads a word here and there. A negative `at` fails with 6.
Result read_at(File& f, std::int64_t at, void* buf, std::size_t n, std::size_t& done);
// Writes n bytes at the position; a position past the end leaves a gap of zeros.
Result write(File& f, const void* buf, std::size_t n, std::size_t& done);
// Counts and checks a write of n bytes as `write` does, moving no byte: for a caller that
// gathers what it writes and makes one write_gathered of it later. `allowed` tells how
// many of the n bytes write would have stored.
Result check_write(File& f, std::size_t n, std::size_t& allowed);
// Writes n bytes at offset `at` as `write` does, but neither counted nor checked against
// faults: check_write did that for each piece when it was gathered.
Result write_gathered(File& f, const void* buf, std::size_t n, std::int64_t at, std::size_t& done);
// Moves the position; past the end is allowed, a negative position fails with 6.
Result seek(File& f, std::int64_t pos);
// Gives an open file a smaller window (a power of two, at least 4 KiB), or none at all
// (0: every transfer goes straight to the file, and its result is the disk's), before
// its first transfer. For files of small records read and written at random places,
// cached elsewhere. The window goes back to the default when the file closes.
void set_window(File& f, std::int64_t bytes);
// Gives an open file a window (as set_window) that only reads go through: every write
// still goes straight to the file, so its result is the disk's for its own bytes, and
// keeps the window's copy current. For records written one by one, reported each on its
// own, and read back in order.
void set_writethrough(File& f, std::int64_t bytes);
// Gives a file that is only read a small window read at the position instead of a whole
// aligned one, before its first transfer: for a walk that reads a few bytes here and
// there (module heads and counts) while the bulk between them is copied or passed.
void set_sparse(File& f);
// Moves n bytes from the source's position to the target's, advancing both, without a
// caller's buffer: in the kernel (splice, or copy_file_range) where it can, else read
// straight into the target's window. One Read of the source and one Write of the target as far as
// counts and faults go, whatever the size. done tells how many bytes arrived (fewer at
// the source's end); on failure, source_failed tells which file it belongs to.
Result copy_range(File& source, File& target, std::int64_t n, std::int64_t& done,
                  bool& source_failed);
// When `replaces` names an existing file, the new file f will take its place: what f
// has finished goes to the disk in stretches while the run goes on, so the sync before
// the rename has little left.
void set_writeback(File& f, std::string_view replaces);
// Queries: on a file that is not open they leave 103 as the result (for checkio) and
// give 0 (eof: true); on an open file they leave the result alone.
std::int64_t filepos(const File& f);
std::int64_t filesize(const File& f);
bool eof(const File& f);
bool is_open(const File& f);
// Writes back what is buffered and closes; the handle is closed even when this fails.
// An unnamed temporary is given its reserved name first (failing with 5 should that
// name have been taken meanwhile).
Result close(File& f);
Result erase(std::string_view name);
Result rename(std::string_view from, std::string_view to);
// Modification time of an open file in local time (TZ as it is now), as a packed DOS
// date (high word) and time (low word), clamped to 1980-01-01 .. 2107-12-31 23:59:58.
Result filetime(const File& f, std::uint32_t& dostime);
// True when both names resolve to the same host file (device and inode).
bool same_file(std::string_view a, std::string_view b);

// Holds an exclusive lock on a directory (flock on the directory itself) until the end
// of the run, waiting while another run holds it. Where the file system cannot lock,
// it returns 0 and the run goes on unlocked. A break during the wait raises 250. A
// missing directory gives 3; locking the same directory again in one run is a no-op.
Result lockdir(std::string_view dir);
// Asks the file system to reserve room for the first `bytes` bytes of the file so a
// long write does not fragment; the file keeps its logical size, and room left unused
// is given back at close. Failure is harmless and returns 0 (103 when not open).
Result preallocate(File& f, std::int64_t bytes);

// Result of the last file operation, cleared by reading it (the run time's IOResult).
Result ioresult();

// ---------------------------------------------------------------- names

// Splits a name the DOS way: directory up to and including the last '\', '/' or ':'
// (kept whole), name up to the first dot (cut to 8), extension from that dot (cut to 4).
void splitname(std::string_view path, std::string& dir, std::string& name, std::string& ext);
// Current directory joined with name (an absolute name stands alone), '\' as '/', "."
// and ".." folded lexically, repeated '/' collapsed, ASCII upper case. No symlink or
// case resolution: it is only shown. Leaves its result for ioresult: 0, or the code of
// a current directory that cannot be named (and then name as it is).
std::string fullpath(std::string_view name);
// The host path a name stands for: '\' as '/', and each component that does not exist
// as spelled matched ASCII-case-insensitively against its directory's entries (several
// matches: the first in byte order); a component without a match keeps its spelling,
// so a create makes it as given. Opening and creating resolve alike. A directory that
// exists but cannot be listed leaves its errno in err (0 otherwise): the name found
// without it could stand beside the file meant.
std::string hostpath(std::string_view name, int& err);
// ASCII case folding: only A-Z and a-z change, whatever the locale; DOS names and the
// words of the command line fold this way.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
// Packs a broken-down local time as a DOS date and time, clamped to 1980..2107.
std::uint32_t pack_dostime(int year, int month, int day, int hour, int minute, int second);

// ---------------------------------------------------------------- test support

// Makes the nth operation of a kind on a file whose name contains `match` fail with
// `code`, or (code 0, transfer >= 0) move only `transfer` bytes; with both, a read or
// write moves `transfer` bytes and then fails. With `every`, the nth and all later
// ones. Counting starts again with each run; the faults stay until clear_faults.
// An injected close failure still closes the handle, as a failed close(2) does.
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

// The system calls under the file operations, for faults a file operation cannot show
// by its own result: the nth call of a kind on a path containing `match` (or with
// `every`, the nth and all later ones) fails with errno `err` before it is made.
enum class Sys : int {
  Stat,      // fstat of a file just opened
  Stamp,     // fstat for the time stamp
  List,      // opendir of the case-insensitive name lookup
  Cwd,       // getcwd of the full path
  Tmpfile,   // the unnamed (O_TMPFILE) open of a temporary
  Link,      // linkat that names it
  SyncOpen,  // the re-open before a sync
  Sync,      // fsync
  Rename,
  Unlink,
  Window,     // allocation of a file's window
  Copy,       // the in-kernel copy of a run (a refusal hands it to a copy in user space)
  Writeback,  // sync_file_range started while a file that replaces another is written
  Pipe,       // the copier's pipe for a run (failing, the run goes by copy_file_range)
  Count
};
struct SysFault {
  Sys call = Sys::Stat;
  std::string match;
  unsigned nth = 1;
  int err = EIO;
  bool every = false;
};
void inject_sys(const SysFault& fault);
// Drops the rules of inject and of inject_sys.
void clear_faults();

// Counts of file operations asked of the host layer, and of the system calls and bytes
// that reads, writes, in-kernel copies and writeback cost underneath the buffering;
// begin_run and reset_stats zero them.
struct Stats {
  std::uint64_t ops[static_cast<int>(Op::Count)] = {};
  std::uint64_t sys_reads = 0;
  std::uint64_t sys_writes = 0;
  std::uint64_t sys_copies = 0;  // splice (two a round) or copy_file_range
  std::uint64_t sys_syncs = 0;   // writeback started or waited for
  std::uint64_t bytes_read = 0;
  std::uint64_t bytes_written = 0;
  std::uint64_t bytes_copied = 0;
  std::uint64_t entries_listed = 0;  // directory entries the case-insensitive lookup read
  std::uint64_t left_writable = 0;  // files open for writing the end of the run closed
  std::uint64_t count(Op op) const { return ops[static_cast<int>(op)]; }
};
Stats& stats();
void reset_stats();
// One line of the counts: system calls in all, by kind, and the bytes each kind moved.
std::string stats_line(const Stats& s);

}  // namespace tavo::host
