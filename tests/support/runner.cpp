// The whole-program runner over the in-process entry; standard streams are memory files.
#include "tests/support/runner.h"

#include <utility>

#include "driver/entry.h"
#include "tests/support/hostrun.h"

namespace tavo::testing {

RunResult run_tavo(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& input, std::size_t heap_budget) {
  Outcome o = with_streams(input, [&](int in, int out, int err) {
    return driver::tavo_run(args, env, in, out, heap_budget, err);
  });
  return {o.code, std::move(o.out), std::move(o.err)};
}

}  // namespace tavo::testing
