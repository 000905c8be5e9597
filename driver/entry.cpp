// The in-process entry: the units start in their fixed order inside one run, and the
// exit chain runs at whatever stop ends it.
#include "driver/entry.h"

#include "driver/driver.h"

namespace tavo::driver {

namespace {

void program() {
  objunit::keyunit_init();
  objunit::tavounit_init();
  keyed::keyedinit();
  mainprogram();
}

}  // namespace

int tavo_run(const std::vector<std::string>& args, const std::vector<std::string>& env, int in_fd,
             int out_fd, std::size_t heap_budget) {
  host::RunConfig cfg;
  cfg.args = args;
  cfg.env = env;
  cfg.in_fd = in_fd;
  cfg.out_fd = out_fd;
  cfg.heap_budget = heap_budget;
  host::begin_run(cfg);
  host::execute(program);
  return host::end_run();
}

}  // namespace tavo::driver
