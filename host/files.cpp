// Byte files: opening, creating, closing, deleting and renaming them by their DOS
// names, the list of open handles that the end of a run closes, the temporaries it
// deletes, and the file time stamp. Reads and writes are in window.cpp.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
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

[[maybe_unused]] constexpr std::uint16_t kSourceId = kUnitHost | 0x04;

constexpr int kUniqueTries = 100;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as DOS files have no modes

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

// Opens path into f; err receives errno on failure.
Result attach(File& f, const std::string& path, Op op, int flags, int& err) {
  auto& w = io(f);
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, kNewFileMode);
  } while (fd < 0 && errno == EINTR && !break_pending());
  if (fd < 0) {
    err = errno;
    return map_errno(err, op, path);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    err = EISDIR;
    return kAccessDenied;
  }
  w.fd = fd;
  w.writable = (flags & O_ACCMODE) != O_RDONLY;
  w.pos = 0;
  w.size = st.st_size;
  w.reserved = 0;
  drop_window(f);
  track_open(&f);
  return 0;
}

Result open_named(File& f, std::string_view name, Op op, int flags) {
  if (is_open(f)) close_quietly(f);
  f.name = std::string(name);
  Injected inj = check_fault(op, f.name);
  if (inj.code != 0) return done_with(inj.code);
  int err = 0;
  return done_with(attach(f, hostpath(name, op == Op::Create), op, flags, err));
}

std::string temp_name(const std::string& dir) {
  static std::mt19937_64 gen(
      std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()) << 32 ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  char tag[32];
  std::snprintf(tag, sizeof tag, ".tavo-%012llx.tmp",
                static_cast<unsigned long long>(gen() & 0xFFFFFFFFFFFFull));
  return dir + tag;
}

// The directory part of a host path, with its slash; empty for the current directory.
std::string host_dir(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Pushes a closed file's data to the disk before it replaces a library; a file system
// that cannot sync is left as it is.
Result sync_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return map_errno(errno, Op::Rename, path);
  int rc = ::fsync(fd);
  stats().sys_syncs++;
  int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL && err != EROFS) return errno_result(err, Op::Write);
  return 0;
}

Result rename_result(int err, const std::string& src, const std::string& dst) {
  if (err != ENOENT) return errno_result(err, Op::Rename);
  struct stat st {};
  if (::lstat(src.c_str(), &st) == 0) return missing_result(dst, Op::Create);
  return missing_result(src, Op::Rename);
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

Result close_quietly(File& f) {
  auto& w = io(f);
  Result rc = flush_window(f);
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
  Result lost = 0;
  while (!Files.open.empty()) {
    Result rc = close_quietly(*Files.open.back());
    if (lost == 0) lost = rc;
  }
  for (const std::string& path : Files.temps) ::unlink(path.c_str());
  Files.temps.clear();
  locks_release();
  return lost;
}

Result open_read(File& f, std::string_view name) { return open_named(f, name, Op::Open, O_RDONLY); }

Result create(File& f, std::string_view name) {
  return open_named(f, name, Op::Create, O_RDWR | O_CREAT | O_TRUNC);
}

Result create_unique(File& f, std::string_view near) {
  if (is_open(f)) close_quietly(f);
  std::string dir = host_dir(hostpath(near, true));
  f.name = temp_name(dir);
  Injected inj = check_fault(Op::Create, f.name);
  if (inj.code != 0) return done_with(inj.code);
  for (int attempt = 0; attempt < kUniqueTries; ++attempt, f.name = temp_name(dir)) {
    int err = 0;
    Result rc = attach(f, f.name, Op::Create, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, err);
    if (rc == 0) track_temp(f.name);
    if (err != EEXIST) return done_with(rc);
  }
  return done_with(kAccessDenied);
}

Result close(File& f) {
  if (!is_open(f)) return done_with(kNotOpen);
  Injected inj = check_fault(Op::Close, f.name);
  Result rc = close_quietly(f);
  return done_with(inj.code != 0 ? inj.code : rc);
}

Result erase(std::string_view name) {
  Injected inj = check_fault(Op::Delete, name);
  if (inj.code != 0) return done_with(inj.code);
  std::string path = hostpath(name, false);
  if (::unlink(path.c_str()) != 0) return done_with(map_errno(errno, Op::Delete, path));
  untrack_temp(path);
  return done_with(0);
}

Result rename(std::string_view from, std::string_view to) {
  Injected inj = check_fault(Op::Rename, from);
  if (inj.code != 0) return done_with(inj.code);
  std::string src = hostpath(from, false), dst = hostpath(to, true);
  if (::rename(src.c_str(), dst.c_str()) != 0) return done_with(rename_result(errno, src, dst));
  untrack_temp(src);
  return done_with(0);
}

Result replace(std::string_view from, std::string_view to) {
  Injected inj = check_fault(Op::Rename, from);
  if (inj.code != 0) return done_with(inj.code);
  std::string src = hostpath(from, false), dst = hostpath(to, true);
  // Only a file that takes an existing one's place is synced first: a crash must not
  // cost the earlier library. A new name has nothing to lose, and the sync would cost
  // more than the whole copy.
  struct stat st {};
  bool replacing = ::stat(dst.c_str(), &st) == 0;
  if (replacing) {
    if (Result rc = sync_file(src)) return done_with(rc);
    if (S_ISREG(st.st_mode)) ::chmod(src.c_str(), st.st_mode & 07777);
  }
  if (::rename(src.c_str(), dst.c_str()) != 0) return done_with(rename_result(errno, src, dst));
  untrack_temp(src);
  return done_with(0);
}

// The stamp is taken in the zone TZ names now, so a change of TZ during the process
// counts; a time localtime cannot convert lies beyond a DOS date on one side.
Result filetime(const File& f, std::uint32_t& dostime) {
  if (!is_open(f)) return done_with(kNotOpen);
  struct stat st {};
  if (::fstat(io(f).fd, &st) != 0) return done_with(kBadHandle);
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
  std::string pa = hostpath(a, false), pb = hostpath(b, false);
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
