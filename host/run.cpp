// The run loop: stops unwind to execute(), which then walks the exit chain the way
// the DOS run time did (last installed first, each procedure handing over by putting
// its predecessor back). Also the break flag and the error text table.
#include <csignal>
#include <cstdio>

#include "host/host.h"
#include "host/internal.h"

namespace tavo::host {

RunState Run;

namespace {

volatile std::sig_atomic_t break_flag = 0;

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction saved_actions[3];

extern "C" void on_break(int) { break_flag = 1; }

// No SA_RESTART: a key wait must return from read() so the break is seen at once.
void install_break_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_break;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  for (int i = 0; i < 3; ++i) sigaction(kBreakSignals[i], &sa, &saved_actions[i]);
}

void restore_break_handlers() {
  for (int i = 0; i < 3; ++i) sigaction(kBreakSignals[i], &saved_actions[i], nullptr);
}

// The run time's own last word for an error that no exit procedure reported.
void report_unreported_error() {
  if (!Run.ErrorPending) return;
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %u at %04X:%04X.", Run.ExitCode,
                Run.ErrorSeg, Run.ErrorOfs);
  con_writeln(line);
  Run.ErrorPending = false;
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
  install_break_handlers();
}

int execute(void (*body)()) {
  try {
    body();
  } catch (const Stop&) {
  }
  while (Run.ExitProc != nullptr) {
    ExitProcType proc = Run.ExitProc;
    Run.ExitProc = nullptr;
    try {
      proc();
    } catch (const Stop&) {
    }
  }
  report_unreported_error();
  return Run.ExitCode;
}

int end_run() {
  files_close_all();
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
  runerror(250, seg, ofs);
}

std::string_view errortext(std::uint16_t code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 6: return "Invalid file handle";
    case 12: return "Invalid file access code";
    case 100: return "Read past end of file";
    case 101: return "Disk full";
    case 102: return "File not assigned";
    case 103: return "File not open";
    case 104: case 105: return "File opened in bad mode";
    case 106: return "Invalid numeric format";
    case 200: return "Division by zero";
    case 201: return "Out of range";
    case 202: return "Stack overflow";
    case 203: return "Heap overflow";
    case 204: return "Invalid pointer operation";
    case 205: case 206: case 207: return "Floating point error";
    case 250: return "Break by operator.";
    default: return {};
  }
}

}  // namespace tavo::host
