// The life of a temporary new library: made beside its target, unnamed while it is
// written where the file system allows (so a killed run leaves nothing), named when
// it closes, and renamed onto the target with its data and the rename both on disk.
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/posix/posix.h"

namespace tavo::host {

namespace {

constexpr int kUniqueTries = 100;

// The way linkat reaches an open file that has no name; without /proc there is none.
std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int open_retried(Sys call, const std::string& path, int flags) {
  return sys_call(call, path, -1,
                  [&] { return ::open(path.c_str(), flags | O_CLOEXEC, kNewFileMode); });
}

// Makes f an unnamed file in dir; false where the file system (or a missing /proc)
// does not allow it, and the caller makes a named one instead.
bool make_unnamed(File& f, const std::string& dir) {
  const std::string where = dir.empty() ? "." : dir;
  int fd = open_retried(Sys::Unnamed, where, O_TMPFILE | O_RDWR);
  if (fd < 0) return false;
  if (::access(proc_path(fd).c_str(), F_OK) != 0) {
    ::close(fd);
    return false;
  }
  int err = 0;
  if (adopt(f, fd, f.name, Op::Create, true, false, err) != 0) return false;
  io(f).unnamed = true;
  io(f).temp = f.name;
  return true;
}

Result make_named(File& f, const std::string& dir) {
  for (int attempt = 0; attempt < kUniqueTries; ++attempt, f.name = temp_name(dir)) {
    int err = 0;
    Result rc = attach_flags(f, f.name, Op::Create, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, err);
    if (rc == 0) {
      io(f).temp = f.name;
      track_temp(f.name);
    }
    if (err != EEXIST) return rc;
  }
  return kAccessDenied;
}

}  // namespace

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

Result make_temp(File& f, const std::string& dir) {
  return make_unnamed(f, dir) ? 0 : make_named(f, dir);
}

// Written out first: a name must not be given to a file whose data did not reach it.
Result give_name(File& f) {
  auto& w = io(f);
  drain_target(f);
  if (Result rc = flush_window(f)) return rc;
  const std::string from = proc_path(fd_of(f));
  int rc = sys_call(Sys::Name, w.temp, -1, [&] {
    return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, w.temp.c_str(), AT_SYMLINK_FOLLOW);
  });
  if (rc != 0) return errno == EEXIST ? kAccessDenied : errno_result(errno, Op::Close);
  note_created(w.temp);
  w.unnamed = false;
  track_temp(w.temp);
  return 0;
}

Standing standing_at(const std::string& path) {
  Standing was;
  struct stat st {};
  was.exists = again([&] { return ::stat(path.c_str(), &st); }) == 0;
  was.mode = static_cast<std::uint32_t>(st.st_mode);
  // Made a file, /dev/null would be lost to the whole system.
  if (was.exists && !S_ISREG(st.st_mode)) was.refusal = errno_result(EEXIST, Op::Rename);
  return was;
}

// A file system that cannot sync is left as it is.
Result sync_file(const std::string& path) {
  drain_all();  // the file's bytes are all written before they are synced
  int fd = open_retried(Sys::SyncOpen, path, O_RDONLY);
  if (fd < 0) return map_errno(errno, Op::Rename, path);
  int rc = sys_call(Sys::Sync, path, -1, [&] { return ::fsync(fd); });
  int err = errno;
  stats().sys_syncs++;
  ::close(fd);
  if (rc != 0 && err != EINVAL && err != EROFS) return errno_result(err, Op::Write);
  return 0;
}

void take_mode(const std::string& path, const Standing& was) {
  const mode_t mode = static_cast<mode_t>(was.mode) & 07777 & ~(S_ISUID | S_ISGID);
  again([&] { return ::chmod(path.c_str(), mode); });
}

Result move_onto(const std::string& src, const std::string& dst) {
  return rename_path(src, dst) != 0 ? rename_result(errno, src, dst) : 0;
}

// The rename has happened by now, so a directory that will not sync changes nothing
// the run could still undo: it is left as durable as its file system makes it.
void sync_moved(const std::string& dst) {
  const std::string dir = host_dir(dst);
  const std::string where = dir.empty() ? "." : dir;
  int fd = open_retried(Sys::SyncOpen, where, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  sys_call(Sys::Sync, where, -1, [&] { return ::fsync(fd); });
  stats().sys_syncs++;
  ::close(fd);
}

}  // namespace tavo::host
