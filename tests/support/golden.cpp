// Runs a golden scenario and writes down what it did; reads and writes corpus files.
// Only standard C++ here (no POSIX calls), so the corpus runs wherever the entry does.
#include "tests/support/golden.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/support/builder.h"
#include "tests/support/hostrun.h"
#include "tests/support/runner.h"

namespace tavo::testing {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kShownBytes = 48;    // a file this small is written out whole
constexpr std::size_t kShownText = 240;    // a text file this small is written out as text
constexpr std::size_t kShownModules = 16;  // module names listed per library

std::string hex(std::uint64_t v, int digits) {
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4)
    out[static_cast<std::size_t>(i)] = "0123456789abcdef"[v & 15];
  return out;
}

std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Bytes as the record shows them: printable ASCII as it is, \n \r \t, all else as \xNN.
std::string escaped(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 32 && c < 127 && c != '\\')
      out += static_cast<char>(c);
    else if (c == '\\')
      out += "\\\\";
    else if (c == '\n' || c == '\r' || c == '\t')
      out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
    else
      out += "\\x" + hex(c, 2);
  }
  return out;
}

std::string word_shown(const std::string& w) {
  std::string e = escaped(w);
  return w.empty() || w.find(' ') != std::string::npos ? "\"" + e + "\"" : e;
}

// Mostly printable: a parameter file, shown as text with its odd bytes escaped.
bool is_text(const std::string& bytes) {
  std::size_t odd = 0;
  for (unsigned char c : bytes) odd += c < 32 || c >= 127;
  return odd * 4 <= bytes.size();
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::string modules_shown(const ZkWalk& walk) {
  std::string out;
  std::size_t n = 0;
  for (const ZkEntry& e : walk.modules) {
    if (++n > kShownModules)
      return out + " ... " + std::to_string(walk.modules.size()) + " modules";
    out += " " + escaped(e.head.name) + "(" + std::to_string(e.head.kind) + ")";
  }
  return out;
}

bool whole(const ZkWalk& walk, const std::string& bytes) {
  return walk.end == ZkEnd::EndMark && walk.end_at + 2 == bytes.size();
}

// A file as the record shows it: size and hash, then its modules as a library (a sum
// module is its head alone) or as an object file (a sum module has a body), else its
// text or bytes when small; of a damaged library, the modules before the damage.
std::string described(const std::string& bytes) {
  std::string out = std::to_string(bytes.size()) + " bytes  fnv " + hex(fnv1a(bytes), 16);
  if (bytes.empty()) return out;
  const ZkWalk lib = zk_walk(bytes, ZkForm::Library);
  const ZkWalk obj = zk_walk(bytes, ZkForm::Object);
  if (whole(lib, bytes)) return out + "  library:" + modules_shown(lib);
  if (whole(obj, bytes)) return out + "  object file:" + modules_shown(obj);
  if (is_text(bytes) && bytes.size() <= kShownText)
    return out + "  text \"" + escaped(bytes) + "\"";
  if (bytes.size() <= kShownBytes) {
    out += "  hex";
    for (unsigned char c : bytes) out += " " + hex(c, 2);
    return out;
  }
  if (lib.modules.empty()) return out;
  const char* how = lib.end == ZkEnd::Truncated ? "  cut at byte "
                    : lib.end == ZkEnd::EndMark ? "  end mark, then bytes, at "
                                                : "  no end mark, at ";
  return out + how + std::to_string(lib.end_at) + " after:" + modules_shown(lib);
}

// Everything below root by name relative to root/cwd ("../x" beside it); "d/" for a
// directory.
std::map<std::string, std::string> taken(const fs::path& root) {
  std::map<std::string, std::string> all;
  for (const auto& [rel, bytes] : snapshot(root.string())) {
    if (rel == "cwd/") continue;
    all[rel.rfind("cwd/", 0) == 0 ? rel.substr(4) : "../" + rel] = bytes;
  }
  return all;
}

// A run syncs what it writes: on a disk that other builds keep busy, the waits would make
// the corpus's seconds a minute. A memory file system, where the system has one, waits
// for nothing (the outcomes are the same on both).
fs::path scratch_base() {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) return "/dev/shm";
  return fs::temp_directory_path();
}

fs::path fresh_root() {
  static const fs::path base = fs::absolute(scratch_base());  // with its drive on Windows
  std::random_device device;
  for (int tries = 0; tries < 100; ++tries) {
    fs::path p = base / ("tavo-golden-" + hex(device(), 8));
    if (fs::create_directory(p)) return p;
  }
  throw std::runtime_error("no scratch directory for the golden corpus");
}

std::string fault_shown(const host::Fault& f) {
  static const char* const ops[] = {"open", "create", "read",   "write",
                                    "seek", "close",  "delete", "rename"};
  std::string out = std::string(ops[static_cast<int>(f.op)]) + " #" + std::to_string(f.nth) +
                    (f.every ? " and later" : "") + " of \"" + escaped(f.match) + "\"";
  if (f.brk) return out + ": a break arrives";
  if (f.transfer >= 0) out += ": moves " + std::to_string(f.transfer) + " bytes";
  if (f.code != 0) out += ": fails with " + std::to_string(f.code);
  return out;
}

}  // namespace

std::string golden_normalise(std::string text, const std::string& root) {
  // The header shows full paths in upper case; messages show names as typed or folded;
  // a system may write its separator either way.
  for (const std::string& form : {upper(root), lower(root), root})
    for (const std::string& spelled :
         {form, replace_all(form, "\\", "/"), replace_all(form, "/", "\\")})
      text = replace_all(text, spelled, "<ROOT>");
  // What follows the scratch directory is written with '/', whatever the system's way.
  for (std::size_t at = 0; (at = text.find("<ROOT>", at)) != std::string::npos;)
    for (at += 6; at < text.size() && text[at] != ' ' && text[at] != '\n' && text[at] != '|'; ++at)
      if (text[at] == '\\') text[at] = '/';
  return text;
}

std::string golden_record(const GoldenScenario& s) {
  // Listing dates are the old library's stamp in local time: UTC for every run, whatever
  // the machine's zone or TZ (which Windows does not read).
  host::set_zone(utc_zone);
  const fs::path root = fresh_root();
  const fs::path cwd = root / "cwd";
  const std::string rootname = root.generic_string();  // '/' as in the headers' full paths
  fs::create_directory(cwd);
  lay_out(cwd.string(), s.files);
  std::vector<std::string> args, env;
  for (const std::string& a : s.args) args.push_back(replace_all(a, "<ROOT>", rootname));
  for (const std::string& e : s.env) env.push_back(replace_all(e, "<ROOT>", rootname));

  const fs::path was = fs::current_path();
  fs::current_path(cwd);
  RunResult r;
  {
    StderrCapture quiet;  // the corpus keeps stdout; stderr's notes are not its matter
    for (const host::Fault& f : s.faults) host::inject(f);
    r = run_tavo(args, env, "", s.heap);
    host::clear_faults();
  }
  fs::current_path(was);
  const std::map<std::string, std::string> after = taken(root);
  fs::remove_all(root);

  std::ostringstream out;
  out << "==== " << s.id << "\n";
  out << "what: " << s.what << "\n";
  out << "command: tavo";
  for (const std::string& a : s.args) out << " " << word_shown(a);
  out << "\n";
  for (const std::string& e : s.env) out << "env: " << word_shown(e) << "\n";
  if (s.heap != SIZE_MAX) out << "heap: " << s.heap << " bytes\n";
  for (const host::Fault& f : s.faults) out << "fault: " << fault_shown(f) << "\n";
  out << "before:\n";
  for (const auto& [name, bytes] : s.files)
    out << "  " << escaped(name) << (name.back() == '/' ? "" : "  " + described(bytes)) << "\n";
  out << "stdout:\n";
  std::string text = golden_normalise(r.out, rootname);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    bool whole = end != std::string::npos;
    out << "  |" << escaped(text.substr(at, whole ? end - at : std::string::npos))
        << (whole ? "|\n" : "  (no line end)\n");
    at = whole ? end + 1 : text.size();
  }
  out << "exit: " << r.code << "\n";
  out << "after:\n";
  for (const auto& [name, bytes] : after) {
    auto before = s.files.find(name);
    out << "  " << escaped(name);
    if (name.back() == '/')
      out << (before == s.files.end() ? "  made" : "");
    else if (before != s.files.end() && before->second == bytes)
      out << "  unchanged";
    else
      out << "  " << (before == s.files.end() ? "made  " : "changed  ") << described(bytes);
    out << "\n";
  }
  for (const auto& [name, bytes] : s.files)
    if (!after.count(name)) out << "  " << escaped(name) << "  removed\n";
  return out.str();
}

std::map<std::string, std::string> golden_parse(const std::string& corpus) {
  std::map<std::string, std::string> records;
  const std::string open = "==== ";
  std::size_t at = corpus.find(open);
  while (at != std::string::npos) {
    std::size_t next = corpus.find("\n" + open, at);
    std::size_t end = next == std::string::npos ? corpus.size() : next + 1;
    std::string record = corpus.substr(at, end - at);
    records[record.substr(open.size(), record.find('\n') - open.size())] = record;
    at = next == std::string::npos ? next : next + 1;
  }
  return records;
}

std::string golden_file(const std::vector<GoldenScenario>& all, const std::string& group,
                        const std::map<std::string, std::string>& records) {
  std::string out;
  for (const GoldenScenario& s : all)
    if (s.group == group) out += records.at(s.id);
  return out;
}

}  // namespace tavo::testing
