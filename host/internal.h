// What the host layer's own files share and nobody else calls: the resets a run
// needs, the bookkeeping of open files, the result-code mapping and the break-aware wait.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "host/host.h"

namespace tavo::host {

constexpr std::uint16_t kUnitHost = 0x0100;

void console_reset(int in_fd, int out_fd);
void heap_reset(std::size_t budget);
void heap_release_all();
void files_reset();
// Closes every file still open, deletes the temporaries and drops the directory locks.
// Returns the first failure to write back buffered data, 0 when there was none.
Result files_close_all();
void locks_release();
// The case-insensitive lookup's listings are kept from begin to end of a run.
void listings_begin();
void listings_end();
// The entry of dir that spells comp ignoring ASCII case, first in byte order; comp itself
// when none does, or when dir is missing (what is made or opened there then fails for
// that). Any other failure to list dir is left in err.
std::string match_entry(const std::string& dir, const std::string& comp, int& err);
// The directory part of a host path, with its slash; empty for the current directory.
std::string host_dir(const std::string& path);
// True when path names an entry, of whatever kind (a dangling link too).
bool entry_exists(const std::string& path);
// The run has made a directory entry at path (created, linked or renamed to).
void note_created(const std::string& path);
// Test hook: directories of `entries` or more are not kept (0: the built-in bound).
void set_listing_cap(std::size_t entries);

// ---------------------------------------------------------------- results and faults

// What an injected fault asks of one operation: fail with code (0: do not fail) after
// moving at most `transfer` bytes (-1: no limit).
struct Injected {
  Result code = 0;
  std::int64_t transfer = -1;
};
// Counts the operation and applies the fault rules that match it.
Injected check_fault(Op op, std::string_view name);
void faults_rewind();
// The errno an injected SysFault gives the next call of a kind on path; 0 for none.
int sys_fault(Sys call, std::string_view path);
// Makes a system call that signals failure by returning `bad`, as `call` on path: an
// injected errno fails it first, and a call that fails with EINTR is made again (a
// break stays pending for the next break point).
template <class T, class F>
T sys_call(Sys call, std::string_view path, T bad, F&& f) {
  for (;;) {
    if (int e = sys_fault(call, path)) {
      errno = e;
      if (e == EINTR) continue;
      return bad;
    }
    T r = f();
    if (r != bad || errno != EINTR) return r;
  }
}
// Records code as the result of the last file operation and returns it.
Result done_with(Result code);
void set_result(Result code);
// errno to the DOS numbering for an operation; ENOENT is left to missing_result.
Result errno_result(int err, Op op);
// The errnos of a target that has no room left, 101 on a write.
inline bool disk_full(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }
// ENOENT on path: 2 when the directory on the way exists, else 3 (always 3 for create).
Result missing_result(const std::string& path, Op op);
Result map_errno(int err, Op op, const std::string& path);

// ---------------------------------------------------------------- files

// The host layer's way into a File's handle and window.
struct FileAccess {
  static auto& of(File& f) { return f.io_; }
  static const auto& of(const File& f) { return f.io_; }
  static constexpr std::int64_t kDefaultSpan = File::kDefaultSpan;
};
inline auto& io(File& f) { return FileAccess::of(f); }
inline const auto& io(const File& f) { return FileAccess::of(f); }

constexpr mode_t kNewFileMode = 0666;  // less the umask, as DOS files have no modes

// The host path of name for op; a directory on the way that cannot be listed is the
// op's failure.
Result resolve(std::string_view name, Op op, std::string& path);
// What rename and replace do first: the Rename fault of `from`, then both host paths.
Result resolve_rename(std::string_view from, std::string_view to, std::string& src,
                      std::string& dst);
// Opens path into f (text: see open_text); err receives errno on failure.
Result attach(File& f, const std::string& path, Op op, int flags, int& err, bool text = false);
// Makes f the handle of the open fd (closed again on failure).
Result adopt(File& f, int fd, const std::string& path, Op op, int flags, int& err,
             bool text = false);
// An unnamed temporary's data written and its reserved name given to it.
Result give_name(File& f);
// rename(2) and unlink(2) as Sys::Rename and Sys::Unlink, again after EINTR; 0 or -1
// with errno.
int rename_path(const std::string& src, const std::string& dst);
int unlink_path(const std::string& path);
// The DOS result of a failed rename of src onto dst.
Result rename_result(int err, const std::string& src, const std::string& dst);

void track_open(File* f);
void untrack(File* f);
void track_temp(const std::string& path);
void untrack_temp(const std::string& path);
// Writes back the dirty part of the window; the window keeps its data.
Result flush_window(File& f);
// Moves at most n bytes from source's position into f's window at f's position (as far
// as the window reaches), from the source's window when it holds them, else read straight
// from its file; both positions advance, got tells how many.
Result fill_from(File& f, File& source, std::int64_t n, std::int64_t& got, bool& source_failed);
// Starts writeback of [written, upto) of a file marked for it, once that is a long stretch.
void start_writeback(File& f, std::int64_t upto);
void drop_window(File& f);
// Closes the handle without counting, fault or result: write back, trim, close.
Result close_quietly(File& f);

// ---------------------------------------------------------------- the copier

// A long run for the copier thread: n bytes from descriptor src at `from` to dst at `to`.
// The fault rules are applied when it is queued; the errnos they chose travel with it.
struct CopyJob {
  int src = -1;
  int dst = -1;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t n = 0;
  int copy_fault = 0;          // the first in-kernel step fails so (EINTR: it is made again)
  int read_fault = 0;          // after a refusal, the first read of the source fails so
  int pipe_fault = 0;          // no pipe for this job: copy_file_range moves it
  std::int64_t sync_from = 0;  // writeback of [sync_from, sync_to) started once it is done
  std::int64_t sync_to = 0;
  int sync_fault = 0;
};
// Queues job (starting the thread at the first) and returns its number, waiting while the
// queue is full; a pending break ends that wait and the job is queued all the same.
std::uint64_t copier_submit(const CopyJob& job);
// True while the job of that number (0: none) is not known to be done.
bool copier_pending(std::uint64_t job);
// Waits until every queued job is done, and adds the copier's counts to stats(); at once
// when nothing was queued since the last time.
void copier_drain();
// The result code of the first failed job that wrote to dst, or whose reading of src
// failed (0: none); source tells that it was the reading of src.
Result copier_failure(int dst, int src, bool& source);
// A descriptor closes: its failures are no one's any more.
void copier_forget(int fd);
void copier_forget_all();
// Drops the queued jobs (their targets count as failed), waits for the one in flight and
// ends the thread: the end of a run.
void copier_stop();
// Test hooks: the copier takes no job while held; runs from `bytes` on go to the copier
// (0: the built-in length).
void copier_hold(bool hold);
void set_kernel_copy(std::int64_t bytes);
// Test hook: ends the copier thread, and while refuse holds, no thread starts, as where
// the system gives none: every job is then copied at once, in the caller's thread.
void copier_refuse_thread(bool refuse);

// Drain points of a file: before it is read, or seeked back, while jobs still write to
// it; before it is written while jobs still read from it; and before it closes. Syncs,
// renames and links wait for every job.
void drain_target(const File& f);
void drain_source(const File& f);
// The failure a job left on f, as its target or as the source it could not read; 0 when
// there is none.
Result copy_failure(const File& f);
// Waits for every job that reads or writes f, then gives copy_failure: before a close.
Result settle(const File& f);

// ---------------------------------------------------------------- waiting

// Waits until fd is readable (fd < 0: no descriptor) or timeout_ms runs out (< 0: no
// limit). The break signals are held off except inside the wait itself, so one that
// arrives just before it cannot be missed. Returns 1 ready, 0 timed out, -1 on a
// pending break or an error.
int wait_ready(int fd, int timeout_ms);

}  // namespace tavo::host
