// The line on standard error that says why a run stopped, and the notes beside it: the
// reason the stopping code gave (the first one given), kept until the run ends.
#include <string>

#include "host/system.h"

namespace tavo::host {

namespace {

struct StopLine {
  bool given = false;
  std::string file;
  std::string what;
};
StopLine Stopped;

// "tavo: FILE: WHAT", or "tavo: WHAT" without a file; one write, so that lines of runs
// sharing a terminal stay whole. Shown printable: a line end typed into a word, or the
// bytes of a module name, cannot split the line or reach the terminal raw.
void writeline(std::string_view file, std::string_view what, std::string_view tail) {
  std::string line = "tavo: ";
  if (!file.empty()) line.append(file).append(": ");
  line.append(what).append(tail);
  line = printable(line);
  line.push_back('\n');
  console_err(line);
}

// A file as the host spells it: the entry the case-insensitive lookup finds, with the
// host's separators, so that the name can be used as it stands; one that is not there
// keeps the spelling given.
std::string spelled(std::string_view file) {
  Result unlisted = 0;
  return file.empty() ? std::string() : hostpath(file, unlisted);
}

}  // namespace

void stopline_reset() { Stopped = StopLine{}; }

void stop_word(std::string_view word, std::string_view what) {
  if (Stopped.given) return;
  Stopped.given = true;
  Stopped.file = std::string(word);
  Stopped.what = std::string(what);
}

void stop_reason(std::string_view file, std::string_view what) {
  if (!Stopped.given) stop_word(spelled(file), what);
}

void unexplained(Result code) {
  if (code >= 2) stop_reason(current_file(), codetext(code));
}

void stopline_write(Result code) {
  if (code < 2) return;
  unexplained(code);
  writeline(Stopped.file, Stopped.what, " (code " + std::to_string(code) + ")");
}

void note(std::string_view file, std::string_view what) { writeline(spelled(file), what, {}); }

void note_word(std::string_view word, std::string_view what) { writeline(word, what, {}); }

}  // namespace tavo::host
