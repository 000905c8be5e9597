// The process's words, environment and standard streams on POSIX: as the system hands
// them over, a closed stream given the null device.
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "host/host.h"

extern char** environ;

namespace tavo::host {

std::vector<std::string> process_words(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::vector<std::string> process_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// Opened in order, each open takes the lowest free number, which is the stream's. Without
// a null device (a bare chroot) the root directory stands in: nothing reads or writes it.
void standard_streams_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int got = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (got < 0) got = ::open("/", O_RDONLY | O_DIRECTORY);
    if (got >= 0 && got != fd) ::close(got);  // a number above: the stream was opened meanwhile
  }
}

bool env_names_caseless() { return false; }

}  // namespace tavo::host
