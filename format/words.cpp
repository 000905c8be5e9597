// The grammar of tavo's words (see words.h).
#include "format/words.h"

namespace tavo::objunit {

namespace {

bool begins(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool holds(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

}  // namespace

// The tests run in order and the first match wins. Comparison is case-sensitive, so the word must
// already be in lower case.
Word wordkind(std::string_view word) {
  if (begins(word, "paramin-")) return Word::ParamFile;
  if (begins(word, "sourcepath-")) return Word::SourcePath;
  if (begins(word, "=")) return Word::NewLibrary;
  // "/insert" has no second slash and is an operation; "/tmp/lib-a" has one at index 4, so it
  // falls through to paramkind and comes out as OldLibrary.
  if (begins(word, "/") && word.find('/', 1) == std::string_view::npos) return Word::Operation;
  return paramkind(word);
}

// Both marks count anywhere in the word, and lib- is tested first: "entry-lib-2" is an OldLibrary.
Word paramkind(std::string_view param) {
  if (holds(param, "lib-")) return Word::OldLibrary;
  if (holds(param, "entry-")) return Word::EntryNumber;
  return Word::Name;
}

}  // namespace tavo::objunit
