// Runs the built tavo program as a separate process, as a user would from a shell, on
// a pipe or on a pseudo-terminal.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavo::testing {

struct ProcessResult {
  int code = -1;  // exit code, or -1 when the process did not exit normally
  std::string out;
};

struct ProcessOptions {
  bool stdout_closed = false;  // nobody reads standard output (a pipe already shut)
  long file_size_limit = -1;   // RLIMIT_FSIZE in bytes for the child, -1 = none
};

// Runs program with args in the current directory; standard input is empty.
ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {},
                          const ProcessOptions& options = {});

// Runs program on a pseudo-terminal. `interact` gets the terminal's master side and a
// function that reads output until a text appears; it may write keys or signal pid.
struct Terminal {
  int master = -1;
  int pid = -1;
  std::string seen;
  bool wait_for(const std::string& text, int timeout_ms = 10000);
};
ProcessResult run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                              const std::function<void(Terminal&)>& interact);

}  // namespace tavo::testing
