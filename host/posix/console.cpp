// The console: standard output through one buffer (flushed before every key wait and
// at every stop), and the one-key reader that stands in for DOS service 08h.
#include <cerrno>
#include <string>

#include <termios.h>
#include <unistd.h>

#include "host/host.h"
#include "host/internal.h"

namespace tavo::host {

namespace {

constexpr std::uint16_t kSourceId = kUnitHost | 0x02;
constexpr std::size_t kFlushAt = 64 * 1024;

struct ConsoleState {
  int in_fd = 0;
  int out_fd = 1;
  std::string pending;
};
ConsoleState Console;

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

}  // namespace

void console_reset(int in_fd, int out_fd) {
  Console = ConsoleState{};
  Console.in_fd = in_fd;
  Console.out_fd = out_fd;
}

void con_write(std::string_view text) {
  Console.pending.append(text);
  if (Console.pending.size() >= kFlushAt) con_flush();
}

void con_writeln(std::string_view text) {
  Console.pending.append(text);
  Console.pending.push_back('\n');
  if (Console.pending.size() >= kFlushAt) con_flush();
}

// Output that cannot be written is dropped: there is nowhere left to report it.
void con_flush() {
  const char* p = Console.pending.data();
  std::size_t left = Console.pending.size();
  while (left > 0) {
    ssize_t n = ::write(Console.out_fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  Console.pending.clear();
}

// A break seen at the console is echoed as "^C" and a line end, as DOS's console
// service did before it stopped the program.
int con_readbyte() {
  con_flush();
  int key = -1;
  if (!break_pending()) {
    TerminalGuard guard(Console.in_fd);
    key = read_key(Console.in_fd);
  }
  if (break_pending()) {
    con_writeln("^C");
    TAVO_BREAKPOINT();
  }
  return key;
}

}  // namespace tavo::host
