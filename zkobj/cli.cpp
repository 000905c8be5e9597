// The command line: the command word, its options and operands, --help and --version,
// and the shared report helpers.
#include <cstdio>

#include "format/headtext.h"
#include "zkobj/commands.h"
#include "zkobj/zkobj.h"

#ifndef ZKOBJ_VERSION
#error "ZKOBJ_VERSION comes from the project's version"
#endif

namespace tavo::zkobj {

namespace {

constexpr std::string_view kUsage =
    "usage: zkobj list [-l] [-d] [--json] [--object] FILE...\n"
    "       zkobj check [--json] [--object] FILE...\n"
    "       zkobj show [--code] [--json] [--object] FILE NAME|#N\n"
    "       zkobj build DESCRIPTION OUT\n"
    "       zkobj --help | --version\n";

constexpr std::string_view kHelp =
    "\n"
    "Lists, checks, shows and builds ZK9100 object libraries and object files.\n"
    "Only build writes a file, and always a new one: OUT is replaced when complete.\n"
    "\n"
    "  list FILE...        every module: number (as ENTRY-n counts), kind, name, source\n"
    "                      date, version, size; -l adds offsets and part sizes;\n"
    "                      -d prints a description that build turns back into FILE\n"
    "  check FILE...       every fault, with its byte offset; the first one that would\n"
    "                      stop TAVO is marked\n"
    "  show FILE NAME|#N   one module, by name (as stored) or by number: head fields,\n"
    "                      descriptor and tables as a hex dump; --code adds the code\n"
    "  build DESC OUT      makes a library or object file from a description\n"
    "  --json              one JSON object per line (list, check, show)\n"
    "  --object            read FILE as an object file: a sum module has code,\n"
    "                      externals and links, as /INSERT reads it\n"
    "\n"
    "Exit codes: 0 done; 1 faults found, a damaged file, or no such module;\n"
    "2 bad command line or description, or a file that cannot be read or written.\n";

struct Command {
  std::string_view word;
  int (*run)(const Options&, std::ostream&, std::ostream&);
  std::string_view options;  // the options it takes
};

constexpr Command kCommands[] = {{"list", listcmd, "-l -d --json --object"},
                                 {"check", checkcmd, "--json --object"},
                                 {"show", showcmd, "--code --json --object"},
                                 {"build", buildcmd, ""}};

bool takes(const Command& c, std::string_view option) {
  std::string_view list = c.options;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find(' ', at);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(at, end - at) == option) return true;
    at = end + 1;
  }
  return false;
}

// Sorts the words after the command into options and operands; false on a bad option.
bool parseoptions(const Command& c, const std::vector<std::string>& args, Options& o,
                  std::ostream& err) {
  bool operandsOnly = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (operandsOnly || a.size() < 2 || a[0] != '-') {
      o.operands.push_back(a);
    } else if (a == "--") {
      operandsOnly = true;
    } else if (!takes(c, a)) {
      err << "zkobj: " << c.word << ": unknown option " << a << "\n" << kUsage;
      return false;
    } else {
      o.longForm |= a == "-l";
      o.describe |= a == "-d";
      o.json |= a == "--json";
      o.code |= a == "--code";
      o.objectFile |= a == "--object";
    }
  }
  return true;
}

}  // namespace

void report(std::ostream& err, const std::string& file, std::string_view what) {
  err << "zkobj: " << file << ": " << what << "\n";
}

void report(std::ostream& err, const std::string& file, std::uint64_t offset,
            std::string_view what) {
  err << "zkobj: " << file << ": offset " << offset << ": " << what << "\n";
}

bool openreport(Source& src, const std::string& path, std::ostream& err) {
  std::string why;
  if (opensource(src, path, why)) return true;
  report(err, path, why);
  return false;
}

std::string kindtext(std::uint16_t kind) {
  std::string_view word = objunit::kindword(kind);
  if (word.empty()) return std::to_string(kind);
  return std::string(word.substr(0, word.find_last_not_of(' ') + 1));
}

std::string hexbytes(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(2 * n, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

std::string wordtext(std::uint16_t word) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%04x", word);
  return s;
}

int zkobj_run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Reads = ReadStats{};
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    out << kUsage << kHelp;
    return kExitOk;
  }
  if (!args.empty() && args[0] == "--version") {
    out << "zkobj " << ZKOBJ_VERSION << "\n";
    return kExitOk;
  }
  for (const Command& c : kCommands) {
    if (args.empty() || args[0] != c.word) continue;
    Options o;
    if (!parseoptions(c, args, o, err)) return kExitTrouble;
    return c.run(o, out, err);
  }
  if (args.empty())
    err << "zkobj: no command given\n" << kUsage;
  else
    err << "zkobj: unknown command " << args[0] << "\n" << kUsage;
  return kExitTrouble;
}

}  // namespace tavo::zkobj
