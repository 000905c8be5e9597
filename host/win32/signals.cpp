// Breaks on Windows: Ctrl-C, Ctrl-Break and the closing of the console reach a handler on
// a thread of their own, which sets the break flag and wakes the one wait that may be
// under way (a key, the work-directory lock, a target held open). A process started with
// Ctrl-C ignored keeps ignoring it.
#include <atomic>

#include "host/win32/win32.h"

namespace tavo::host {

namespace {

constexpr DWORD kCloseGrace = 4000;  // of the 5 s Windows gives a process after a close
constexpr DWORD kGraceStep = 20;

struct BreakState {
  std::atomic<bool> flag{false};
  std::atomic<bool> installed{false};
  HANDLE wake = nullptr;  // manual reset: set by each break, cleared before each wait
};
BreakState Breaks;

HANDLE wake_event() {
  if (Breaks.wake == nullptr) Breaks.wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return Breaks.wake;
}

// When the handler returns from a close, the system ends the process: the run is given
// the time to reach its end first, where its temporaries go.
BOOL WINAPI on_break(DWORD kind) {
  set_break();
  if (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT) return TRUE;
  for (DWORD waited = 0; Breaks.installed && waited < kCloseGrace; waited += kGraceStep)
    ::Sleep(kGraceStep);
  return TRUE;
}

}  // namespace

void install_break_handlers() {
  if (Breaks.installed) return;
  wake_event();
  ::SetConsoleCtrlHandler(on_break, TRUE);
  Breaks.installed = true;
}

void restore_break_handlers() {
  if (!Breaks.installed) return;
  ::SetConsoleCtrlHandler(on_break, FALSE);
  Breaks.installed = false;
}

bool break_pending() { return Breaks.flag.load(); }

void set_break() {
  Breaks.flag = true;
  if (HANDLE e = wake_event()) ::SetEvent(e);
}

void clear_break() { Breaks.flag = false; }

// The event is cleared before the flag is read, so a break between the two still ends
// the wait that follows.
int wait_ready(HANDLE h, int timeout_ms) {
  HANDLE wake = wake_event();
  ::ResetEvent(wake);
  if (break_pending()) return -1;
  HANDLE what[2] = {wake, h};
  DWORD n = ::WaitForMultipleObjects(h != nullptr ? 2 : 1, what, FALSE,
                                     timeout_ms >= 0 ? static_cast<DWORD>(timeout_ms) : INFINITE);
  if (break_pending()) return -1;
  if (n == WAIT_TIMEOUT) return 0;
  return n == WAIT_OBJECT_0 + 1 ? 1 : -1;
}

}  // namespace tavo::host
