// Breaks on Windows: Ctrl-C, Ctrl-Break and the closing of the console reach a handler
// on a thread of their own, which sets the break flag and wakes the one wait that may be
// under way (a key, the work-directory lock, a target held open).
#include "host/internal.h"
#include "host/win32/win.h"

namespace tavo::host {

namespace {

constexpr DWORD kCloseGrace = 5000;  // what Windows allows a process to end after a close

struct BreakState {
  bool installed = false;
  HANDLE wake = nullptr;  // manual reset; set by each break
};
BreakState Breaks;

void break_wake() {
  if (Breaks.wake != nullptr) ::SetEvent(Breaks.wake);
}

// A close of the console ends the process when the handler returns, so it gives the run
// the time Windows allows to reach its end and delete its temporaries.
BOOL WINAPI on_break(DWORD kind) {
  switch (kind) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      raise_break();
      break_wake();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      raise_break();
      break_wake();
      for (DWORD waited = 0; Breaks.installed && waited < kCloseGrace; waited += 50) ::Sleep(50);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void install_break_handlers() {
  if (Breaks.installed) return;
  if (Breaks.wake == nullptr) Breaks.wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(on_break, TRUE);
  Breaks.installed = true;
}

void restore_break_handlers() {
  if (!Breaks.installed) return;
  ::SetConsoleCtrlHandler(on_break, FALSE);
  Breaks.installed = false;
}

// The event is cleared before the flag is read, so a break between the two still wakes
// the wait that follows.
int wait_ready(int fd, int timeout_ms) {
  if (Breaks.wake == nullptr) Breaks.wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::ResetEvent(Breaks.wake);
  if (break_pending()) return -1;
  HANDLE what[2] = {Breaks.wake, fd >= 0 ? std_handle(fd) : nullptr};
  DWORD n = ::WaitForMultipleObjects(fd >= 0 ? 2 : 1, what, FALSE,
                                     timeout_ms >= 0 ? static_cast<DWORD>(timeout_ms) : INFINITE);
  if (n == WAIT_TIMEOUT) return break_pending() ? -1 : 0;
  if (n == WAIT_OBJECT_0 + 1) return break_pending() ? -1 : 1;
  return -1;
}

}  // namespace tavo::host
