// The life of a temporary new library: made beside its target, unnamed while it is
// written where the file system allows (so a killed run leaves nothing), held open and
// locked until its rename, given its final mode and synced while still unnamed, and
// named only for the rename onto the target, which follows at once. Where it must have
// a name all along, it has one only its owner can open until then.
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/posix/posix.h"

namespace tavo::host {

namespace {

constexpr int kUniqueTries = 100;
constexpr mode_t kPrivateMode = 0600;

// A temporary of the run: a descriptor of its own keeps it (and the lock that tells a
// later run it lives) until it is renamed or given up, whoever closes the File.
struct Held {
  std::string temp;  // the name it takes (named: has)
  int fd;
  bool unnamed;
  mode_t fresh;  // the mode a new file gets here, from the umask
};

struct TempState {
  std::vector<Held> held;
};
TempState Temps;

// The way linkat reaches an open file that has no name; without /proc there is none.
std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int open_retried(Sys call, const std::string& path, int flags) {
  return sys_call(call, path, -1,
                  [&] { return ::open(path.c_str(), flags | O_CLOEXEC, kNewFileMode); });
}

Held* held_at(const std::string& path) {
  for (Held& h : Temps.held)
    if (h.temp == path) return &h;
  return nullptr;
}

// Read once, put back at once: nothing else of the process makes files meanwhile.
mode_t fresh_mode() {
  const mode_t mask = ::umask(077);
  ::umask(mask);
  return kNewFileMode & ~mask;
}

// The lock a later run looks for (see sweep_dead) is taken before the file has a name;
// a file system without locks has none, and the process in the name stands alone.
// False when there is no descriptor left for it.
bool hold(const File& f, bool unnamed) {
  const int fd = ::fcntl(fd_of(f), F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return false;
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  again([&] { return ::fcntl(fd, F_OFD_SETLK, &lk); });
  Temps.held.push_back({io(f).temp, fd, unnamed, fresh_mode()});
  track_temp(io(f).temp);
  return true;
}

void release(const std::string& path) {
  for (auto it = Temps.held.begin(); it != Temps.held.end(); ++it) {
    if (it->temp != path) continue;
    ::close(it->fd);
    Temps.held.erase(it);
    return;
  }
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
  if (hold(f, true)) return true;
  close_quietly(f);
  return false;
}

Result make_named(File& f, const std::string& dir) {
  constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY;
  for (int attempt = 0; attempt < kUniqueTries; ++attempt, f.name = temp_name(dir)) {
    int fd = again([&] { return ::open(f.name.c_str(), kFlags | O_CLOEXEC, kPrivateMode); });
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return map_errno(errno, Op::Create, f.name);
    note_created(f.name);
    int err = 0;
    Result rc = adopt(f, fd, f.name, Op::Create, true, false, err);
    io(f).temp = f.name;
    if (rc == 0 && !hold(f, false)) {
      close_quietly(f);
      rc = kTooManyOpen;
    }
    if (rc != 0) unlink_path(f.name);
    return rc;
  }
  return kAccessDenied;
}

// Gives the held file its name, for the rename that follows.
Result name_held(Held& h) {
  const std::string from = proc_path(h.fd);
  int rc = sys_call(Sys::Name, h.temp, -1, [&] {
    return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, h.temp.c_str(), AT_SYMLINK_FOLLOW);
  });
  if (rc != 0) return errno == EEXIST ? kAccessDenied : errno_result(errno, Op::Rename);
  note_created(h.temp);
  h.unnamed = false;
  return 0;
}

}  // namespace

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

Result make_temp(File& f, const std::string& dir) {
  sweep_dead(dir);
  return make_unnamed(f, dir) ? 0 : make_named(f, dir);
}

// Readable by its owner only: it holds another program's output. Where the file system
// has no unnamed files, a named one loses its name at once.
Result spool_temp(File& f, const std::string& dir) {
  f.name = dir;
  int fd = open_retried(Sys::Unnamed, dir, O_TMPFILE | O_RDWR);
  for (int attempt = 0; fd < 0 && attempt < kUniqueTries; ++attempt) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != EEXIST) break;
    f.name = temp_name(dir == "." ? std::string() : dir + "/");
    fd = again([&] {
      return ::open(f.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    kPrivateMode);
    });
    if (fd >= 0) unlink_path(f.name);
  }
  if (fd < 0) return map_errno(errno, Op::Create, f.name);
  again([&] { return ::fchmod(fd, kPrivateMode); });
  int err = 0;
  return adopt(f, fd, f.name, Op::Create, true, false, err);
}

// A temporary is moved by its name here: nothing is kept.
void temps_release() {}

Handle duplicate(Handle h) {
  return again([&] { return ::fcntl(static_cast<int>(h), F_DUPFD_CLOEXEC, 0); });
}

void close_raw(Handle h) { ::close(static_cast<int>(h)); }

// Written out first: the file keeps no byte of its own back when its name comes.
Result give_name(File& f) {
  drain_target(f);
  return flush_window(f);
}

void forget_temp(const std::string& path) { release(path); }

bool drop_temp(const std::string& path, Result& rc) {
  Held* h = held_at(path);
  if (h == nullptr) return false;
  const bool named = !h->unnamed;
  release(path);
  rc = named && unlink_path(path) != 0 ? map_errno(errno, Op::Delete, path) : 0;
  return true;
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

// A file system that cannot sync is left as it is. A held temporary is synced through
// its own descriptor, before it has a name.
Result sync_file(const std::string& path) {
  drain_all();  // the file's bytes are all written before they are synced
  const Held* h = held_at(path);
  int fd = h != nullptr ? h->fd : open_retried(Sys::SyncOpen, path, O_RDONLY);
  if (fd < 0) return map_errno(errno, Op::Rename, path);
  int rc = sys_call(Sys::Sync, path, -1, [&] { return ::fsync(fd); });
  int err = errno;
  stats().sys_syncs++;
  if (h == nullptr) ::close(fd);
  if (rc != 0 && err != EINVAL && err != EROFS) return errno_result(err, Op::Write);
  return 0;
}

void take_mode(const std::string& path, const Standing& was) {
  const Held* h = held_at(path);
  if (!was.exists && h == nullptr) return;  // made as a new file is
  const mode_t mode =
      was.exists ? static_cast<mode_t>(was.mode) & 07777 & ~(S_ISUID | S_ISGID) : h->fresh;
  if (h != nullptr) {
    again([&] { return ::fchmod(h->fd, mode); });
  } else {
    again([&] { return ::chmod(path.c_str(), mode); });
  }
}

// A held temporary unnamed so far is named here and renamed at once. Its descriptor goes
// once it is the target; a failed rename leaves it to the end of the run, which removes
// the name.
Result move_onto(const std::string& src, const std::string& dst) {
  Held* h = held_at(src);
  if (h != nullptr && h->unnamed) {
    if (Result rc = name_held(*h)) return rc;
  }
  if (rename_path(src, dst) != 0) return rename_result(errno, src, dst);
  if (h != nullptr) release(src);
  return 0;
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
