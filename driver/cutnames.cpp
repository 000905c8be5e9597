// Names the 8-character cut changed: the default extension is added to a name's first
// 8 characters (=verylongname writes verylong.P22, as scripts rely on), which can make
// it another file's. Standard error says so once per word, and a stop for a name not
// found says where its uncut form is.
#include <algorithm>

#include "driver/driver.h"

namespace tavo::driver {

namespace {

constexpr std::string_view kCutWhy = " (a name keeps 8 characters before the default extension)";

// Whether the default extension goes to a cut name: no extension, and a file part that
// splitname shortened.
bool cutbeforeext(std::string_view name) {
  std::string dir, base, ext;
  host::splitname(name, dir, base, ext);
  return ext.empty() && name.size() - dir.size() > base.size();
}

}  // namespace

void cutnote(std::string_view word, std::string_view verb, std::string_view path) {
  if (!cutbeforeext(word)) return;
  std::vector<std::string>& said = Driver.CutNoted;
  if (std::find(said.begin(), said.end(), word) != said.end()) return;
  said.emplace_back(word);
  host::Result unlisted = 0;
  host::note_word(word, std::string(verb) + " " + host::hostpath(path, unlisted) +
                            std::string(kCutWhy));
}

std::string uncuthint(std::string_view name, std::string_view prefix) {
  if (!cutbeforeext(name)) return {};
  for (std::string_view e : {kFirstExt, kSecondExt}) {
    const std::string form = std::string(name) + std::string(e);
    if (!host::exists(form)) continue;
    host::Result unlisted = 0;
    const std::string found = host::hostpath(form, unlisted);
    return " (" + found + " is there: type " + std::string(prefix) + std::string(name) +
           found.substr(found.size() - e.size()) + ")";
  }
  return {};
}

}  // namespace tavo::driver
