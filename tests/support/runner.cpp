// The whole-program runner over the in-process entry; standard streams are memory files.
#include "tests/support/runner.h"

#include <stdexcept>

#include <sys/mman.h>
#include <unistd.h>

#include "driver/entry.h"

namespace tavo::testing {

namespace {

int memfd_holding(const std::string& bytes) {
  int fd = ::memfd_create("tavo-run", 0);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  if (!bytes.empty() &&
      ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("memfd write failed");
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace

RunResult run_tavo(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& input, std::size_t heap_budget) {
  int in_fd = memfd_holding(input);
  int out_fd = memfd_holding("");
  RunResult r;
  r.code = driver::tavo_run(args, env, in_fd, out_fd, heap_budget);
  ::lseek(out_fd, 0, SEEK_SET);
  char buf[65536];
  for (ssize_t n; (n = ::read(out_fd, buf, sizeof buf)) > 0;)
    r.out.append(buf, static_cast<std::size_t>(n));
  ::close(in_fd);
  ::close(out_fd);
  return r;
}

}  // namespace tavo::testing
