// The break flag and its signal handlers (SIGINT, SIGTERM, SIGHUP), the signals that
// are ignored during a run, and the wait that a break ends.
#include <cerrno>
#include <csignal>

#include <poll.h>
#include <pthread.h>

#include "host/posix/posix.h"

namespace tavo::host {

namespace {

volatile std::sig_atomic_t break_flag = 0;

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = 3;
// Signals whose default would kill the run with its files half written: a closed
// standard output and the file-size limit become failed writes instead.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int kIgnoredCount = 2;

struct SignalState {
  bool installed = false;
  struct sigaction saved[kSignalCount] = {};
  struct sigaction saved_ignored[kIgnoredCount] = {};
};
SignalState Signals;

extern "C" void on_break(int) { break_flag = 1; }

}  // namespace

// No SA_RESTART: a blocking call must return so the break is seen at once. A signal
// the parent set to be ignored keeps being ignored.
void install_break_handlers() {
  if (Signals.installed) return;
  struct sigaction sa {};
  sa.sa_handler = on_break;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kBreakSignals[i], nullptr, &Signals.saved[i]);
    if (Signals.saved[i].sa_handler != SIG_IGN) sigaction(kBreakSignals[i], &sa, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int i = 0; i < kIgnoredCount; ++i)
    sigaction(kIgnoredSignals[i], &ignore, &Signals.saved_ignored[i]);
  Signals.installed = true;
}

void restore_break_handlers() {
  if (!Signals.installed) return;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kBreakSignals[i], &Signals.saved[i], nullptr);
  for (int i = 0; i < kIgnoredCount; ++i)
    sigaction(kIgnoredSignals[i], &Signals.saved_ignored[i], nullptr);
  Signals.installed = false;
}

bool break_pending() { return break_flag != 0; }

void set_break() { break_flag = 1; }

void clear_break() { break_flag = 0; }

int wait_ready(int fd, int timeout_ms) {
  sigset_t held, old;
  sigemptyset(&held);
  for (int s : kBreakSignals) sigaddset(&held, s);
  pthread_sigmask(SIG_BLOCK, &held, &old);
  int result = -1;
  while (break_flag == 0) {
    pollfd p{fd, POLLIN, 0};
    timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    int n =
        ::ppoll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, timeout_ms >= 0 ? &limit : nullptr, &old);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) result = 0;
    if (n > 0) result = (p.revents & POLLNVAL) ? -1 : 1;
    break;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

}  // namespace tavo::host
