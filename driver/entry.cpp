// The in-process entry: the units start in their fixed order inside one run, and the
// exit chain runs at whatever stop ends it.
#include "driver/entry.h"

#include "driver/driver.h"

namespace tavo::driver {

namespace {

void program() {
  refuseoptions();
  objunit::keyunit_init();
  objunit::tavounit_init();
  keyed::keyedinit();
  mainprogram();
}

}  // namespace

int tavo_run(const std::vector<std::string>& args, const std::vector<std::string>& env,
             host::Handle input, host::Handle output, std::size_t heap_budget, host::Handle error) {
  host::RunConfig cfg;
  cfg.args = args;
  cfg.env = env;
  cfg.input = input;
  cfg.output = output;
  cfg.heap_budget = heap_budget;
  cfg.error = error;
  host::begin_run(cfg);
  host::execute(program);
  return host::end_run();
}

}  // namespace tavo::driver
