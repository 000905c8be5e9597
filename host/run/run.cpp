// The run loop: stops unwind to execute(), which then walks the exit chain the way
// the DOS run time did (last installed first, each procedure handing over by putting
// its predecessor back). Also the break flag, its signal handlers and the break-aware wait.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>

#include <poll.h>
#include <pthread.h>

#include "host/host.h"
#include "host/internal.h"

namespace tavo::host {

RunState Run;

namespace {

constexpr std::uint16_t kSourceId = kUnitHost | 0x01;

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

// The run time's own last word for an error that no exit procedure reported.
void report_unreported_error() {
  if (!Run.ErrorPending) return;
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %u at %04X:%04X.", Run.ExitCode, Run.ErrorSeg,
                Run.ErrorOfs);
  con_writeln(line);
  Run.ErrorPending = false;
}

// Runs one piece of the program; a stop ends it, memory running out is error 203.
void run_guarded(void (*proc)()) {
  try {
    proc();
  } catch (const Stop&) {
  } catch (const std::bad_alloc&) {
    Run.ExitCode = kHeapOverflow;
    Run.ErrorPending = true;
    Run.ErrorSeg = kSourceId;
    Run.ErrorOfs = __LINE__;
  }
}

}  // namespace

void begin_run(const RunConfig& cfg) {
  Run = RunState{};
  Run.Args = cfg.args;
  Run.Env = cfg.env;
  break_flag = 0;
  console_reset(cfg.in_fd, cfg.out_fd);
  heap_reset(cfg.heap_budget);
  files_reset();
  listings_begin();
  install_break_handlers();
}

int execute(void (*body)()) {
  run_guarded(body);
  while (Run.ExitProc != nullptr) {
    ExitProcType proc = Run.ExitProc;
    Run.ExitProc = nullptr;
    run_guarded(proc);
  }
  report_unreported_error();
  return Run.ExitCode;
}

int end_run() {
  Result lost = files_close_all();
  listings_end();
  if (lost != 0 && Run.ExitCode == 0) Run.ExitCode = lost;
  heap_release_all();
  con_flush();
  restore_break_handlers();
  break_flag = 0;
  return Run.ExitCode;
}

void halt(std::uint16_t code) {
  Run.ExitCode = code;
  throw Stop{};
}

void runerror(std::uint16_t code, std::uint16_t seg, std::uint16_t ofs) {
  Run.ExitCode = code;
  Run.ErrorPending = true;
  Run.ErrorSeg = seg;
  Run.ErrorOfs = ofs;
  throw Stop{};
}

bool break_pending() { return break_flag != 0; }

void raise_break() { break_flag = 1; }

void breakpoint(std::uint16_t seg, std::uint16_t ofs) {
  if (break_flag == 0) return;
  break_flag = 0;
  runerror(kBreak, seg, ofs);
}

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

std::string_view errortext(Result code) {
  switch (code) {
    case kFileNotFound: return "File not found";
    case kPathNotFound: return "Path not found";
    case kTooManyOpen: return "Too many open files";
    case kAccessDenied: return "File access denied";
    case kBadHandle: return "Invalid file handle";
    case kBadAccessCode: return "Invalid file access code";
    case kReadPastEnd: return "Read past end of file";
    case kDiskFull: return "Disk full";
    case kNotAssigned: return "File not assigned";
    case kNotOpen: return "File not open";
    case kNotOpenForInput:
    case kNotOpenForOutput: return "File opened in bad mode";
    case kBadNumber: return "Invalid numeric format";
    case kDivisionByZero: return "Division by zero";
    case kRangeError: return "Out of range";
    case kStackOverflow: return "Stack overflow";
    case kHeapOverflow: return "Heap overflow";
    case kBadPointer: return "Invalid pointer operation";
    case kFloatOverflow:
    case kFloatUnderflow:
    case kBadFloat: return "Floating point error";
    case kBreak: return "Break by operator.";
    default: return {};
  }
}

}  // namespace tavo::host
