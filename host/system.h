// What each system's part of the host layer (host/posix/ or host/win32/) gives
// the portable logic of host/: handles opened, read, written and closed, temporaries,
// paths, directory listings and locks, the copier's moves, signals and the console;
// and, at the end, the calls of the contract that each system answers itself. This file
// is the whole list of what a port provides. One set is built, chosen by the build for
// the target system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/internal.h"

namespace tavo::host {

// ---------------------------------------------------------------- files

// The host path of name for op; a directory on the way that cannot be listed is the
// op's failure.
Result resolve(std::string_view name, Op op, std::string& path);
// Opens path into f for op; a failure leaves f closed.
Result attach(File& f, const std::string& path, Op op, Access access);
// Opens the process's standard input into f as Access::Text would, through a handle of
// its own.
Result attach_input(File& f);
// True when path (through links) is a regular file.
bool regular_file(const std::string& path);
// Gives back unused reserved room (with trim) and closes the handle; a failure to close.
Result close_handle(File& f, bool trim);
// True when the host path names an entry, of whatever kind (a dangling link too).
bool entry_exists(const std::string& path);
// What an open file is, and what a host path names now (a link itself, not its target;
// `known` false when nothing): the end of a run removes a file it made only while its
// name still names it.
struct FileId {
  bool known = false;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};
FileId handle_id(const File& f);
FileId entry_id(const std::string& path);   // the entry itself, a link not followed
FileId target_id(const std::string& path);  // the file the path leads to, through links
enum class Stream { Input, Output, Error };
FileId stream_id(Stream which);  // the file a standard stream reads or writes
// Removes and renames a file by host path, for erase and rename.
Result remove_file(const std::string& path);
Result rename_file(const std::string& src, const std::string& dst);
// The directory part of a host path, with its separator; empty for the current directory.
std::string host_dir(const std::string& path);
// The name joined to the current directory (when relative) in the system's own form
// and case, "." and ".." folded where the system folds them; err: the code of a current
// directory that cannot be named (and then name as it is). Leaves the last result alone.
std::string absolute_path(std::string_view name, Result& err);

// ---------------------------------------------------------------- names

// Hands each entry of dir ("" the current one) to `each`, "." and ".." left out. False
// when dir cannot be listed: quietly when it is missing, else with the system's error
// number in err (unless err holds one already); a failure midway is one too.
bool list_entries(const std::string& dir, const std::function<void(std::string_view)>& each,
                  int& err);
// What stands at the name a finished file is to take: whether there is an entry, the
// permissions the system keeps for it, and the refusal when it is no file that may be
// replaced (a device, a FIFO, a directory).
struct Standing {
  bool exists = false;
  std::uint32_t mode = 0;
  Result refusal = 0;
};
Standing standing_at(const std::string& path);
// Pushes a closed file's data to the disk; a file system that cannot is left as it is.
Result sync_file(const std::string& path);
// Gives path its final permissions, where the system keeps them: those of the file it is
// to replace (never the set-id bits), else those of a new file.
void take_mode(const std::string& path, const Standing& was);
// Moves src onto dst, replacing what is there.
Result move_onto(const std::string& src, const std::string& dst);
// Makes a move onto an existing file durable in dst's directory, where the move itself
// does not.
void sync_moved(const std::string& dst);
// Lets go of what the system kept of the temporaries for their moves: the end of a run,
// before the ones not moved are deleted.
void temps_release();
// A fresh name for a temporary in dir (a host directory with its separator, or empty).
std::string temp_name(const std::string& dir);
// This process's number, which temp_name puts into its names.
std::uint64_t process_id();
// Makes f a new temporary in dir under f.name (trying further names from temp_name while
// one is taken), unnamed while it is written where the system allows, and readable by
// nobody else until it takes its target's place. Temporaries that dead runs left in dir
// are removed first (on Windows the system removes them itself).
Result make_temp(File& f, const std::string& dir);
// An unnamed temporary in dir (a host directory, "." for the current one) for the bytes
// of an input that is not a file, open for reading and writing in f: it goes with its
// last handle, however the run ends.
Result spool_temp(File& f, const std::string& dir);
// A second handle of the same open file, or kNoHandle; and the closing of one.
Handle duplicate(Handle h);
void close_raw(Handle h);
// An unnamed temporary closes: its data written out; it stays unnamed (on Windows
// delete-pending), held open, until move_onto names it. A Windows temporary whose
// handle cannot be kept is given its name here, for the move by its name.
Result give_name(File& f);
// An unnamed temporary given up: what the system still holds for it goes.
void forget_temp(const std::string& path);
// The window's buffer of n bytes, aligned for direct transfers; nullptr when there is no
// memory (or a fault rule says so).
unsigned char* window_alloc(std::size_t n, std::string_view name);
// A walk whose steps between the reads of a sparse window are shorter than this reads
// several steps at once: below it a call costs more than the bytes it would copy.
std::int64_t dense_walk_below();
void window_free(unsigned char* buf);

// ---------------------------------------------------------------- transfers

// Writes n bytes at `at`, all of them or a failure, whose place it keeps in failed_at;
// starts writeback after them when the file is marked for it.
Result write_all(File& f, const unsigned char* p, std::int64_t n, std::int64_t at);
// Reads until n bytes or the end of the file; rc tells an error from the end.
std::int64_t read_all(File& f, unsigned char* p, std::int64_t n, std::int64_t at, Result& rc);
// A pipe or device: what arrives, up to want, until its end; a break during the wait
// ends the run, or with breaks false, ends the call with kInterrupted for the caller's
// own break point.
Result read_stream(File& f, unsigned char* p, std::int64_t want, std::size_t& done,
                   bool breaks = true);

// ---------------------------------------------------------------- the copier's moves

// What a copier thread keeps from one job to the next (buffers, a channel).
struct CopyTools;
CopyTools* copy_tools_make();
void copy_tools_free(CopyTools* tools);
// Moves the whole job and starts its writeback; a failure stops it where it is, and so
// does copier_cancelled between two steps (without a failure: short of its end).
Moved copy_job(CopyJob job, CopyTools& tools);
// Starts the copier's thread with every signal held off (a break is the run's thread's to
// see); false when the system gives no thread, std::bad_alloc (the signals as they were)
// when memory for it is refused.
bool start_copier_thread(std::thread& thread, void (*body)());

// ---------------------------------------------------------------- run

void install_break_handlers();
void restore_break_handlers();
// A break has arrived (the system's handler, or a fault rule).
void set_break();
void clear_break();
void locks_release();
// The console's system side: where it reads keys and writes output and error lines.
void console_attach(Handle input, Handle output, Handle error);
// Writes the bytes out, dropping what cannot be written.
void console_put(const char* p, std::size_t n);
// Writes a line to the error stream in one write, dropping what cannot be written.
void console_err(std::string_view line);

// ---------------------------------------------------------------- errors

// The system's words for the error behind the last failure it mapped to a code since
// forget_system_error ("Permission denied"); empty when there was none (an injected
// fault, a code set without a system call).
std::string system_error();
void forget_system_error();
// One key from the terminal that is standard input, as con_readbyte says; -1 otherwise.
int console_key();

// ---------------------------------------------------------------- the contract's own

// Promised in host.h, kinds.h and testhooks.h (see there), and answered by the system
// itself.
Result lockdir(std::string_view dir);
Result preallocate(File& f, std::int64_t bytes);
void set_writeback(File& f, std::string_view replaces);  // a no-op on Windows
Result filetime(const File& f, std::uint32_t& dostime);
std::string fullpath(std::string_view name);
std::string hostpath(std::string_view name, Result& err);
std::string temp_dir();
std::vector<std::string> process_words(int argc, char** argv);
std::vector<std::string> process_environment();
bool env_names_caseless();
void standard_streams_open();  // a no-op on Windows
bool break_pending();
void set_listing_cap(std::size_t entries);  // a no-op on Windows, which lists nothing
void set_offset_transfer(OffsetTransfer form);  // a no-op on POSIX
Result failure_code(Result code, Op op);

}  // namespace tavo::host
