// The console's handles: output written out whole, to a console as UTF-16 (WriteConsoleW,
// so names beyond ASCII show as they are), to a file or a pipe as the bytes they are;
// and the key read only from a console (GetConsoleMode tells one), without echo or line
// input, its mode put back however the wait ends. A pipe or a file as standard input
// gives no key.
#include <string>
#include <string_view>

#include "host/win32/win32.h"

namespace tavo::host {

namespace {

// A character that one write leaves unfinished waits for the rest in `carry`.
struct OutStream {
  HANDLE h = INVALID_HANDLE_VALUE;
  bool console = false;
  std::string carry;
};
struct ConsoleHandles {
  HANDLE in = INVALID_HANDLE_VALUE;
  OutStream out;
  OutStream err;
};
ConsoleHandles Handles;

// Processed input stays on, so Ctrl-C typed during the wait still reaches the break
// handler.
struct ModeGuard {
  HANDLE in;
  DWORD saved = 0;
  bool active = false;
  explicit ModeGuard(HANDLE h) : in(h) {
    if (!::GetConsoleMode(in, &saved)) return;
    DWORD raw = (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) |
                ENABLE_PROCESSED_INPUT;
    active = ::SetConsoleMode(in, raw) != 0;
  }
  ~ModeGuard() {
    if (active) ::SetConsoleMode(in, saved);
  }
  ModeGuard(const ModeGuard&) = delete;
  ModeGuard& operator=(const ModeGuard&) = delete;
};

// The next key pressed that gives a character; the console's other events (a key let
// go, the mouse, a change of focus) are taken and passed. -1 on an error or a break.
int read_key(HANDLE in) {
  for (;;) {
    if (wait_ready(in, -1) != 1) return -1;
    INPUT_RECORD rec{};
    DWORD n = 0;
    if (!::ReadConsoleInputA(in, &rec, 1, &n)) return -1;
    const KEY_EVENT_RECORD& key = rec.Event.KeyEvent;
    if (n == 1 && rec.EventType == KEY_EVENT && key.bKeyDown && key.uChar.AsciiChar != 0)
      return static_cast<unsigned char>(key.uChar.AsciiChar);
  }
}

void write_bytes(HANDLE to, const char* p, std::size_t left) {
  while (left > 0) {
    DWORD n = 0;
    DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    if (!::WriteFile(to, p, want, &n, nullptr) || n == 0) break;
    p += n;
    left -= n;
  }
}

void write_wide(HANDLE to, std::u16string_view text) {
  if (console_given() >= 0) return console_given_write(text);
  while (!text.empty()) {
    DWORD n = 0;
    auto want = static_cast<DWORD>(console_piece(text, 8192));
    if (!::WriteConsoleW(to, reinterpret_cast<const wchar_t*>(text.data()), want, &n, nullptr) ||
        n == 0)
      break;
    text.remove_prefix(n);
  }
}

void write_whole(OutStream& to, const char* p, std::size_t n) {
  if (!to.console) return write_bytes(to.h, p, n);
  std::u16string wide;
  console_utf16(to.carry, std::string_view(p, n), wide);
  write_wide(to.h, wide);
}

// A test's answer, where it gives one, stands for GetConsoleMode's.
OutStream stream_for(HANDLE h) {
  DWORD mode = 0;
  if (console_given() >= 0) return {h, console_given() == 1, {}};
  return {h, h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0, {}};
}

// A standard handle the process was started without (null) is a null device: what is
// written there is dropped, and no key comes from it.
HANDLE standard(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

HANDLE handle_for(Handle h) {
  if (h == kStandardInput) return standard(STD_INPUT_HANDLE);
  if (h == kStandardOutput) return standard(STD_OUTPUT_HANDLE);
  if (h == kStandardError) return standard(STD_ERROR_HANDLE);
  return h < 0 ? INVALID_HANDLE_VALUE : win_handle(h);
}

}  // namespace

void console_attach(Handle input, Handle output, Handle error) {
  Handles.in = handle_for(input);
  Handles.out = stream_for(handle_for(output));
  Handles.err = stream_for(handle_for(error));
}

void console_put(const char* p, std::size_t n) { write_whole(Handles.out, p, n); }

void console_err(std::string_view line) { write_whole(Handles.err, line.data(), line.size()); }

int console_key() {
  ModeGuard guard(Handles.in);
  return guard.active ? read_key(Handles.in) : -1;
}

}  // namespace tavo::host
