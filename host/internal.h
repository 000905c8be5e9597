// What the host layer's own files share: the state of an open file, the resets a run
// needs, the bookkeeping of open files, results and fault rules, and the copier's
// hand-over. Nobody outside host/ (and its own tests) includes it; the calls each system
// makes for these are declared in host/system.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/kinds.h"

namespace tavo::host {

constexpr Handle kNoHandle = -1;
constexpr std::int64_t kDefaultSpan = 1 << 20;       // a file's window unless set_window says
constexpr std::int64_t kWritebackStretch = 8 << 20;  // what one writeback start covers

// What a File holds besides its name.
struct File::Io {
  Handle handle = kNoHandle;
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
  bool shared = false;               // a spool's handle: its system position is another's too
  bool unnamed = false;              // a temporary without a name until close gives it `temp`
  std::string temp;                  // create_unique's name for the file on disk
  bool sparse = false;               // small windows read at the position (set_sparse)
  std::int64_t sparse_span = 0;      // ... of this span, from the distances walked
  std::int64_t walked = 0;           // the average distance between them (0: none yet)
  std::int64_t sparse_at = -1;       // where the last one was read
  bool through = false;              // writes bypass the window (set_writethrough)
  bool writeback = false;            // finished stretches start to the disk (set_writeback)
  std::int64_t written = 0;          // with writeback: where the last started stretch ends
  std::int64_t failed_at = -1;       // where a write to the file first failed (-1: none)
  std::uint64_t job_out = 0;         // the copier's last job writing to this file
  std::uint64_t job_in = 0;          // ... and reading from it
  // Why the last opening or creation of this handle failed (refused 0: it did not).
  Result refused = 0;
  Op refused_op = Op::Open;
  std::string refused_why;  // the system's words, empty without them
};

// The host layer's way into a File's state; a file never opened reads as a closed one.
struct FileAccess {
  // Every transfer asks for the state: the first use's allocation is kept out of line.
  static File::Io& of(File& f) { return f.io_ != nullptr ? *f.io_ : made(f); }
  static const File::Io& of(const File& f) { return f.io_ != nullptr ? *f.io_ : Closed; }
  static const File::Io Closed;
  static void take(File& to, File& from);  // moves the state, leaving `from` without one
  static void drop(File& f);               // frees the state (the file is closed)
  static File::Io& made(File& f);          // gives f a fresh state
};
inline File::Io& io(File& f) { return FileAccess::of(f); }
inline const File::Io& io(const File& f) { return FileAccess::of(f); }

// ---------------------------------------------------------------- run resets

void console_reset(Handle input, Handle output, Handle error);
// Console text (run/console.cpp). console_utf16: text, after what `carry` kept of the
// last call, as UTF-16 onto out; a character that text leaves unfinished waits in carry,
// and a byte that is no part of a well-formed character becomes U+FFFD, one for each.
void console_utf16(std::string& carry, std::string_view text, std::u16string& out);
// How much of text one console write of at most `most` units takes: never the first
// half of a surrogate pair without the second, which the console would show broken.
std::size_t console_piece(std::u16string_view text, std::size_t most);
// A test's answer to "is a standard output handle a console" (set_console): -1 none, 0 no,
// 1 yes; and its stand-in for the console's own write.
int console_given();
void console_given_write(std::u16string_view text);
// A fresh run's stop line.
void stopline_reset();
// A stop with code that nobody explained names the file of the last file operation and
// the code's text.
void unexplained(Result code);
// The stop line of a run ending with code (none below 2).
void stopline_write(Result code);
void heap_reset(std::size_t budget);
void heap_release_all();
void files_reset();
// Closes every file still open, deletes the temporaries and drops the directory locks.
// Returns the first failure to write back buffered data, 0 when there was none.
Result files_close_all();
// Inputs that are not files (files/spool.cpp). spooled: makes f read what path gave
// earlier in the run, false when it gave nothing yet (a FIFO read once has no writer
// left). spool_or_stop: f, open on a stream, reads to its end into a temporary of the
// spool directory and then reads that, as spool does, its failure stopping the run;
// nothing for a file on a disk. spools_release: the temporaries closed, at the run's end.
bool spooled(File& f, const std::string& path);
void spool_or_stop(File& f, const std::string& path);
void spools_release();
// True when the last part of a host path is one of the names Windows keeps for its
// devices in every directory (NUL, CON, PRN, AUX, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9,
// any case, with or without an extension), or the path is in the device namespace
// (\\.\): a file made there on Windows would be the device. A plain name on POSIX.
bool device_name(std::string_view path);
// The DOS stamp of a file written at utc: its local time as `system` gives it for that
// very instant, so a stamp from another year keeps that year's daylight rule
// (files/stamp.cpp). A test's set_zone answers instead of the system; a time that cannot
// be converted lies beyond the DOS dates on the side of its year.
using LocalTimeOf = bool (*)(const CivilTime& utc, CivilTime& local);
std::uint32_t stamp_of(const CivilTime& utc, LocalTimeOf system);

// ---------------------------------------------------------------- names

// The portable lookup (names/lookup.cpp) where names tell case apart: path ('/' between
// its parts) with each part that is not found as spelled matched ignoring ASCII case in
// its directory, first in byte order; a part nothing matches, or whose directory is
// missing, stays as spelled. err receives the error of a directory that could not be
// listed (0: none).
std::string case_blind_path(const std::string& path, int& err);
// A run keeps the listings the lookup makes from its beginning to its end.
void listings_begin();
void listings_end();
// The run has made a directory entry at path (created, linked or renamed to).
void note_created(const std::string& path);
// The parts of a path between its '/' separators, empty ones included.
std::vector<std::string> split_components(const std::string& path);
// How a temporary's name (temp_name) begins and ends, by which a later run finds the
// ones a dead run left.
constexpr std::string_view kTempPrefix = ".tavo-";
constexpr std::string_view kTempSuffix = ".tmp";
inline bool temp_named(std::string_view name) {
  return name.size() > kTempPrefix.size() + kTempSuffix.size() && name.starts_with(kTempPrefix) &&
         name.ends_with(kTempSuffix);
}
// The entries of dir (a host directory with its separator, or empty) named as
// temporaries are: those of the run's listing of dir where it has one, else of a listing
// made now, which a run keeps for the lookup's misses. Empty when dir cannot be listed:
// the search for dead runs' temporaries is best effort, and says nothing.
std::vector<std::string> listed_temps(const std::string& dir);

// ---------------------------------------------------------------- results and faults

// What an injected fault asks of one operation: fail with code (0: do not fail) after
// moving at most `transfer` bytes (-1: no limit).
struct Injected {
  Result code = 0;
  std::int64_t transfer = -1;
};
// Counts the operation and applies the fault rules that match it; the operation is then
// the one under way (doing).
Injected check_fault(Op op, std::string_view name);
// Whether a fault rule is set, so that check_fault could fail an operation or raise a
// break: without one an operation needs only counting (count_op).
bool faults_armed();
// check_fault for a run without fault rules: counts op on name and makes it the one
// under way.
void count_op(Op op, std::string_view name);
// Makes op on name the operation under way, whose failure failure_text describes: for an
// operation that check_fault does not see (a gathered write).
void doing(Op op, std::string_view name);
// The file of the operation under way, or of the last one.
std::string_view current_file();
// Keeps on f why its opening or creation by op ended with code (0: it did not fail);
// returns code.
Result refused(File& f, Op op, Result code);
void faults_rewind();
// The code an injected SysFault gives the next call of a kind on path; 0 for none.
Result sys_fault(Sys call, std::string_view path);
// Records code as the result of the last file operation and returns it; a failure keeps
// the operation under way, with the system's words for it, as the last failed one.
Result done_with(Result code);
// What DOS reports for a failed op when the system's error has no better code.
Result unmapped_failure(Op op);
void set_result(Result code);

// ---------------------------------------------------------------- open files

void track_open(File* f);
void untrack(File* f);
void track_temp(const std::string& path);
void untrack_temp(const std::string& path);
// How a file is opened: to be read, to be read to its real end (see open_text),
// created (an existing one emptied) to be read and written, or written into as it is
// (see open_into).
enum class Access { Read, Text, Create, Into };
// What rename and replace do first: the Rename fault of `from`, then both host paths.
Result resolve_rename(std::string_view from, std::string_view to, std::string& src,
                      std::string& dst);
// Opens name for op after its fault rule and the resolution of its host path.
Result open_named(File& f, std::string_view name, Op op, Access access);
// Closes the handle without counting, fault or result: waits for its copies, writes
// back, trims, closes.
Result close_quietly(File& f);
// Writes back the dirty part of the window; the window keeps its data.
Result flush_window(File& f);
void drop_window(File& f);
// Moves at most n bytes from source's position into f's window at f's position (as far
// as the window reaches), from the source's window when it holds them, else read straight
// from its file; both positions advance, got tells how many.
Result fill_from(File& f, File& source, std::int64_t n, std::int64_t& got, bool& source_failed);

// ---------------------------------------------------------------- the copier

// A long run for the copier thread: n bytes from handle src at `from` to dst at `to`.
// The fault rules are applied when it is queued; the codes they chose travel with it.
struct CopyJob {
  Handle src = kNoHandle;
  Handle dst = kNoHandle;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t n = 0;
  Result copy_fault = 0;  // the first step in the system's copy fails so (kInterrupted: made again)
  Result read_fault = 0;  // after a refusal, the first read of the source fails so
  Result channel_fault = 0;    // no channel for this job: the direct copy moves it
  std::int64_t sync_from = 0;  // writeback of [sync_from, sync_to) started once it is done
  std::int64_t sync_to = 0;
  Result sync_fault = 0;
  bool buffer_fault = false;  // no memory for a buffer, should the job need one
  bool handover_fault = false;  // no memory to hand the job over
  std::uint64_t number = 0;   // given by copier_submit
};
// What a job moved and cost; code is its failure, source whose it is, stopped_at where
// in the target its bytes stopped.
struct Moved {
  Stats counts;
  Result code = 0;
  bool source = false;
  bool failed = false;
  std::int64_t stopped_at = 0;
  void fail(Result c, bool src) {
    failed = true;
    code = c;
    source = src;
  }
};
// Queues job (starting the thread at the first) and returns its number. The run sees
// jobs done in a fixed rhythm: each submission waits for the job kAhead before it (a
// pending break ends that wait; the job is queued all the same), each drain for all.
// Without a thread the job is made at once, and seen in the same rhythm; with thread
// false no thread is started for it (one already running takes it all the same). 0: no
// memory to hand it over, and nothing of it is kept.
std::uint64_t copier_submit(const CopyJob& job, bool thread);
// True once a break has ended a wait that could not raise it: the copier makes no more
// steps of its jobs, which fail with kBreak. Any thread; the end of the run clears it.
bool copier_cancelled();
// True while the job of that number (0: none) is not seen done.
bool copier_pending(std::uint64_t job);
// True while the copier may still move bytes of the job of that number (0: none): it is
// not done, whether or not the run has seen it done. The run's thread only.
bool copier_at_work(std::uint64_t job);
// The result code of the first failure the run has seen that belongs to h: a job that
// could not write to it, or could not read from it; with filled, also a job that wrote to
// it and could not read its source. heap: the thread had no memory for a job (203), which
// belongs to every file.
Result copier_failure(Handle h, bool filled, bool& heap);
// False while no job has failed: then copier_failure is 0 for every handle.
bool copier_failed();
// Waits for every job; with breaks, as a break point.
void copier_wait_all(bool breaks);
// Waits for every job, as a break point unless the run is stopping: what a file is to
// hold is all there before it is synced, renamed or made again.
void drain_all();
// Waits for every job and ends the thread, as the end of a run does.
void copier_end();
// The least of upto and where the bytes of the jobs into dst stop being known written:
// the first one not seen done, or the seen failure.
std::int64_t copier_written(Handle dst, std::int64_t upto);
// A handle closes: its failures are no one's any more.
void copier_forget(Handle h);
void copier_forget_all();
// True once a report has begun or the program's body has ended: waits no longer honour
// a break.
bool run_stopping();

// Drain points of a file: before it is read, or seeked back, while jobs still write to
// it; before it is written while jobs still read from it; and before it closes. Syncs,
// renames and links wait for every job.
void drain_target(const File& f);
void drain_source(const File& f);
// The failure a job left on f that the run has seen, as its target or as the source it
// could not read; 0 when there is none. A job the thread had no memory for raises 203.
Result copy_failure(const File& f);
// Waits for every job that reads or writes f, then gives the failure of any of them: one
// that could not read its source counts too, since f lacks what it was to write. Before a
// close; quiet (a close that must not stop the run, as in a destructor): no break point,
// and no memory for a job is only its code, 203.
Result settle(const File& f, bool quiet);
// The writeback a job starts once it is done, when the target replaces a file and has
// finished a long stretch by `upto`.
void plan_writeback(File& f, std::int64_t upto, CopyJob& job);

}  // namespace tavo::host
