// The whole-program runner over the in-process entry; standard streams are memory files.
#include "tests/support/runner.h"

#include "driver/entry.h"
#include "tests/support/hostrun.h"

namespace tavo::testing {

RunResult run_tavo(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& input, std::size_t heap_budget) {
  int in_fd = memfd_with(input);
  int out_fd = memfd_with("");
  int err_fd = memfd_with("");
  RunResult r;
  r.code = driver::tavo_run(args, env, in_fd, out_fd, heap_budget, err_fd);
  r.out = drain(out_fd);
  r.err = drain(err_fd);
  close_memfd(in_fd);
  close_memfd(out_fd);
  close_memfd(err_fd);
  return r;
}

}  // namespace tavo::testing
