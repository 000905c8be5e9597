// The console on Windows: standard output through one buffer (flushed before every key
// wait and at every stop), and the one-key reader that stands in for DOS service 08h,
// which reads only from a console: a pipe or a file as standard input gives no key.
#include <string>

#include "host/internal.h"
#include "host/win32/win.h"

namespace tavo::host {

namespace {

constexpr std::uint16_t kSourceId = kUnitHost | 0x02;
constexpr std::size_t kFlushAt = 64 * 1024;

struct ConsoleState {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  std::string pending;
};
ConsoleState Console;

// Puts the console mode back however the key wait ends, a break included. Processed
// input stays on, so Ctrl-C typed during the wait still reaches the break handler.
struct ConsoleGuard {
  HANDLE in;
  DWORD saved = 0;
  bool active = false;
  explicit ConsoleGuard(HANDLE h) : in(h) {
    if (!::GetConsoleMode(in, &saved)) return;
    DWORD raw = (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) |
                ENABLE_PROCESSED_INPUT;
    active = ::SetConsoleMode(in, raw) != 0;
  }
  ~ConsoleGuard() {
    if (active) ::SetConsoleMode(in, saved);
  }
  ConsoleGuard(const ConsoleGuard&) = delete;
  ConsoleGuard& operator=(const ConsoleGuard&) = delete;
};

// The next key pressed that gives a character; the console's other events (a key let
// go, the mouse, a change of focus) are taken and passed. -1 on an error or a break.
int read_key(HANDLE in) {
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &mode)) return -1;
  for (;;) {
    if (wait_ready(host_fd(in), -1) != 1) return -1;
    INPUT_RECORD rec{};
    DWORD n = 0;
    if (!::ReadConsoleInputA(in, &rec, 1, &n)) return -1;
    if (n == 1 && rec.EventType == KEY_EVENT && rec.Event.KeyEvent.bKeyDown &&
        rec.Event.KeyEvent.uChar.AsciiChar != 0)
      return static_cast<unsigned char>(rec.Event.KeyEvent.uChar.AsciiChar);
  }
}

}  // namespace

void console_reset(int in_fd, int out_fd) {
  Console = ConsoleState{};
  Console.in = std_handle(in_fd);
  Console.out = std_handle(out_fd);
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
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(left, 1 << 20));
    if (!::WriteFile(Console.out, p, want, &n, nullptr) || n == 0) break;
    p += n;
    left -= n;
  }
  Console.pending.clear();
}

// A break seen at the console is echoed as "^C" and a line end, as DOS's console
// service did before it stopped the program.
int con_readbyte() {
  con_flush();
  int key = -1;
  if (!break_pending()) {
    ConsoleGuard guard(Console.in);
    key = read_key(Console.in);
  }
  if (break_pending()) {
    con_writeln("^C");
    TAVO_BREAKPOINT();
  }
  return key;
}

}  // namespace tavo::host
