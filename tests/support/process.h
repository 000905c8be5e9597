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
  long address_space = -1;     // RLIMIT_AS in bytes for the child, -1 = none
  bool stderr_too = false;     // standard error goes into out as well
};

// A build under AddressSanitizer or ThreadSanitizer, whose shadow memory no small
// address-space limit leaves room for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kShadowMemory = true;
#else
inline constexpr bool kShadowMemory = false;
#endif
#else
inline constexpr bool kShadowMemory = false;
#endif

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
