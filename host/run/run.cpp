// The run loop: stops unwind to execute(), which then walks the exit chain the way
// the DOS run time did (last installed first, each procedure handing over by putting
// its predecessor back), and the break points.
#include <cstdio>
#include <new>
#include <utility>

#include "host/system.h"

namespace tavo::host {

RunState Run;

namespace {

bool Stopping = false;  // a report has begun, or the body has ended

// The run time's own last word for an error that no exit procedure reported.
void report_unreported_error() {
  if (!Run.ErrorPending) return;
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %u at %04X:%04X.", Run.ExitCode, Run.ErrorSeg,
                Run.ErrorOfs);
  con_writeln(line);
  Run.ErrorPending = false;
}

// A run-time error raised at site, to be reported with its place.
void record_error(Site site, Result code) {
  unexplained(code);
  const SitePlace at = place_of(site);
  Run.ExitCode = code;
  Run.ErrorPending = true;
  Run.ErrorSeg = at.seg;
  Run.ErrorOfs = at.ofs;
}

// Runs one piece of the program; a stop ends it, memory running out is error 203.
template <class Proc>
void run_guarded(Proc&& proc) {
  try {
    proc();
  } catch (const Stop&) {
  } catch (const std::bad_alloc&) {
    record_error(Site::OutOfMemory, kHeapOverflow);
  }
}

}  // namespace

void begin_run(const RunConfig& cfg) {
  standard_streams_open();
  Run = RunState{};
  Stopping = false;
  Run.Args = cfg.args;
  Run.Env = cfg.env;
  clear_break();
  console_reset(cfg.input, cfg.output, cfg.error);
  heap_reset(cfg.heap_budget);
  files_reset();
  stopline_reset();
  listings_begin();
  install_break_handlers();
}

int execute(void (*body)()) {
  run_guarded(body);
  Stopping = true;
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
  stopline_write(Run.ExitCode);
  restore_break_handlers();
  clear_break();
  return Run.ExitCode;
}

void halt(std::uint16_t code) {
  unexplained(code);
  Run.ExitCode = code;
  throw Stop{};
}

void runerror(Site site, Result code) {
  record_error(site, code);
  throw Stop{};
}

bool run_stopping() { return Stopping; }

// What the procedure does cannot stop the run a second time: the report under way keeps
// its code and place.
void begin_report() {
  Stopping = true;
  ReportProcType proc = std::exchange(Run.ReportProc, nullptr);
  void* context = std::exchange(Run.ReportContext, nullptr);
  if (proc == nullptr) return;
  const RunState kept = Run;
  run_guarded([&] { proc(context); });
  Run.ExitCode = kept.ExitCode;
  Run.ErrorPending = kept.ErrorPending;
  Run.ErrorSeg = kept.ErrorSeg;
  Run.ErrorOfs = kept.ErrorOfs;
}

void breakpoint(Site site) {
  if (!break_pending()) return;
  clear_break();
  runerror(site, kBreak);
}

}  // namespace tavo::host
