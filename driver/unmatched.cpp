// The entries of a /DELETE or /EXTRACT that matched nothing: what is left in the
// selection index after the walk, told on standard error so that a mistyped name or
// number does not pass unseen. Standard output and the exit code stay as they were.
#include <algorithm>

#include "driver/driver.h"

namespace tavo::driver {

namespace {

std::string modulecount(std::uint16_t n) {
  return std::to_string(n) + (n == 1 ? " module" : " modules");
}

// Why an entry-number word matched nothing.
std::string numberwhy(const std::string& word, const std::string& lib, std::uint16_t modules,
                      const std::vector<std::uint16_t>& sums) {
  const std::string text = entrytext(word);
  long value = 0;
  const std::string has = lib + " has " + modulecount(modules);
  if (!numbertext(text, value)) return text + " is no entry number; " + has;
  if (value == 0) return has + ", counted from 1";
  const auto number = static_cast<std::uint16_t>(value);
  if (std::find(sums.begin(), sums.end(), number) != sums.end())
    return "module " + std::to_string(number) + " of " + lib +
           " is a sum module, which is never carried";
  return has;
}

// A name is compared by its first 12 characters only.
std::string namewhy(const std::string& word, const std::string& key, const std::string& lib) {
  std::string why = "no module of that name in " + lib;
  if (word.size() > kKeyLength)
    why += " (names are compared by their first " + std::to_string(kKeyLength) +
           " characters: " + key.substr(0, kKeyLength) + ")";
  return why;
}

}  // namespace

std::vector<Unmatched> unmatched(keyed::KeyIndex& index) {
  std::vector<Unmatched> left;
  keyed::clearkey(index);
  for (;;) {
    keyed::RecordNo param = 0;
    std::string key;
    keyed::nextkey(index, param, key);
    if (!keyed::Keyed.LastOpOK) break;
    left.push_back({param, key});
  }
  std::sort(left.begin(), left.end(),
            [](const Unmatched& a, const Unmatched& b) { return a.param < b.param; });
  return left;
}

void noteunmatched(const std::vector<Unmatched>& entries, std::string_view oldLibPath,
                   std::uint16_t modules, const std::vector<std::uint16_t>& sums) {
  if (entries.empty()) return;
  host::Result unlisted = 0;
  const std::string lib = host::hostpath(oldLibPath, unlisted);
  for (const Unmatched& e : entries) {
    const std::string word = objunit::getparam(e.param);
    if (e.key.front() == kEntryMark)
      host::note_word(word.rfind("entry-", 0) == 0 ? "ENTRY-" + word.substr(6) : word,
                      numberwhy(word, lib, modules, sums));
    else
      host::note_word(word, namewhy(word, e.key, lib));
  }
}

}  // namespace tavo::driver
