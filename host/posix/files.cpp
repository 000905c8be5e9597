// Byte files on POSIX: descriptors opened (without following a terminal or updating
// the access time of a file only read), closed, removed and renamed, the time stamp,
// the identity of two names, preallocation and the windows' aligned buffers.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/posix/posix.h"

namespace tavo::host {

namespace {

constexpr std::size_t kAlign = 4096;

// A file opened only to be read keeps its access time where its owner may say so: a walk
// of a library's heads is a read per module, and each would otherwise update it.
int open_fd(const std::string& path, int flags) {
  bool noatime = (flags & O_ACCMODE) == O_RDONLY;
  for (;;) {
    int fd = ::open(path.c_str(), flags | (noatime ? O_NOATIME : 0) | O_CLOEXEC | O_NOCTTY,
                    kNewFileMode);
    if (fd >= 0) return fd;
    if (errno == EINTR) {
      breakpoint(Site::OpenWait);
    } else if (errno == EPERM && noatime) {
      noatime = false;
    } else {
      return fd;
    }
  }
}

}  // namespace

Result resolve(std::string_view name, Op op, std::string& path) {
  int err = 0;
  path = host_path(name, err);
  return err == 0 ? 0 : errno_result(err, op);
}

Result adopt(File& f, int fd, const std::string& path, Op op, bool writable, bool text, int& err) {
  struct stat st {};
  if (sys_call(Sys::Inspect, path, -1, [&] { return ::fstat(fd, &st); }) != 0 ||
      S_ISDIR(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return errno_result(err, op);  // a directory: EISDIR, access denied
  }
  auto& w = io(f);
  w.handle = fd;
  w.writable = writable;
  w.stream = (text || !writable) && !S_ISREG(st.st_mode);  // an input to read, or to spool
  w.shared = false;
  w.size = st.st_size;
  drop_window(f);
  track_open(&f);
  return 0;
}

// A blocking open (a FIFO) that a break interrupts ends the run here; any other
// interruption is retried. A file this call made itself is removed again when it
// cannot be used.
Result attach_flags(File& f, const std::string& path, Op op, int flags, int& err, bool text) {
  int fd = open_fd(path, flags);
  if (fd < 0) {
    err = errno;
    return map_errno(err, op, path);
  }
  if ((flags & O_CREAT) != 0) note_created(path);
  Result rc = adopt(f, fd, path, op, (flags & O_ACCMODE) != O_RDONLY, text, err);
  if (rc != 0 && (flags & O_EXCL) != 0) unlink_path(path);
  return rc;
}

// Made anew, exclusively and never through a link: only what a stale file of the name
// can be (a file, or a link whose target a plain open would write) is removed first.
// Anything else at the name stays, and the creation is refused.
Result create_fresh(File& f, const std::string& path, Op op) {
  constexpr int kFresh = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
  int err = 0;
  Result rc = attach_flags(f, path, op, kFresh, err);
  struct stat st {};
  if (err != EEXIST || again([&] { return ::lstat(path.c_str(), &st); }) != 0) return rc;
  if (S_ISDIR(st.st_mode)) return errno_result(EISDIR, op);  // the reason a user knows
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return rc;
  if (unlink_path(path) != 0) return map_errno(errno, op, path);
  err = 0;
  return attach_flags(f, path, op, kFresh, err);
}

Result attach(File& f, const std::string& path, Op op, Access access) {
  if (access == Access::Create) return create_fresh(f, path, op);
  int err = 0;
  int flags = access == Access::Into ? O_WRONLY : O_RDONLY;
  return attach_flags(f, path, op, flags, err, access == Access::Text || access == Access::Into);
}

// A copy of the descriptor, so that closing the file leaves the process's input open.
Result attach_input(File& f) {
  int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  int err = errno;
  if (fd < 0) return errno_result(err, Op::Open);
  return adopt(f, fd, f.name, Op::Open, false, true, err);
}

bool regular_file(const std::string& path) {
  struct stat st {};
  return again([&] { return ::stat(path.c_str(), &st); }) == 0 && S_ISREG(st.st_mode);
}

Result close_handle(File& f, bool trim) {
  const auto& w = io(f);
  Result rc = 0;
  if (trim && w.reserved > w.size)
    (void)again([&] { return ::ftruncate(fd_of(f), w.size); });  // give back unused room
  if (::close(fd_of(f)) != 0 && errno != EINTR) rc = errno_result(errno, Op::Close);
  return rc;
}

int rename_path(const std::string& src, const std::string& dst) {
  int rc = sys_call(Sys::Rename, src, -1, [&] { return ::rename(src.c_str(), dst.c_str()); });
  if (rc == 0) note_created(dst);
  return rc;
}

int unlink_path(const std::string& path) {
  return sys_call(Sys::Remove, path, -1, [&] { return ::unlink(path.c_str()); });
}

Result rename_result(int err, const std::string& src, const std::string& dst) {
  if (err != ENOENT) return errno_result(err, Op::Rename);
  struct stat st {};
  if (again([&] { return ::lstat(src.c_str(), &st); }) == 0) return missing_result(dst, Op::Create);
  return missing_result(src, Op::Rename);
}

Result remove_file(const std::string& path) {
  if (Result rc = 0; drop_temp(path, rc)) return rc;
  return unlink_path(path) != 0 ? map_errno(errno, Op::Delete, path) : 0;
}

Result rename_file(const std::string& src, const std::string& dst) {
  return rename_path(src, dst) != 0 ? rename_result(errno, src, dst) : 0;
}

unsigned char* window_alloc(std::size_t n, std::string_view name) {
  if (sys_fault(Sys::Window, name) != 0) return nullptr;
  return static_cast<unsigned char*>(std::aligned_alloc(kAlign, std::max(kAlign, n)));
}

void window_free(unsigned char* buf) { std::free(buf); }

namespace {

std::tm tm_of(const CivilTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  return tm;
}

CivilTime civil_of(const std::tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// In the zone TZ names now, so a change of TZ during the process counts.
bool local_time(const CivilTime& utc, CivilTime& local) {
  std::tm tm = tm_of(utc);
  time_t t = ::timegm(&tm);
  ::tzset();
  if (::localtime_r(&t, &tm) == nullptr) return false;
  local = civil_of(tm);
  return true;
}

}  // namespace

// A time gmtime cannot convert lies beyond a DOS date on one side.
Result filetime(const File& f, std::uint32_t& dostime) {
  if (!is_open(f)) return done_with(kNotOpen);
  struct stat st {};
  if (sys_call(Sys::Stamp, f.name, -1, [&] { return ::fstat(fd_of(f), &st); }) != 0)
    return done_with(errno_result(errno, Op::Seek));  // 6 unless the error says more
  std::tm tm{};
  time_t t = st.st_mtime;
  CivilTime utc{t < 0 ? 0 : 9999, 1, 1, 0, 0, 0};
  if (::gmtime_r(&t, &tm) != nullptr) utc = civil_of(tm);
  dostime = stamp_of(utc, local_time);
  return done_with(0);
}

namespace {

FileId id_of(int rc, const struct stat& st) {
  if (rc != 0) return {};
  return {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

FileId handle_id(const File& f) {
  struct stat st {};
  return id_of(again([&] { return ::fstat(fd_of(f), &st); }), st);
}

FileId entry_id(const std::string& path) {
  struct stat st {};
  return id_of(again([&] { return ::lstat(path.c_str(), &st); }), st);
}

FileId target_id(const std::string& path) {
  struct stat st {};
  return id_of(again([&] { return ::stat(path.c_str(), &st); }), st);
}

FileId stream_id(Stream which) {
  struct stat st {};
  const int fd = which == Stream::Input ? STDIN_FILENO
                 : which == Stream::Output ? STDOUT_FILENO
                                           : STDERR_FILENO;
  return id_of(again([&] { return ::fstat(fd, &st); }), st);
}

constexpr std::int64_t kReserveFrom = 8 << 20;

// KEEP_SIZE leaves the logical size alone, so a run that stops early leaves no tail
// of zeros; close trims what was not used. A small file gets no room: the trim (a
// discard where the disk is mounted with it) cost more than the reservation saved.
Result preallocate(File& f, std::int64_t bytes) {
  if (!is_open(f)) return done_with(kNotOpen);
  auto& w = io(f);
  if (!w.writable || bytes <= w.reserved || bytes < kReserveFrom) return done_with(0);
  if (again([&] { return ::fallocate(fd_of(f), FALLOC_FL_KEEP_SIZE, 0, bytes); }) == 0)
    w.reserved = bytes;
  return done_with(0);
}

}  // namespace tavo::host
