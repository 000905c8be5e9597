// The console's descriptors: output written out whole, and the key read from a terminal
// in no-echo, non-canonical mode, put back however the wait ends.
#include <cerrno>

#include <termios.h>
#include <unistd.h>

#include "host/posix/posix.h"

namespace tavo::host {

namespace {

struct ConsoleFds {
  int in = STDIN_FILENO;
  int out = STDOUT_FILENO;
  int err = STDERR_FILENO;
};
ConsoleFds Fds;

// Puts the terminal back however the key wait ends, a break included. ISIG stays on,
// so Ctrl-C typed during the wait still reaches the break handler.
struct TerminalGuard {
  int fd;
  termios saved{};
  bool active = false;
  explicit TerminalGuard(int f) : fd(f) {
    if (!isatty(fd) || tcgetattr(fd, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active = tcsetattr(fd, TCSANOW, &raw) == 0;
  }
  ~TerminalGuard() {
    if (active) tcsetattr(fd, TCSANOW, &saved);
  }
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
};

// One byte from the terminal fd once it is readable; -1 at end of input, on an error or
// a break. Anything else is not read at all: no one types there, and an idle pipe
// would hold the run for as long as it stays open.
int read_key(int fd) {
  if (fd < 0 || !::isatty(fd)) return -1;
  for (;;) {
    if (wait_ready(fd, -1) != 1) return -1;
    unsigned char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return -1;
  }
}

void write_whole(int fd, const char* p, std::size_t left) {
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

int fd_for(Handle h) {
  if (h == kStandardInput) return STDIN_FILENO;
  if (h == kStandardOutput) return STDOUT_FILENO;
  if (h == kStandardError) return STDERR_FILENO;
  return h < 0 ? -1 : static_cast<int>(h);
}

}  // namespace

void console_attach(Handle input, Handle output, Handle error) {
  Fds.in = fd_for(input);
  Fds.out = fd_for(output);
  Fds.err = fd_for(error);
}

void console_put(const char* p, std::size_t n) { write_whole(Fds.out, p, n); }

void console_err(std::string_view line) { write_whole(Fds.err, line.data(), line.size()); }

int console_key() {
  TerminalGuard guard(Fds.in);
  return read_key(Fds.in);
}

}  // namespace tavo::host
