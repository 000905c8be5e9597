// The host layer: the only code that talks to the operating system. It stands in for the
// DOS services the librarian was written against: stops and the exit chain, the console,
// a budgeted heap, byte files with DOS result codes, and file names. This header is its
// whole contract with the rest of the program: what each call promises, in the terms of
// DOS, whatever system is underneath; where a system keeps a promise its own way, or it
// is a no-op there, the call says so. Tests reach further through host/testhooks.h; what
// each system gives to keep these promises is listed in host/system.h.
//
// Where the systems differ: on Windows set_writeback and the name lookup's listing are
// no-ops (the file system matches names without case itself), environment names are
// case-blind, a reserved device name (NUL, CON, ...) is never made into a work file, and
// replace renames through the temporary's own handle.
//
// Threads: every call is made from the run's one thread. A long copy_range may go on in
// the background after it returns; nothing else does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/codes.h"

namespace tavo::host {

// File names, directories and parameters hold at most this many characters anywhere in
// the program; where a longer text is met, the caller refuses it.
constexpr std::size_t MaxText = 79;

// A handle of the system underneath (a POSIX descriptor, a Windows HANDLE), opaque here.
using Handle = std::intptr_t;
// The process's own standard input, output and error, whatever the system calls them.
constexpr Handle kStandardInput = -2;
constexpr Handle kStandardOutput = -3;
constexpr Handle kStandardError = -4;

// ---------------------------------------------------------------- run and stops

// Thrown by halt and runerror; only the run loop (execute) catches it.
struct Stop {};

using ExitProcType = void (*)();
using ReportProcType = void (*)(void* context);

// Process-wide run state, reset by begin_run.
struct RunState {
  ExitProcType ExitProc = nullptr;  // head of the exit chain
  std::uint16_t ExitCode = 0;
  bool ErrorPending = false;      // a run-time error place is recorded
  std::uint16_t ErrorSeg = 0;     // where it was raised: its site's place ...
  std::uint16_t ErrorOfs = 0;     // ... in two parts
  std::vector<std::string> Args;  // command-line words as typed (without program name)
  std::vector<std::string> Env;   // environment entries NAME=VALUE, in order
  // Runs at the first begin_report of a stop, given ReportContext: output the program holds
  // back for bytes not yet written goes out ahead of the report. What the context points
  // to must outlive the stop's unwinding, to the end of the exit chain.
  ReportProcType ReportProc = nullptr;
  void* ReportContext = nullptr;
};
extern RunState Run;

struct RunConfig {
  std::vector<std::string> args;
  std::vector<std::string> env;
  Handle input = kStandardInput;       // where the key wait reads (negative otherwise: none)
  Handle output = kStandardOutput;     // where the console writes
  Handle error = kStandardError;       // where the stop line and the notes go
  std::size_t heap_budget = SIZE_MAX;  // bytes the program heap may hold at once
};

// The process's own command-line words (without the program's name) and environment
// entries, in UTF-8 whatever form the system hands them over in.
std::vector<std::string> process_words(int argc, char** argv);
std::vector<std::string> process_environment();
// Opens the null device on each standard stream (descriptors 0-2) that is closed, so that
// no file the process opens later takes one of their numbers and gets what is meant for
// the stream; begin_run does it too. Windows needs nothing: its handles are never reused
// so, and an invalid standard handle is taken as a null device.
void standard_streams_open();

// For a program's main, first of all: keeps a small reserve of memory, given back when
// memory is first refused so that the refusal can be thrown and reported (as 203) even
// where almost none is left. False when not even the reserve could be had.
bool keep_reserve();
// Memory refused where no run can report it (before keep_reserve or begin_run has done
// its part): "Runtime error 203 at ..." on standard output and "PROGRAM: not enough memory
// to start (code 203)" on standard error, written without taking memory. Returns 203.
int report_no_memory(const char* program);
// True where the system takes environment names whatever their case (Windows: tavowork
// is TAVOWORK), so a lookup folds them as it does; false on POSIX, where a name is as
// spelled.
bool env_names_caseless();

// Resets every host state for a fresh run (file operation counts and the seen-counts of
// injected faults included; the faults themselves stay), opens closed standard streams
// on the null device and installs the break handlers.
void begin_run(const RunConfig& cfg);
// Runs body, then the exit chain last-installed-first; a stop raised inside an exit
// procedure goes on with whatever that procedure left installed. A std::bad_alloc
// escaping body or a procedure counts as run-time error 203. Returns the exit code.
int execute(void (*body)());
// Waits for every copy still going on in the background, closes what the run left open
// (writing it back), deletes the temporaries that replace did not move onto their
// targets, drops the directory locks, frees the heap, flushes the console and puts the
// break handlers back. Returns Run.ExitCode, which becomes the failure code when a normal
// end (0) could not write back a file left open or a background copy into one failed.
int end_run();

// Every report of a stop calls this before it writes: it runs Run.ReportProc once, given
// Run.ReportContext (a stop inside it is dropped), and from then on waits for background
// copies ignore a break.
void begin_report();

// Stops the program with an exit code (no error place).
[[noreturn]] void halt(std::uint16_t code);
// Stops the program with a run-time error raised at site (its place: codes.h).
[[noreturn]] void runerror(Site site, Result code);

// A break (Ctrl-C, or the system's request to end the program) only sets a flag; break
// points turn it into run-time error 250. A break the program was told to ignore when
// the run began (a job started with nohup or in the background) stays ignored.
bool break_pending();
// Raises run-time error 250 at site when a break is pending (and clears it).
void breakpoint(Site site);

// ---------------------------------------------------------------- console

// Standard output through one buffer, written when it grows large, before every key
// wait and at the end of the run. Output that cannot be written is dropped.
void con_write(std::string_view text);
void con_writeln(std::string_view text = {});
void con_flush();
// One key typed on the terminal that is standard input, read without echo or line
// editing (the terminal is restored before returning); -1 at once at end of input, on an
// error, and without reading anything when standard input is no terminal (a pipe, a
// file, a batch job's idle input) or there is none. A break before or during the wait
// writes "^C" and a line end (the DOS console's echo of a break) and raises run-time
// error 250 after the terminal is restored. Standard output is flushed first.
int con_readbyte();

// ---------------------------------------------------------------- heap

// A zero-filled block of n bytes, or nullptr when the budget cannot supply it.
void* getmem(std::size_t n);
void freemem(void* p);
// The largest block getmem can supply now: the budget less what is in use.
std::size_t maxavail();

// ---------------------------------------------------------------- byte files

// An open (or closed) host file. Callers use the functions below and read `name`; what
// it holds besides (the system's handle, its window, its copies under way) is the host
// layer's own, and moves with it.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;  // closes this one first, quietly
  ~File();

  std::string name;  // as given to open_read/create

  struct Io;  // defined by the host layer

 private:
  friend struct FileAccess;
  Io* io_ = nullptr;  // made at the first open, kept for the next
};

// Every file operation leaves its result for ioresult and returns it: 0, or a DOS code.
// A missing file is 2, a missing directory on the way 3 (open, create, erase, rename); a
// bad or too long name 3; no handle left 4; a refusal (permissions, a read-only file
// system, a directory opened as a file, a name taken) 5; a bad handle 6; a full disk on a
// write (or the write-back of a close) 101; any other failure: open, create, erase 5,
// read 100, write 101, rename, seek and close 6.
// A pipe, a FIFO or a device is read to its real end first, into an unnamed temporary
// in the spool directory (at most 4 GiB), and then read as a file; a later open of the
// same input in the run gives the same bytes.
Result open_read(File& f, std::string_view name);
// Where open_read keeps the inputs that are not files (the work directory; empty: the
// current one).
void set_spooldir(std::string_view dir);
// Gives f, open by open_text or open_input on a pipe, a FIFO or a device, positions, as
// open_read does: what is left of it is read to its end into an unnamed temporary in the
// spool directory, which f then reads, its name kept; a file on a disk is left as it is.
// Its failures close f: a read 100, a full disk 101, an input past 4 GiB 101 (why: "no end
// after ... bytes"; for the others, why says what failed where it knows), a break 250.
Result spool(File& f, std::string& why);
// Creates the file anew, open for reading and writing, exclusively and never through a
// link: a file or a link already at the name (a stale one, or one planted there) is
// removed first. Anything else at the name (a FIFO, a device, a directory; on Windows a
// name kept for a device, NUL or CON.TXT), an entry that cannot be removed (another
// user's, in a sticky directory) or a name taken again meanwhile is a refusal, 5.
Result create(File& f, std::string_view name);
// Creates a temporary in the host directory of `near`, reserving a unique name for it in
// f.name. Where the system allows, the file has no name at all until replace names it
// for its rename, so a run that is killed leaves nothing behind and nobody else can open
// it. Elsewhere it is made under that name at once (exclusively, no link followed), with
// mode 0600 until replace gives it its final one. Unless replace moves it onto its
// target, the end of the run deletes it.
Result create_unique(File& f, std::string_view near);
// Renames a closed file onto `to`; a `to` that exists and is no regular file (a device,
// a FIFO, a directory) is a refusal, 5. An existing `to` keeps its permissions (never the
// set-user-id and set-group-id bits, as when another user writes a file), else the file
// gets those of a new file; the file's data reaches the disk before it takes that place,
// and the directory after it, so the rename itself lasts. A temporary gets its mode and
// its sync before its name. Waits for every background copy first. Counts and faults as a Rename of
// `from`.
Result replace(std::string_view from, std::string_view to);
// Closes a temporary from create_unique, keeping nothing of it (its background copies
// are waited for and their failures dropped); any other open file is closed plainly.
void discard(File& f);
// Opens an existing file for reading to its real end: a pipe or a device is read as
// its bytes come, not to the size it reports (0), and has no positions.
Result open_text(File& f, std::string_view name);
// Opens standard input as open_text opens a file; f.name is "-". Closing f leaves the
// process's own standard input open.
Result open_input(File& f);
// Opens name for writing into, as it is, when it exists and is no regular file (a device
// or a pipe, also through a link): what is written goes through it, in order, and
// nothing is made, emptied or replaced. When name is a regular file or there is none
// (a dangling link too), `into` is false and nothing is open: the caller makes the new
// file with create_unique and replace. Counts and faults as a Create.
Result open_into(File& f, std::string_view name, bool& into);

// Every operation below on a file that is not open fails with 103. Each one first meets
// the failure of a background copy into or out of the file, if one has failed (see
// copy_range).

// Reads up to n bytes; `done` tells how many arrived (fewer at the end of the file).
Result read(File& f, void* buf, std::size_t n, std::size_t& done);
// Reads as a seek to `at` and a read there would, as one operation (a Read): for a walk
// that reads a word here and there. A negative `at` fails with 6.
Result read_at(File& f, std::int64_t at, void* buf, std::size_t n, std::size_t& done);
// Writes n bytes at the position; a position past the end leaves a gap of zeros. The
// bytes may stay in the file's window until a later operation or close writes them back,
// and that one reports their failure.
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
// caller's buffer: one Read of the source and one Write of the target as far as counts
// and faults go, whatever the size. Short runs are copied at once (into the target's
// window). A long run may be handed to a copy in the background (in the system's own copy
// where it has one) and reported as arrived in full; it then completes after this call
// returns:
//   - the run sees it done at fixed points of its own sequence, the same whether the copy
//     ran in the background or at once: a later copy_range that hands over the fourth
//     long run after it, or any wait below;
//   - once seen, its failure (a full disk, the source unreadable) is met by the next
//     operation on the file it belongs to (read, write, check_write, seek, copy_range,
//     flush, close): the target it could not write, or the source it could not read, as
//     that operation's result; copy_range's source_failed tells which of its two files;
//   - reading the target where the copy writes, writing the source, flush and close of
//     either file, replace, rename and the end of the run wait for it first (the waits
//     of the run's body are break points); close of the target also reports a source
//     that could not be read (and an unnamed temporary not filled gets no name), end_run
//     makes a failure the exit code of a run that ended well;
//   - nothing cancels it: the end of the run waits for it too.
// done tells how many bytes arrived or are on their way (fewer at the source's end); on
// an immediate failure, source_failed tells which file it belongs to.
Result copy_range(File& source, File& target, std::int64_t n, std::int64_t& done,
                  bool& source_failed);
// When `replaces` names an existing file, the new file f will take its place: what f
// has finished goes to the disk in stretches while the run goes on, so the sync before
// the rename has little left. A no-op on Windows, where the flush before the move does
// it all.
void set_writeback(File& f, std::string_view replaces);
// Waits for the background copies into and out of f, and writes back what its window
// holds: the result is the first failure among them that belongs to f (as copy_range
// says), and then what was written so far is in the file.
Result flush(File& f);
// How far from its start a file written front to back is known to hold its bytes: all
// below were written (by writes that reached the file, a window written back, background
// copies seen done), none of them failed. The bytes of a window not yet written back and
// of copies not yet seen done are not counted; 0 for a file that is not open.
std::int64_t written(const File& f);
// Queries: on a file that is not open they leave 103 as the result (for checkio) and
// give 0 (eof: true); on an open file they leave the result alone. Bytes a background
// copy is still writing count as there.
std::int64_t filepos(const File& f);
std::int64_t filesize(const File& f);
bool eof(const File& f);
bool is_open(const File& f);
// Waits for the file's background copies, writes back what is buffered and closes; the
// handle is closed even when this fails, and the result is the first failure of those
// steps. An unnamed temporary is given its reserved name first (failing with 5 should
// that name have been taken meanwhile).
Result close(File& f);
Result erase(std::string_view name);
// Erases a file that create made in this run, but only while the name still names that
// file: a name that now names another (a file renamed onto it since, one planted in a
// shared directory) or nothing is left alone, and that is no failure (0).
Result erase_made(std::string_view name);
// Renames a file; waits for every background copy first.
Result rename(std::string_view from, std::string_view to);
// Modification time of an open file in local time (the zone as it is now), as a packed
// DOS date (high word) and time (low word), clamped to 1980-01-01 .. 2107-12-31 23:59:58.
Result filetime(const File& f, std::uint32_t& dostime);
// True when both names resolve to the same host file.
bool same_file(std::string_view a, std::string_view b);
// True when name resolves (through links, such as /dev/stdout) to the file the process's
// standard output writes to: a caller that writes there should write to its own
// standard output, which keeps the way it was opened (appending, say).
bool is_standard_output(std::string_view name);
// The same for standard error.
bool is_standard_error(std::string_view name);
// True when name resolves to the file the process's standard input reads: a file named
// "-" comes from there, so a caller about to replace name would destroy what it reads.
bool is_standard_input(std::string_view name);

// Holds an exclusive lock on a directory until the end of the run, waiting while another
// run holds it (and saying so once on the run's error stream). Where the file system cannot
// lock, it returns 0 and the run goes on unlocked. A break during the wait raises 250. A
// missing directory gives 3; locking the same directory again in one run is a no-op.
Result lockdir(std::string_view dir);
// Asks the file system to reserve room for the first `bytes` bytes of the file so a
// long write does not fragment; the file keeps its logical size, and room left unused
// is given back at close. Failure is harmless and returns 0 (103 when not open).
Result preallocate(File& f, std::int64_t bytes);

// Result of the last file operation, cleared by reading it (the run time's IOResult).
Result ioresult();

// ---------------------------------------------------------------- the stop line

// A run that stops with exit code 2 or more ends with one line on standard error, after
// all of standard output: "tavo: FILE: WHAT (code N)", or "tavo: WHAT (code N)" where no
// file is concerned. Code that stops the run with such a code says why just before the
// stop; the first reason given stands, as what follows a stop is its consequence. A stop
// nobody explained names the file of the last file operation and the code's text. The
// file is named as the host spells it (see hostpath): as found on disk, or as given
// where it is not there.
void stop_reason(std::string_view file, std::string_view what);
// The same for a word of the command line that names no file, which stands as given.
void stop_word(std::string_view word, std::string_view what);
// A line "tavo: FILE: WHAT" on standard error at once, for what does not stop the run;
// FILE as stop_reason names it.
void note(std::string_view file, std::string_view what);
// The same for a word of the command line that names no file ("tavo: WORD: WHAT").
void note_word(std::string_view word, std::string_view what);
// What failed on f with code, in words for a stop reason: "cannot read: Input/output
// error" for the last failed operation (the code's own text where the system gave no
// reason, as for an injected fault); for a file whose opening or creation was refused
// and that is met later as not open (103), that refusal: "could not be created:
// Permission denied". Only the code's text when the last failure was another.
std::string failure_text(const File& f, Result code);
// The system's words alone for the last failed operation on name, when it failed with
// code ("Permission denied"; the code's text without them).
std::string system_reason(std::string_view name, Result code);

// ---------------------------------------------------------------- names

// A text for a line on standard error: UTF-8 characters kept, but control bytes, the
// UTF-8 of the C1 controls and bytes that begin no UTF-8 character as \xhh, so that a
// name (a file's, a module's, bytes of a text taken for a module) never steers the
// terminal or splits the line.
std::string printable(std::string_view text);

// Splits a name the DOS way: directory up to and including the last '\', '/' or ':'
// (kept whole), name up to the first dot (cut to 8 characters), extension from that dot
// (cut to 4). Characters, not bytes: a UTF-8 character is never split.
void splitname(std::string_view path, std::string& dir, std::string& name, std::string& ext);
// Current directory joined with name (an absolute name stands alone), '\' as '/', "."
// and ".." folded lexically, repeated separators collapsed, ASCII upper case. No link or
// case resolution: it is only shown. Leaves its result for ioresult: 0, or the code of
// a current directory that cannot be named (and then name as it is).
std::string fullpath(std::string_view name);
// The host path a name stands for: '\' as the system's separator, and, where names are
// case-sensitive, each component that does not exist as spelled matched
// ASCII-case-insensitively against its directory's entries (several matches: the first
// in byte order); a component without a match keeps its spelling, so a create makes it
// as given. Opening and creating resolve alike. A directory that exists but cannot be
// listed leaves its code in err (0 otherwise): the name found without it could stand
// beside the file meant.
std::string hostpath(std::string_view name, Result& err);
// The directory name lies in, in full as the system spells it (the current directory
// for a bare name, no trailing separator but a root's): where a file could not be made.
std::string full_dir(std::string_view name);
// The directory the system keeps temporaries in, without a trailing separator: TMPDIR
// or else /tmp on POSIX, GetTempPathW's on Windows ("." should it give none).
std::string temp_dir();
// True when name, resolved as opening resolves it, is an entry of whatever kind: to say
// of a file that cannot be opened whether it is there.
bool exists(std::string_view name);
// ASCII case folding: only A-Z and a-z change, whatever the locale; DOS names and the
// words of the command line fold this way.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
// Packs a broken-down local time as a DOS date and time, clamped to 1980..2107.
std::uint32_t pack_dostime(int year, int month, int day, int hour, int minute, int second);

// ---------------------------------------------------------------- costs

// One line of what the run has cost so far (for TAVO_STATS): system calls in all, by
// kind, the bytes each kind moved, and the directory entries listed.
std::string stats_line();

}  // namespace tavo::host
