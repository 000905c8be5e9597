// Inputs that are not files: a library or object file given as a pipe, a FIFO or a
// device is read to its real end into an unnamed temporary in the work directory and
// read from there like a file, since its walk needs positions. Each is read once a run;
// opening it again (the existence test, then the pass) gives the same bytes.
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/posix/posix.h"

namespace tavo::host {

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr int kNamedTries = 100;

struct Spooled {
  std::string path;  // as opened
  dev_t dev;         // the input itself
  ino_t ino;
  int fd;  // the temporary holding its bytes
};

struct SpoolState {
  std::vector<Spooled> kept;
};
SpoolState Spools;

// Closes a descriptor at a stop raised while it is held.
struct HeldFd {
  int fd;
  ~HeldFd() {
    if (fd >= 0) ::close(fd);
  }
};

int unnamed_in(const std::string& where) {
  int fd = sys_call(Sys::Unnamed, where, -1,
                    [&] { return ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // No unnamed files here: a named one that loses its name at once.
  const std::string dir = where == "." ? std::string() : where + "/";
  for (int attempt = 0; attempt < kNamedTries; ++attempt) {
    const std::string name = temp_name(dir);
    fd = again([&] {
      return ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (fd >= 0) {
      unlink_path(name);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void put_all(int fd, const unsigned char* p, std::int64_t n, std::int64_t at) {
  while (n > 0) {
    ssize_t k = ::pwrite(fd, p, static_cast<std::size_t>(n), at);
    stats().sys_writes++;
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) runerror(Site::SpoolWrite, kDiskFull);
    stats().bytes_written += static_cast<std::uint64_t>(k);
    p += k;
    n -= k;
    at += k;
  }
}

}  // namespace

int spooled(const std::string& path) {
  for (const Spooled& s : Spools.kept)
    if (s.path == path) return ::fcntl(s.fd, F_DUPFD_CLOEXEC, 0);
  return -1;
}

int spool(int in, const std::string& path, const std::string& name, const struct stat& st) {
  HeldFd input{in};
  for (const Spooled& s : Spools.kept)
    if (s.dev == st.st_dev && s.ino == st.st_ino) return ::fcntl(s.fd, F_DUPFD_CLOEXEC, 0);
  int err = 0;
  const std::string where = spool_dir().empty() ? "." : host_path(spool_dir(), err);
  HeldFd out{unnamed_in(where)};
  if (out.fd < 0) runerror(Site::SpoolCreate, map_errno(errno, Op::Create, where));  // missing: 3
  std::unique_ptr<unsigned char[]> buf(new unsigned char[kChunk]);
  for (std::int64_t total = 0;;) {
    Injected inj = check_fault(Op::Read, name);
    breakpoint(Site::SpoolRound);
    if (inj.code != 0) runerror(Site::SpoolFault, kReadPastEnd);
    ssize_t k = ::read(in, buf.get(), kChunk);
    stats().sys_reads++;
    if (k < 0 && errno == EINTR) continue;  // a break is taken at the top
    if (k < 0) runerror(Site::SpoolRead, kReadPastEnd);
    if (k == 0) break;
    stats().bytes_read += static_cast<std::uint64_t>(k);
    if (total + k > spool_bound()) {
      stop_reason(name, "no end after " + std::to_string(spool_bound()) + " bytes");
      runerror(Site::SpoolBound, kDiskFull);
    }
    put_all(out.fd, buf.get(), k, total);
    total += k;
  }
  Spools.kept.push_back({path, st.st_dev, st.st_ino, out.fd});
  out.fd = -1;
  return ::fcntl(Spools.kept.back().fd, F_DUPFD_CLOEXEC, 0);
}

void spools_release() {
  for (const Spooled& s : Spools.kept) ::close(s.fd);
  Spools = SpoolState{};
}

}  // namespace tavo::host
