// Directory locks: a run that works in a directory holds flock on the lock file
// TAVOWRK.LCK there until the run ends, so two runs on one work directory take turns.
// The file is made exclusively, never through a link, readable by its owner alone, so
// nobody else can open it to stall the run; one that is not this user's own is refused.
// It is removed while still held at the end of the run, so a waiting run that then gets
// the lock of a file no longer at the name tries again. The wait polls, so that a break
// is seen within one step, says once on stderr what it waits for and whom (the holder
// writes its process number into the file), and ends after TAVOLOCKWAIT seconds when
// the environment gives that bound.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/posix/posix.h"

namespace tavo::host {

namespace {

constexpr int kPollMs = 20;
constexpr const char* kLockName = "TAVOWRK.LCK";
constexpr std::string_view kBoundVariable = "TAVOLOCKWAIT=";

struct HeldLock {
  int fd;
  dev_t dev;  // the directory
  ino_t ino;
  std::string file;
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

bool same_entry(int fd, const std::string& file) {
  struct stat a {
  }, b{};
  return again([&] { return ::fstat(fd, &a); }) == 0 &&
         again([&] { return ::lstat(file.c_str(), &b); }) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

std::string user_name(uid_t uid) {
  struct passwd pw {
  }, *found = nullptr;
  char names[1024];
  if (::getpwuid_r(uid, &pw, names, sizeof names, &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(uid);
}

// " (process N of user U)" from what the holder wrote into the file and its owner.
std::string holder(int fd) {
  char buf[32] = {};
  ssize_t n = again([&] { return ::pread(fd, buf, sizeof buf - 1, 0); });
  struct stat st {};
  if (n <= 0 || again([&] { return ::fstat(fd, &st); }) != 0) return {};
  const long pid = std::strtol(buf, nullptr, 10);
  return pid > 0 ? " (process " + std::to_string(pid) + " of user " + user_name(st.st_uid) + ")"
                 : "";
}

// A lock file this user made: a file of its own that nobody else may open, under one name.
bool own_lock(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
         st.st_nlink == 1;
}

// Whether an open of the file elsewhere holds a lock on it; false where it cannot be
// opened to see (removing it then decides).
bool held_elsewhere(const std::string& file) {
  int fd = again([&] {
    return ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

void refuse(const std::string& file, const std::string& why) {
  stop_reason(file, why);
  runerror(Site::LockRefused, kNotOpen);
}

// Anything but this user's own lock file at the name is removed as a stale work file
// would be: a link, or a file nobody holds. A file another run holds, one that cannot be
// removed (another user's in a sticky directory) and anything but a file are refused.
void clear_name(const std::string& file, const struct stat& st) {
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    refuse(file,
           "is no lock file but a FIFO, a device or a directory; remove it or work elsewhere");
  if (S_ISREG(st.st_mode) && held_elsewhere(file))
    refuse(file, "held by a run of user " + user_name(st.st_uid) +
                     ", which this user's runs do not wait for; work elsewhere");
  if (again([&] { return ::unlink(file.c_str()); }) != 0 && errno != ENOENT)
    refuse(file, "another user's, cannot remove it: " + std::string(std::strerror(errno)));
}

// The lock file, made anew or this user's own one from before; -1 where the directory
// takes no file (the work files will say why), and the run goes on unlocked.
int open_lock(const std::string& file) {
  for (;;) {
    constexpr int kMade = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int fd = again([&] { return ::open(file.c_str(), kMade, 0600); });
    if (fd >= 0 || errno != EEXIST) return fd;
    struct stat st {};
    if (again([&] { return ::lstat(file.c_str(), &st); }) != 0) continue;  // gone meanwhile
    if (!own_lock(st)) {
      clear_name(file, st);
      continue;
    }
    fd = again([&] { return ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0 && errno != ENOENT) return -1;
    if (fd >= 0 && same_entry(fd, file)) return fd;
    if (fd >= 0) ::close(fd);  // replaced meanwhile: looked at again
  }
}

// Seconds TAVOLOCKWAIT allows the wait; -1 without a bound.
long wait_bound() {
  for (const std::string& e : Run.Env) {
    if (!e.starts_with(kBoundVariable)) continue;
    char* end = nullptr;
    const long s = std::strtol(e.c_str() + kBoundVariable.size(), &end, 10);
    return end != e.c_str() + kBoundVariable.size() && *end == '\0' && s >= 0 ? s : -1;
  }
  return -1;
}

struct Wait {
  std::string dir;
  bool told = false;
  long bound = wait_bound();
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
};

// Takes the lock on fd, waiting while another holder has it. False: the file system
// cannot lock here (ENOLCK, EOPNOTSUPP, EINVAL, ...), so the run goes on unlocked.
// A break during the wait stops the run with 250, the bound with 103.
bool take_lock(int fd, const std::string& file, Wait& w) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    if (!w.told) {
      w.told = true;
      // Said once, and on standard error: standard output is the run's own report.
      note("", "waiting for another run in the work directory " + w.dir + holder(fd));
    }
    const auto waited = std::chrono::steady_clock::now() - w.since;
    if (w.bound >= 0 && waited >= std::chrono::seconds(w.bound)) {
      const std::string who = holder(fd);
      ::close(fd);
      refuse(file, "held by another run" + who + " for more than " + std::to_string(w.bound) +
                       " s (TAVOLOCKWAIT)");
    }
    if (wait_ready(-1, kPollMs) < 0 && break_pending()) {
      ::close(fd);
      breakpoint(Site::LockWait);
    }
  }
}

// The lock file held, and still at its name: -1 where the run goes on unlocked.
int lock_file(const std::string& file, Wait& w) {
  for (;;) {
    int fd = open_lock(file);
    if (fd < 0) return -1;
    if (!take_lock(fd, file, w)) {
      ::close(fd);
      return -1;
    }
    if (same_entry(fd, file)) return fd;
    ::close(fd);  // its holder removed it on its way out
  }
}

}  // namespace

Result lockdir(std::string_view dir) {
  int err = 0;  // a directory that cannot be listed is locked as spelled
  std::string path = host_path(dir.empty() ? std::string_view(".") : dir, err);
  int dirfd = again([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (dirfd < 0)
    return done_with(errno == ENOENT ? kPathNotFound : map_errno(errno, Op::Open, path));
  struct stat st {};
  const bool known = again([&] { return ::fstat(dirfd, &st); }) == 0;
  ::close(dirfd);
  if (!known || already_held(st)) return done_with(0);
  const std::string file =
      path == "." ? kLockName : path + (path.back() == '/' ? "" : "/") + kLockName;
  Wait w;
  w.dir = path;
  int fd = lock_file(file, w);
  if (fd < 0) return done_with(0);
  const std::string pid = std::to_string(process_id()) + "\n";
  if (again([&] { return ::ftruncate(fd, 0); }) == 0)
    (void)again([&] { return ::pwrite(fd, pid.data(), pid.size(), 0); });
  Locks.held.push_back({fd, st.st_dev, st.st_ino, file});
  return done_with(0);
}

// Removed while held, and only while the name still names it.
void locks_release() {
  for (const HeldLock& h : Locks.held) {
    if (same_entry(h.fd, h.file)) again([&] { return ::unlink(h.file.c_str()); });
    ::close(h.fd);
  }
  Locks.held.clear();
}

}  // namespace tavo::host
