// Start-up and exit work of tavounit and of the key unit: the parameters are parsed
// while tavounit initialises, and its exit procedure reports errors raised before the
// main program had installed its own.
#include "objunit/tavounit.h"

namespace tavo::objunit {

TavoState Tavo;

namespace {

void keyunit_exit() { host::Run.ExitProc = Tavo.SavedKeyExitProc; }

void tavounit_exit() {
  if (Tavo.ParamFileOpen) {
    host::close(Tavo.ParamFile);
    host::ioresult();
    Tavo.ParamFileOpen = false;
  }
  if (host::Run.ErrorPending) errorreport("!  error  in tavounit. ");
  if (Tavo.SavedExitProc != tavounit_exit) host::Run.ExitProc = Tavo.SavedExitProc;
}

}  // namespace

void keyunit_init() {
  Tavo = TavoState{};
  Tavo.SavedKeyExitProc = host::Run.ExitProc;
  host::Run.ExitProc = keyunit_exit;
}

void tavounit_init() {
  Tavo.SavedExitProc = host::Run.ExitProc;
  host::Run.ExitProc = tavounit_exit;
  Tavo.List = ParamList{};
  Tavo.List.tail = &Tavo.List.head;
  Tavo.NewLibName.clear();
  Tavo.OpName.clear();
  Tavo.WorkDir.clear();
  for (const std::string& word : host::Run.Args) parseparam(word);
  // Only the word as set must fit: its backslash and the work-file names join it uncut.
  if (Tavo.WorkDir.empty()) {
    Tavo.WorkDir = findset("TAVOWORK");
    if (Tavo.WorkDir.size() > host::MaxText) toolong(Tavo.WorkDir);
  }
  setpathend(Tavo.WorkDir);
  host::set_spooldir(Tavo.WorkDir);
}

char readkey() {
  int c = host::con_readbyte();
  return c < 0 ? '\0' : static_cast<char>(c);
}

}  // namespace tavo::objunit
