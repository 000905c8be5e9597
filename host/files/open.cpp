// Byte files by their DOS names: opening, closing, deleting and renaming them, whether
// two names are one file, the list of open handles that the end of a run closes, the
// temporaries it deletes and the files create made, which erase_made removes only while
// their names still name them. Reads and writes are in window.cpp; the system's side of
// each call in posix/ or win32/files.cpp.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "host/system.h"

namespace tavo::host {

namespace {

struct FilesState {
  std::vector<File*> open;         // handles to close at the end of the run
  std::vector<std::string> temps;  // host paths made by create_unique, not yet placed
  std::vector<std::pair<std::string, FileId>> made;  // host paths made by create
};
FilesState Files;

// The state of a file just closed: its window's buffer freed, the rest as new.
void release(File& f) {
  window_free(io(f).buf);
  io(f) = {};
  untrack(&f);
}

}  // namespace

const File::Io FileAccess::Closed{};

void FileAccess::take(File& to, File& from) {
  to.name = std::move(from.name);
  to.io_ = std::exchange(from.io_, nullptr);
  if (is_open(to)) std::replace(Files.open.begin(), Files.open.end(), &from, &to);
}

File::Io& FileAccess::made(File& f) {
  f.io_ = new File::Io;
  return *f.io_;
}

void FileAccess::drop(File& f) {
  if (f.io_ == nullptr) return;
  window_free(f.io_->buf);
  delete f.io_;
  f.io_ = nullptr;
}

void track_open(File* f) { Files.open.push_back(f); }

void untrack(File* f) {
  auto it = std::find(Files.open.begin(), Files.open.end(), f);
  if (it != Files.open.end()) Files.open.erase(it);
}

void track_temp(const std::string& path) { Files.temps.push_back(path); }

void untrack_temp(const std::string& path) {
  Files.temps.erase(std::remove(Files.temps.begin(), Files.temps.end(), path), Files.temps.end());
}

Result resolve_rename(std::string_view from, std::string_view to, std::string& src,
                      std::string& dst) {
  Injected inj = check_fault(Op::Rename, from);
  if (inj.code != 0) return inj.code;
  if (Result rc = resolve(from, Op::Rename, src)) return rc;
  return resolve(to, Op::Rename, dst);
}

// A refusal stays with the handle, so that a later use that meets 103 can tell why.
Result open_named(File& f, std::string_view name, Op op, Access access) {
  if (is_open(f)) close_quietly(f);
  f.name = std::string(name);
  Injected inj = check_fault(op, f.name);
  std::string path;
  Result rc = inj.code != 0 ? inj.code : resolve(name, op, path);
  if (rc == 0 && access == Access::Read && spooled(f, path)) return done_with(0);
  if (rc == 0) rc = attach(f, path, op, access);
  if (rc == 0 && access == Access::Read) spool_or_stop(f, path);
  if (rc == 0 && access == Access::Create) Files.made.emplace_back(path, handle_id(f));
  return done_with(refused(f, op, rc));
}

// A job's failure is the close's: the file lacks what the job was to write.
Result close_quietly(File& f) {
  auto& w = io(f);
  Result rc = settle(f, true);
  if (w.job_out != 0 || w.job_in != 0) copier_forget(w.handle);
  if (rc == 0) rc = flush_window(f);
  Result closed = close_handle(f, rc == 0);
  if (rc == 0) rc = closed;
  release(f);
  return rc;
}

File::File(File&& other) noexcept { FileAccess::take(*this, other); }

File& File::operator=(File&& other) noexcept {
  if (this == &other) return *this;
  if (is_open(*this)) close_quietly(*this);
  FileAccess::drop(*this);
  FileAccess::take(*this, other);
  return *this;
}

File::~File() {
  if (is_open(*this)) close_quietly(*this);
  FileAccess::drop(*this);
}

void files_reset() {
  files_close_all();
  faults_rewind();
}

Result files_close_all() {
  copier_end();
  Result lost = 0;
  while (!Files.open.empty()) {
    File& f = *Files.open.back();
    if (io(f).writable) stats().left_writable++;
    Result rc = close_quietly(f);
    if (lost == 0 && rc != 0) stop_reason(f.name, "cannot close: " + codetext(rc));
    if (lost == 0) lost = rc;
  }
  copier_forget_all();
  temps_release();
  for (const std::string& path : Files.temps) remove_file(path);
  Files.temps.clear();
  Files.made.clear();
  spools_release();
  locks_release();
  return lost;
}

Result open_read(File& f, std::string_view name) {
  return open_named(f, name, Op::Open, Access::Read);
}

Result open_text(File& f, std::string_view name) {
  return open_named(f, name, Op::Open, Access::Text);
}

Result open_input(File& f) {
  if (is_open(f)) close_quietly(f);
  f.name.assign(1, '-');  // gcc 12 warns falsely on assigning the literal
  Injected inj = check_fault(Op::Open, f.name);
  Result rc = inj.code != 0 ? inj.code : attach_input(f);
  return done_with(refused(f, Op::Open, rc));
}

// The look at the path comes first, so a regular file is never opened for writing here;
// one that takes the name meanwhile is closed again untouched.
Result open_into(File& f, std::string_view name, bool& into) {
  into = false;
  if (is_open(f)) close_quietly(f);
  std::string path;
  if (Result rc = resolve(name, Op::Create, path)) return done_with(rc);
  if (regular_file(path)) return done_with(0);
  Result rc = open_named(f, name, Op::Create, Access::Into);
  if (rc == kFileNotFound || rc == kPathNotFound) return done_with(0);
  if (rc == 0 && !io(f).stream) {
    close_quietly(f);
    return done_with(0);
  }
  into = rc == 0;
  return rc;
}

Result create(File& f, std::string_view name) {
  return open_named(f, name, Op::Create, Access::Create);
}

Result close(File& f) {
  if (!is_open(f)) return done_with(kNotOpen);
  Injected inj = check_fault(Op::Close, f.name);
  // A file a job failed to fill gets no name: it is lost with its handle.
  Result lost = settle(f, false);
  const bool unnamed = io(f).unnamed;
  const std::string temp = io(f).temp;
  Result named = inj.code == 0 && lost == 0 && unnamed ? give_name(f) : 0;
  Result rc = close_quietly(f);
  rc = inj.code != 0 ? inj.code : named != 0 ? named : rc;
  if (unnamed && (rc != 0 || lost != 0)) forget_temp(temp);
  return done_with(rc);
}

void discard(File& f) {
  if (!is_open(f)) return;
  const bool unnamed = io(f).unnamed;
  const std::string temp = io(f).temp;
  drop_window(f);  // nothing of it is kept, so nothing is written back
  close_quietly(f);
  if (temp.empty()) return;
  if (unnamed) {
    forget_temp(temp);
  } else {
    remove_file(temp);
  }
  untrack_temp(temp);
}

namespace {

// The path's latest making by create, which a name made twice in a run names. Looked at
// afresh, though the lookup has just looked: what the name names now, just before it
// goes, is what must be the run's own.
bool still_made(const std::string& path) {
  auto it = std::find_if(Files.made.rbegin(), Files.made.rend(),
                         [&](const auto& m) { return m.first == path; });
  return it != Files.made.rend() && it->second.known && entry_id(path) == it->second;
}

Result erase_path(std::string_view name, bool onlyMade) {
  Injected inj = check_fault(Op::Delete, name);
  if (inj.code != 0) return done_with(inj.code);
  std::string path;
  if (Result rc = resolve(name, Op::Delete, path)) return done_with(rc);
  if (onlyMade && !still_made(path)) return done_with(0);
  if (Result rc = remove_file(path)) return done_with(rc);
  untrack_temp(path);
  return done_with(0);
}

// Files are compared by identity, so that two spellings of one file, or a link to it,
// are the same file.
bool same_target(std::string_view name, FileId other) {
  Result err = 0;
  return other.known && target_id(hostpath(name, err)) == other;
}

}  // namespace

// b first: what is compared with a name not made yet (a new library, a work file)
// needs no look at the other.
bool same_file(std::string_view a, std::string_view b) {
  Result err = 0;
  return same_target(a, target_id(hostpath(b, err)));
}

bool is_standard_output(std::string_view name) {
  return same_target(name, stream_id(Stream::Output));
}

bool is_standard_error(std::string_view name) {
  return same_target(name, stream_id(Stream::Error));
}

bool is_standard_input(std::string_view name) {
  return same_target(name, stream_id(Stream::Input));
}

Result erase(std::string_view name) { return erase_path(name, false); }

Result erase_made(std::string_view name) { return erase_path(name, true); }

Result rename(std::string_view from, std::string_view to) {
  std::string src, dst;
  if (Result rc = resolve_rename(from, to, src, dst)) return done_with(rc);
  drain_all();  // a file is renamed with every byte it was given
  if (Result rc = rename_file(src, dst)) return done_with(rc);
  untrack_temp(src);
  return done_with(0);
}

}  // namespace tavo::host
