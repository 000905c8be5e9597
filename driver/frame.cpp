// The main program: banner, configuration of the keyed unit, the front end and the
// update pass, the closing line; `fatal` for the driver's own stops and `cleanup`, the
// exit procedure that closes what an early stop left open and reports run-time errors.
#include "driver/driver.h"
#include "driver/modrec.h"
#include "driver/update_io.h"

namespace tavo::driver {

DriverState Driver;

namespace {

constexpr std::string_view kReleaseDate = "92/10/09";

void banner() {
  std::string date = std::string(kReleaseDate.substr(0, 2)) + "." +
                     std::string(kReleaseDate.substr(3, 2)) + "." +
                     std::string(kReleaseDate.substr(6, 2));
  host::con_writeln("       TAVO   rel. 1.18,   19" + date);
  host::con_writeln();
}

}  // namespace

bool onlyoption(std::string_view longForm, std::string_view shortForm) {
  return host::Run.Args.size() == 1 &&
         (host::Run.Args[0] == longForm || host::Run.Args[0] == shortForm);
}

// A mistyped --version would otherwise be a file name, and the run would stop for a
// missing OLDLIB, far from the word at fault. A word with one '-' stays a name: a module
// or file may be called -o.
void refuseoptions() {
  for (const std::string& word : host::Run.Args) {
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) continue;
    if (word == "--help" || word == "--version") continue;
    host::note_word({}, "unknown option " + word + " (" + std::string(kHelpHint) + ")");
    host::halt(host::kExitNotDone);
  }
}

void fatal(std::string_view msg, std::uint16_t code) {
  host::begin_report();
  host::con_writeln(msg.substr(0, 255));
  host::halt(code);
}

void removework(const std::string& path) {
  const host::Result code = host::erase_made(path);
  if (code != 0 && code != host::kFileNotFound && code != host::kPathNotFound)
    host::note(path, "left behind, cannot remove it: " + host::system_reason(path, code));
}

namespace {

// Runs right after cleanup, also when a close there stopped the chain's step: the work
// files of a run that stopped hold nothing a user can use, and would be taken for a
// half-done job. Only the files this run made go.
void dropwork() {
  host::Run.ExitProc = Driver.SavedExitProc;
  if (!Driver.WorkMade) return;
  Driver.WorkMade = false;
  removework(Driver.WorkDataPath);
  removework(Driver.WorkIndexPath);
}

}  // namespace

// The chain goes on first: a stop inside (a work file that cannot be closed) must not
// cut off the exit procedures behind this one.
void cleanup() {
  host::Run.ExitProc = dropwork;
  host::begin_report();  // a run-time error's: the listing held back comes first
  LibraryFiles& files = Driver.Files;
  droptemp(files);
  if (host::is_open(files.OldLib)) host::close(files.OldLib);
  if (host::is_open(files.Obj)) host::close(files.Obj);
  host::ioresult();
  // Reported before the work files close, so a failing close cannot swallow it.
  if (host::Run.ErrorPending) {
    objunit::errorreport("**  Called from TAVO:   ");
    host::Run.ErrorPending = false;
  }
  // Either may be open alone: the index not made after the data, or a close that failed.
  if (host::is_open(Driver.WorkData.file) || host::is_open(Driver.WorkIndex.file)) {
    // Saved when the disk takes them; a close that fails now is no second report.
    keyed::muteioabort();
    if (host::is_open(Driver.WorkData.file)) keyed::closerecfile(Driver.WorkData);
    if (host::is_open(Driver.WorkIndex.file)) keyed::closeindex(Driver.WorkIndex);
  }
}

void mainprogram() {
  Driver = DriverState{};
  Driver.SavedExitProc = host::Run.ExitProc;
  host::Run.ExitProc = cleanup;
  if (onlyoption("--version", "-V")) {
    host::con_writeln("tavo " TAVO_VERSION);
    host::halt(host::kExitOK);
  }
  banner();
  Driver.Files.CurObjName.clear();
  keyed::config(kModuleRecSize, kKeyLength, kWorkPageSize, kWorkBuffers, kWorkTreeHeight);
  if (!keyed::Keyed.LastOpOK)
    fatal("!  Problems with heapsize in kavlo config", nomemory("work-file buffers"));
  prepare();
  update(Driver.OldLibPath, Driver.NewLibPath, Driver.WantedCount, Driver.Files, Driver.WorkData,
         Driver.WorkIndex);
  host::con_writeln();
  host::con_writeln("--   end of job.");
  host::con_writeln();
  host::halt(host::kExitOK);
}

}  // namespace tavo::driver
