// Temporaries that dead runs left beside a target: a kill (or a power cut) between the
// naming of a temporary and its rename leaves a whole new library under a .tavo- name.
// A live run holds a lock on its temporary from before it has a name until it is gone
// and names it with its process, so a later run removes only what nobody holds and
// whose process is gone (or, nobody holding it, that has not changed for a while). The
// names come from the run's listing of the directory (names/lookup.cpp), made once.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/posix/posix.h"

namespace tavo::host {

namespace {

constexpr time_t kStaleSeconds = 60;  // past any creation still under way

// The process a temporary's name gives (".tavo-PID-HEX.tmp"); 0 for a name without one
// (an older run's), -1 for no temporary's name at all.
long owner_of(std::string_view name) {
  if (!temp_named(name)) return -1;
  const std::string middle(name.substr(kTempPrefix.size()));
  char* end = nullptr;
  const long pid = std::strtol(middle.c_str(), &end, 10);
  return end != middle.c_str() && *end == '-' && pid > 0 ? pid : 0;
}

bool process_gone(long pid) {
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

enum class Lock { Held, Free, Unknown };

// Whether another holds a lock on fd; Unknown where the file system keeps no locks.
Lock lock_on(int fd) {
  struct flock lk {};
  lk.l_type = F_RDLCK;  // meets a writer's lock
  lk.l_whence = SEEK_SET;
  if (again([&] { return ::fcntl(fd, F_OFD_GETLK, &lk); }) != 0) return Lock::Unknown;
  return lk.l_type != F_UNLCK ? Lock::Held : Lock::Free;
}

// Nobody holds it, and its process is gone; or, where the lock tells that nobody holds
// it, it has not changed for a while (a number reused, or from another namespace).
bool dead(int fd, const struct stat& st, long pid) {
  const Lock lock = lock_on(fd);
  if (lock == Lock::Held) return false;
  if (process_gone(pid)) return true;
  return lock == Lock::Free && std::time(nullptr) - st.st_ctime > kStaleSeconds;
}

// Looked at only when it is a file (opening a device could do something), and removed
// only while the name still names the file looked at.
void remove_if_dead(const std::string& path, long pid) {
  struct stat named {};
  if (again([&] { return ::lstat(path.c_str(), &named); }) != 0 || !S_ISREG(named.st_mode)) return;
  int fd = again([&] {
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (fd < 0) return;  // another user's, say: not ours to judge
  struct stat st {};
  if (again([&] { return ::fstat(fd, &st); }) == 0 && st.st_dev == named.st_dev &&
      st.st_ino == named.st_ino && dead(fd, st, pid))
    unlink_path(path);
  ::close(fd);
}

}  // namespace

void sweep_dead(const std::string& dir) {
  for (const std::string& name : listed_temps(dir)) {
    const long pid = owner_of(name);
    if (pid >= 0) remove_if_dead(dir + name, pid);
  }
}

}  // namespace tavo::host
