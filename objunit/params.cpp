// The parameter store: every command-line word is folded to lower case and sorted into
// OpName, NewLibName, WorkDir, SourcePath or the ordered ParamList the driver reads.
#include <cstring>

#include "format/words.h"
#include "objunit/tavounit.h"

namespace tavo::objunit {

namespace {

bool begins(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

void fold_lower(std::string& s) {
  for (char& c : s) c = host::ascii_lower(c);
}

// A word that is neither keyword nor = or / parameter: SourcePath goes after its first
// '-', or in front when it has none. typed is the word before it was folded.
void add_plain(std::string s, std::string_view typed) {
  static constexpr std::string_view kNoPath[] = {"print-", "map-", "start-", "version-"};
  bool keep = false;
  for (std::string_view p : kNoPath) keep = keep || begins(s, p);
  if (!keep) {
    std::size_t dash = s.find('-');
    std::size_t at = dash == std::string::npos ? 0 : dash + 1;
    s = s.substr(0, at) + Tavo.SourcePath + s.substr(at);
    if (s.size() > host::MaxText) toolong(std::string(typed).insert(at, Tavo.SourcePath));
  }
  auto* node = static_cast<ParamNode*>(host::getmem(sizeof(ParamNode)));
  if (node == nullptr)
    host::runerror(host::Site::ParamNoMemory,
                   paramreason(s, "no memory left", host::kHeapOverflow));
  node->length = static_cast<std::uint8_t>(s.size());
  std::memcpy(node->text, s.data(), s.size());
  appendparam(Tavo.List, node);
}

}  // namespace

// A name cut would name another file: a word that does not fit stops with exit code 2.
void toolong(std::string_view typed) {
  host::con_writeln("!!  Parameter too long: " + cut(typed, host::MaxText));
  host::halt(paramreason(typed, longerthanmax(), host::kFileNotFound));
}

void parseparam(std::string_view text) {
  if (text.size() > host::MaxText) toolong(text);
  std::string s(text);
  fold_lower(s);
  std::string scratch;
  switch (wordkind(s)) {
    case Word::ParamFile: readparamfile(s); break;
    case Word::SourcePath:
      Tavo.SourcePath = s.substr(11);
      if (Tavo.SourcePath == ".") Tavo.SourcePath.clear();
      setpathend(Tavo.SourcePath);
      break;
    case Word::NewLibrary: splitparam(s, Tavo.NewLibName, Tavo.WorkDir); break;
    case Word::Operation: splitparam(s, Tavo.OpName, scratch); break;
    default: add_plain(std::move(s), text);
  }
}

void splitparam(std::string_view s, std::string& first, std::string& second) {
  std::size_t p1 = s.find('-');
  std::size_t p2 = p1 == std::string_view::npos ? p1 : s.find('-', p1 + 1);
  first = cut(s.substr(1, p1 == std::string_view::npos ? std::string_view::npos : p1 - 1),
              host::MaxText);
  if (p1 == std::string_view::npos) return;
  std::string_view rest = s.substr(p1 + 1);
  second = cut(p2 == std::string_view::npos ? rest : rest.substr(0, p2 - p1 - 1), host::MaxText);
}

void appendparam(ParamList& list, ParamNode* node) {
  if (list.count == 65535)
    host::runerror(host::Site::ParamTooMany,
                   paramreason({}, "too many parameters", host::kRangeError));
  *list.tail = node;
  list.tail = &node->next;
  node->next = nullptr;
  list.count++;
}

std::string getparam(std::uint16_t n) {
  if (n == 0 || n > Tavo.List.count) return {};
  if (n < Tavo.CursorIndex) {
    Tavo.CursorIndex = 1;
    Tavo.CursorNode = Tavo.List.head;
  }
  while (Tavo.CursorIndex < n) {
    Tavo.CursorNode = Tavo.CursorNode->next;
    Tavo.CursorIndex++;
  }
  return std::string(Tavo.CursorNode->text, Tavo.CursorNode->length);
}

std::string findset(std::string_view name) {
  std::string result;
  const bool caseless = host::env_names_caseless();
  for (const std::string& entry : host::Run.Env) {
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string key;
    for (char c : std::string_view(entry).substr(0, eq)) {
      if (caseless) c = host::ascii_upper(c);
      if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key.push_back(c);
    }
    if (key == name) result += entry.substr(eq + 1);
  }
  return result;
}

// Not cut: a directory without its backslash would join the next name into another one.
// A separator given at the end, in either spelling, is the one joined; backslashes alone
// are the current directory, "/" the root.
void setpathend(std::string& path) {
  while (!path.empty() && (path.back() == '\\' || (path.back() == '/' && path.size() > 1)))
    path.pop_back();
  if (!path.empty() && path.back() != '/') path.push_back('\\');
}

std::uint16_t paramreason(std::string_view word, std::string_view what, std::uint16_t code) {
  host::stop_word(cut(word, host::MaxText), what);
  return code;
}

std::string longerthanmax() {
  return "longer than " + std::to_string(host::MaxText) + " characters";
}

}  // namespace tavo::objunit
