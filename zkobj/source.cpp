// The buffered reader: one window refilled with pread at the position it is needed,
// no host run loop and no stops, so every fault comes back to the command that asked.
#include "zkobj/source.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavo::zkobj {

ReadStats Reads;

namespace {

// Fills the window from pos; false on a failed read (error set). Bytes from pos that
// the window already holds move to its front and are not read again.
bool refill(Source& src) {
  std::size_t kept = 0;
  if (src.pos >= src.windowAt && src.pos - src.windowAt < src.windowLength) {
    auto from = static_cast<std::size_t>(src.pos - src.windowAt);
    kept = src.windowLength - from;
    std::memmove(src.window.data(), src.window.data() + from, kept);
  }
  src.windowAt = src.pos;
  src.windowLength = kept;
  while (src.windowLength < src.window.size() && src.windowAt + src.windowLength < src.size) {
    Reads.reads++;
    ssize_t n =
        ::pread(src.fd, src.window.data() + src.windowLength, src.window.size() - src.windowLength,
                static_cast<off_t>(src.windowAt + src.windowLength));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      src.error = errno;
      return false;
    }
    if (n == 0) break;  // shorter than at open: what is there is all there is
    src.windowLength += static_cast<std::size_t>(n);
    Reads.bytes += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

bool opensource(Source& src, const std::string& path, std::string& why) {
  src = Source{};
  src.path = path;
  // Without O_NONBLOCK a FIFO would wait here for a writer; it is refused below.
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return why = std::strerror(errno), false;
  struct stat st {};
  // Only a regular file has the size the walk relies on: a pipe would list as empty.
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular) {
    why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    ::close(fd);
    return false;
  }
  src.fd = fd;
  src.size = static_cast<std::uint64_t>(st.st_size);
  src.window.resize(kWindowBytes);
  return true;
}

void closesource(Source& src) {
  if (src.fd >= 0) ::close(src.fd);
  src.fd = -1;
}

const unsigned char* take(Source& src, std::size_t n) {
  if (src.pos > src.size || src.size - src.pos < n) return nullptr;
  bool inside = src.pos >= src.windowAt && src.pos - src.windowAt + n <= src.windowLength;
  if (!inside && (!refill(src) || src.windowLength < n)) return nullptr;
  const unsigned char* p = src.window.data() + (src.pos - src.windowAt);
  src.pos += n;
  return p;
}

bool pass(Source& src, std::uint64_t n, const Sink& sink) {
  if (src.pos > src.size || src.size - src.pos < n) return false;
  while (n > 0) {
    std::size_t part = n < kWindowBytes ? static_cast<std::size_t>(n) : kWindowBytes;
    const unsigned char* p = take(src, part);
    if (p == nullptr) return false;
    sink(p, part);
    n -= part;
  }
  return true;
}

bool skip(Source& src, std::uint64_t n) {
  if (src.pos > src.size || src.size - src.pos < n) return false;
  src.pos += n;
  return true;
}

}  // namespace tavo::zkobj
