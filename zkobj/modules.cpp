// What the commands share about the modules of a walk: the loop over them to the end of
// the sequence, and the fields that open a module's JSON record.
#include "zkobj/commands.h"
#include "zkobj/json.h"
#include "zkobj/zkobj.h"

namespace tavo::zkobj {

int eachmodule(Walk& w, const PartSink* sink, const std::function<void(const ModuleInfo&)>& each,
               std::ostream& err) {
  for (;;) {
    ModuleInfo m;
    Step step = nextmodule(w, m, sink);
    if (step == Step::Module) {
      each(m);
      continue;
    }
    if (step == Step::End) return kExitOk;
    walkreport(err, w, step);
    return step == Step::Unreadable ? kExitTrouble : kExitFaults;
  }
}

void jsonmodule(JsonObject& j, const std::string& file, const ModuleInfo& m) {
  j.str("type", "module").str("file", file).num("number", m.number);
  j.num("offset", static_cast<std::int64_t>(m.offset))
      .num("size", static_cast<std::int64_t>(m.size));
}

}  // namespace tavo::zkobj
