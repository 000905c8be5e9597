// Directory locks: a run that works in a directory holds flock on the directory itself
// (no lock file to leave behind) until the run ends, so two runs on one work directory
// take turns. The wait polls, so that a break is seen within one step, and says once on
// stderr what it waits for (stdout carries only the run's own report).
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/posix/posix.h"

namespace tavo::host {

namespace {

constexpr int kPollMs = 20;

struct HeldLock {
  int fd;
  dev_t dev;
  ino_t ino;
};

struct LockState {
  std::vector<HeldLock> held;
};
LockState Locks;

bool already_held(const struct stat& st) {
  for (const HeldLock& h : Locks.held)
    if (h.dev == st.st_dev && h.ino == st.st_ino) return true;
  return false;
}

// Takes the lock on fd, waiting while another holder has it. False: the file system
// cannot lock here (ENOLCK, EOPNOTSUPP, EINVAL, ...), so the run goes on unlocked.
// A break during the wait stops the run with 250.
bool take_lock(int fd, const std::string& path) {
  for (bool told = false;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!told && errno == EWOULDBLOCK) {
      told = true;
      // Said once, and on standard error: standard output is the run's own report.
      note("", "waiting for another run in the work directory " + path);
    }
    if (wait_ready(-1, kPollMs) < 0 && break_pending()) {
      ::close(fd);
      breakpoint(Site::LockWait);
    }
  }
}

}  // namespace

Result lockdir(std::string_view dir) {
  int err = 0;  // a directory that cannot be listed is locked as spelled
  std::string path = host_path(dir.empty() ? std::string_view(".") : dir, err);
  int fd = again([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return done_with(errno == ENOENT ? kPathNotFound : map_errno(errno, Op::Open, path));
  struct stat st {};
  if (again([&] { return ::fstat(fd, &st); }) != 0 || already_held(st)) {
    ::close(fd);
    return done_with(0);
  }
  if (!take_lock(fd, path)) {
    ::close(fd);
    return done_with(0);
  }
  Locks.held.push_back({fd, st.st_dev, st.st_ino});
  return done_with(0);
}

void locks_release() {
  for (const HeldLock& h : Locks.held) ::close(h.fd);
  Locks.held.clear();
}

}  // namespace tavo::host
