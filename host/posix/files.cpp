// Byte files: opening, creating, closing, deleting and renaming them by their DOS
// names, the list of open handles that the end of a run closes, the temporaries it
// deletes, and the file time stamp. Reads and writes are in window.cpp, the life of a
// temporary in temps.cpp.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host.h"
#include "host/internal.h"

namespace tavo::host {

namespace {

constexpr std::uint16_t kSourceId = kUnitHost | 0x04;

struct FilesState {
  std::vector<File*> open;         // handles to close at the end of the run
  std::vector<std::string> temps;  // host paths made by create_unique, not yet placed
};
FilesState Files;

void release(File& f) {
  std::free(io(f).buf);
  io(f) = {};
  untrack(&f);
}

// Moves the handle of `from` into `to` (closed and without a buffer).
void move_into(File& to, File& from) {
  to.name = std::move(from.name);
  io(to) = std::exchange(io(from), {});
  if (io(to).fd >= 0) std::replace(Files.open.begin(), Files.open.end(), &from, &to);
}

Result open_named(File& f, std::string_view name, Op op, int flags, bool text = false) {
  if (is_open(f)) close_quietly(f);
  f.name = std::string(name);
  Injected inj = check_fault(op, f.name);
  if (inj.code != 0) return done_with(inj.code);
  std::string path;
  if (Result rc = resolve(name, op, path)) return done_with(rc);
  int err = 0;
  return done_with(attach(f, path, op, flags, err, text));
}

}  // namespace

void track_open(File* f) { Files.open.push_back(f); }

void untrack(File* f) {
  auto it = std::find(Files.open.begin(), Files.open.end(), f);
  if (it != Files.open.end()) Files.open.erase(it);
}

void track_temp(const std::string& path) { Files.temps.push_back(path); }

void untrack_temp(const std::string& path) {
  Files.temps.erase(std::remove(Files.temps.begin(), Files.temps.end(), path), Files.temps.end());
}

Result resolve(std::string_view name, Op op, std::string& path) {
  int err = 0;
  path = hostpath(name, err);
  return err == 0 ? 0 : errno_result(err, op);
}

Result resolve_rename(std::string_view from, std::string_view to, std::string& src,
                      std::string& dst) {
  Injected inj = check_fault(Op::Rename, from);
  if (inj.code != 0) return inj.code;
  if (Result rc = resolve(from, Op::Rename, src)) return rc;
  return resolve(to, Op::Rename, dst);
}

Result adopt(File& f, int fd, const std::string& path, Op op, int flags, int& err, bool text) {
  struct stat st {};
  if (sys_call(Sys::Stat, path, -1, [&] { return ::fstat(fd, &st); }) != 0 || S_ISDIR(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return S_ISDIR(st.st_mode) ? kAccessDenied : errno_result(err, op);
  }
  auto& w = io(f);
  w.fd = fd;
  w.writable = (flags & O_ACCMODE) != O_RDONLY;
  w.stream = text && !S_ISREG(st.st_mode);
  w.size = st.st_size;
  drop_window(f);
  track_open(&f);
  return 0;
}

// A file opened only to be read keeps its access time where its owner may say so: a walk
// of a library's heads is a read per module, and each would otherwise update it.
int open_fd(const std::string& path, int flags) {
  bool noatime = (flags & O_ACCMODE) == O_RDONLY;
  for (;;) {
    int fd = ::open(path.c_str(), flags | (noatime ? O_NOATIME : 0) | O_CLOEXEC | O_NOCTTY,
                    kNewFileMode);
    if (fd >= 0) return fd;
    if (errno == EINTR) {
      TAVO_BREAKPOINT();
    } else if (errno == EPERM && noatime) {
      noatime = false;
    } else {
      return fd;
    }
  }
}

// A blocking open (a FIFO) that a break interrupts ends the run here; any other
// interruption is retried. A file this call made itself is removed again when it
// cannot be used.
Result attach(File& f, const std::string& path, Op op, int flags, int& err, bool text) {
  int fd = open_fd(path, flags);
  if (fd < 0) {
    err = errno;
    return map_errno(err, op, path);
  }
  if ((flags & O_CREAT) != 0) note_created(path);
  Result rc = adopt(f, fd, path, op, flags, err, text);
  if (rc != 0 && (flags & O_EXCL) != 0) unlink_path(path);
  return rc;
}

// A job's failure is the close's: the file lacks what the job was to write.
Result close_quietly(File& f) {
  auto& w = io(f);
  Result rc = settle(f);
  if (w.job_out != 0 || w.job_in != 0) copier_forget(w.fd);
  if (rc == 0) rc = flush_window(f);
  if (rc == 0 && w.reserved > w.size) (void)::ftruncate(w.fd, w.size);  // give back unused room
  if (::close(w.fd) != 0 && errno != EINTR && rc == 0) rc = errno_result(errno, Op::Close);
  release(f);
  return rc;
}

File::File(File&& other) noexcept { move_into(*this, other); }

File& File::operator=(File&& other) noexcept {
  if (this == &other) return *this;
  if (is_open(*this)) close_quietly(*this);
  std::free(io_.buf);
  io_.buf = nullptr;
  move_into(*this, other);
  return *this;
}

File::~File() {
  if (is_open(*this)) close_quietly(*this);
  std::free(io_.buf);
}

void files_reset() {
  files_close_all();
  faults_rewind();
}

Result files_close_all() {
  copier_stop();
  Result lost = 0;
  while (!Files.open.empty()) {
    if (io(*Files.open.back()).writable) stats().left_writable++;
    Result rc = close_quietly(*Files.open.back());
    if (lost == 0) lost = rc;
  }
  copier_forget_all();
  for (const std::string& path : Files.temps) unlink_path(path);
  Files.temps.clear();
  locks_release();
  return lost;
}

Result open_read(File& f, std::string_view name) { return open_named(f, name, Op::Open, O_RDONLY); }

Result open_text(File& f, std::string_view name) {
  return open_named(f, name, Op::Open, O_RDONLY, true);
}

Result create(File& f, std::string_view name) {
  return open_named(f, name, Op::Create, O_RDWR | O_CREAT | O_TRUNC);
}

Result close(File& f) {
  if (!is_open(f)) return done_with(kNotOpen);
  Injected inj = check_fault(Op::Close, f.name);
  // A file a job failed to fill gets no name: it is lost with its handle.
  Result lost = settle(f);
  Result named = inj.code == 0 && lost == 0 && io(f).unnamed ? give_name(f) : 0;
  Result rc = close_quietly(f);
  return done_with(inj.code != 0 ? inj.code : named != 0 ? named : rc);
}

Result erase(std::string_view name) {
  Injected inj = check_fault(Op::Delete, name);
  if (inj.code != 0) return done_with(inj.code);
  std::string path;
  if (Result rc = resolve(name, Op::Delete, path)) return done_with(rc);
  if (unlink_path(path) != 0) return done_with(map_errno(errno, Op::Delete, path));
  untrack_temp(path);
  return done_with(0);
}

Result rename(std::string_view from, std::string_view to) {
  std::string src, dst;
  if (Result rc = resolve_rename(from, to, src, dst)) return done_with(rc);
  copier_drain();  // a file is renamed with every byte it was given
  if (rename_path(src, dst) != 0) return done_with(rename_result(errno, src, dst));
  untrack_temp(src);
  return done_with(0);
}

// The stamp is taken in the zone TZ names now, so a change of TZ during the process
// counts; a time localtime cannot convert lies beyond a DOS date on one side.
Result filetime(const File& f, std::uint32_t& dostime) {
  if (!is_open(f)) return done_with(kNotOpen);
  struct stat st {};
  if (sys_call(Sys::Stamp, f.name, -1, [&] { return ::fstat(io(f).fd, &st); }) != 0)
    return done_with(errno_result(errno, Op::Seek));  // 6 unless the error says more
  ::tzset();
  std::tm tm{};
  time_t t = st.st_mtime;
  if (::localtime_r(&t, &tm) == nullptr) tm.tm_year = t < 0 ? -1900 : 9999 - 1900;
  dostime =
      pack_dostime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return done_with(0);
}

bool same_file(std::string_view a, std::string_view b) {
  struct stat sa {
  }, sb{};
  int err = 0;
  std::string pa = hostpath(a, err), pb = hostpath(b, err);
  if (::stat(pa.c_str(), &sa) != 0 || ::stat(pb.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// KEEP_SIZE leaves the logical size alone, so a run that stops early leaves no tail
// of zeros; close trims what was not used.
Result preallocate(File& f, std::int64_t bytes) {
  auto& w = io(f);
  if (!is_open(f)) return done_with(kNotOpen);
  if (!w.writable || bytes <= w.reserved) return done_with(0);
  if (::fallocate(w.fd, FALLOC_FL_KEEP_SIZE, 0, bytes) == 0) w.reserved = bytes;
  return done_with(0);
}

}  // namespace tavo::host
