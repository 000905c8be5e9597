// order: the library's description (as list -d writes it, so build takes it) with the
// modules in an order a one-pass linker can take: each before the modules defining what
// it refers to. Modules that refer to each other cannot be so ordered; each such group is
// named on standard error and the exit code is 1. --check only says whether the library
// already stands so, naming the first module that stands too late.
#include "zkobj/commands.h"
#include "zkobj/describe.h"
#include "zkobj/refgraph.h"
#include "zkobj/zkobj.h"

namespace tavo::zkobj {

namespace {

std::string label(const RefModule& m) {
  return "module " + std::to_string(m.number) + (m.kind == 0 ? "" : " (" + shownname(m.name) + ")");
}

int checkorder(const std::string& path, const RefGraph& g, std::ostream& out) {
  for (std::uint32_t m = 0; m < g.modules.size(); ++m)
    for (std::uint64_t k = g.modules[m].refsAt; k < g.refsend(m); ++k) {
      std::uint32_t t = target(g, m, g.refs[k]);
      if (t == kNoIndex || t > m) continue;
      out << shownpath(path) << ": " << label(g.modules[m]) << " stands too late: it refers to "
          << shownname(keytext(g, g.refs[k])) << ", which " << label(g.modules[t])
          << " before it defines\n";
      return kExitFaults;
    }
  return kExitOk;
}

void cyclereport(const std::string& path, const std::vector<std::uint32_t>& cycle,
                 const RefGraph& g, std::ostream& err) {
  std::string what;
  for (std::uint32_t m : cycle) what += (what.empty() ? "" : ", ") + label(g.modules[m]);
  err << "zkobj: " << shownpath(path) << ": a cycle that no order resolves: " << what
      << "; kept together in their library order\n";
}

}  // namespace

int ordercmd(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.operands.size() != 1) return usagefault(err, "order: takes one LIB");
  const std::string& path = o.operands[0];
  GraphFile file;
  if (int code = file.read(path, o.objectFile, err); code != kExitOk) return code;
  Walk& w = file.walk;
  const RefGraph& g = file.graph;
  if (o.check) return checkorder(path, g, out);
  LinkOrder lo = linkorder(g);
  describetitle(path, out);
  for (std::uint32_t m : lo.order) {
    w.src.readEnd = m + 1 < g.modules.size() ? g.modules[m + 1].offset : g.endAt;
    Step step = describemodule(w, g.modules[m].offset, g.modules[m].number, false, out);
    if (step != Step::Module) {  // the file changed under us
      walkreport(err, w, step);
      return step == Step::Fault ? kExitFaults : kExitTrouble;
    }
  }
  w.src.readEnd = 0;
  w.endMark = g.endMark;
  w.endAt = g.endAt;
  w.endWord = g.endWord;
  if (g.endMark && !describetail(w, false, out)) {
    walkreport(err, w, Step::Unreadable);
    return kExitTrouble;
  }
  for (const std::vector<std::uint32_t>& cycle : lo.cycles) cyclereport(path, cycle, g, err);
  return lo.cycles.empty() ? kExitOk : kExitFaults;
}

}  // namespace tavo::zkobj
