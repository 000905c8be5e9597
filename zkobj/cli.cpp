// The command line: the command word, its options and operands (in any order, short
// flags combined), --help for each command and --version, and the reports every command
// makes: a plain line on standard error and, with --json, a record on standard output.
#include <algorithm>
#include <cstdio>
#include <new>

#include "format/headtext.h"
#include "host/host.h"
#include "zkobj/commands.h"
#include "zkobj/json.h"
#include "zkobj/zkobj.h"

#ifndef ZKOBJ_VERSION
#error "ZKOBJ_VERSION comes from the project's version"
#endif

namespace tavo::zkobj {

namespace {

// One row ties a command word to its function, the options the parser accepts for it and its help,
// so dispatch, parsing and usage all read the same table.
struct Command {
  std::string_view word;
  int (*run)(const Options&, std::ostream&, std::ostream&);
  // Whole options with one blank between them, as takes() splits them; combined short flags are
  // looked up here letter by letter, so each stands as its own word.
  std::string_view options;  // the options it takes
  std::string_view usage;    // its synopsis, after "zkobj "
  std::string_view help;     // what it does, in the help text's columns
};

// Usage and help print the rows in this order. An option added to a row is accepted by the parser,
// but has no effect until set() also knows it; --who is the exception, handled in parseoptions
// because it carries a value.
constexpr Command kCommands[] = {
    {"list", listcmd, "-l -d --json --object", "list [-l] [-d] [--json] [--object] FILE...",
     "  list FILE...        every module: number (as ENTRY-n counts), kind, name, source\n"
     "                      date, version, size; -l adds offsets and part sizes;\n"
     "                      -d prints a description that build turns back into FILE,\n"
     "                      with -l each module's offset and sizes in comments\n"},
    {"check", checkcmd, "--json --object", "check [--json] [--object] FILE...",
     "  check FILE...       every fault, with its byte offset; the first one that would\n"
     "                      stop TAVO is marked\n"},
    {"show", showcmd, "--code --json --object", "show [--code] [--json] [--object] FILE NAME|#N",
     "  show FILE NAME|#N   one module, by name (as stored) or by number: head fields,\n"
     "                      descriptor and tables as a hex dump; --code adds the code\n"},
    {"diff", diffcmd, "--json --object", "diff [--json] [--object] OLD NEW",
     "  diff OLD NEW        the modules added, removed, changed (with the first part\n"
     "                      that differs) and moved from OLD to NEW; exit 1 when\n"
     "                      they differ\n"},
    {"refs", refscmd, "--who --json --dot --object",
     "refs [--who NAME] [--json] [--dot] [--object] LIB [NAME|#N...]",
     "  refs LIB [NAME...]  each module's externals (or the named modules') and the\n"
     "                      module here that defines each; then the names no module\n"
     "                      here defines and those two or more define; --who NAME the\n"
     "                      modules that refer to NAME; --dot the graph for Graphviz\n"},
    {"order", ordercmd, "--check --object", "order [--check] [--object] LIB",
     "  order LIB           LIB's description (as list -d) with each module before the\n"
     "                      modules that define what it refers to, for build; exit 1\n"
     "                      on a cycle; --check prints nothing when LIB stands so, else\n"
     "                      the first module that stands too late, exit 1\n"},
    {"build", buildcmd, "--json", "build [--json] DESCRIPTION OUT",
     "  build DESC OUT      makes a library or object file from a description; OUT -\n"
     "                      (or /dev/stdout) is standard output, a device or pipe is\n"
     "                      written into\n"},
};

// The options' help, shown in a command's help only for the options it takes.
struct OptionHelp {
  std::string_view option;
  std::string_view help;
};

// -l, -d and --code have no row here because the help of list and show already explains them.
constexpr OptionHelp kOptionHelp[] = {
    {"--json",
     "  --json              one JSON object per line (list, check, show, diff, refs),\n"
     "                      errors included (build: its errors)\n"},
    {"--object",
     "  --object            read FILE as an object file: a sum module has code,\n"
     "                      externals and links, as /INSERT reads it\n"},
    {"--who",
     "  --who NAME          (refs) only the modules that refer to NAME\n"},
    {"--dot",
     "  --dot               (refs) the graph in Graphviz's language: zkobj refs --dot\n"
     "                      LIB | dot -Tsvg > lib.svg\n"},
    {"--check",
     "  --check             (order) nothing when LIB already stands in such an order,\n"
     "                      else the first module that stands too late; exit 1\n"},
};

constexpr std::string_view kFileHelp =
    "\n"
    "FILE - is standard input, once on a command line. A FILE is looked for as given,\n"
    "then, without an extension, with .P22 and .T22, then cut to 8 characters before\n"
    "them as tavo cuts a name, ignoring case; standard error names the file read when\n"
    "it is not FILE itself.\n"
    "\n"
    "Exit codes: 0 done; 1 faults found, a damaged file, no such module, (diff)\n"
    "the files differ, or (order) a cycle or a module that stands too late; 2 bad\n"
    "command line or description, or a file that cannot be read or written.\n";

struct ReportState {
  // Null makes record() write nothing, so callers may report without asking whether --json was
  // given.
  std::ostream* json = nullptr;  // standard output while --json is given
};
// Shared by the whole run, since record() is given no stream; zkobj_run sets it anew at each call.
ReportState Reports;

void usage(std::ostream& out) {
  // The address of a row tells whether it is the first, which gets the "usage:" prefix; the others
  // are indented to line up with it.
  for (const Command& c : kCommands)
    out << (&c == kCommands ? "usage: zkobj " : "       zkobj ") << c.usage << "\n";
  out << "       zkobj -h | --help | -V | --version | COMMAND --help\n";
}

// Compares whole words, so a mere beginning such as "--jso" does not pass for "--json".
bool takes(const Command& c, std::string_view option) {
  std::string_view list = c.options;
  // For "-l -d --json --object" the words start at 0, 3, 6 and 13. The last has no blank after it,
  // so its end becomes the length, 21, and the next start, 22, ends the loop.
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find(' ', at);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(at, end - at) == option) return true;
    at = end + 1;
  }
  return false;
}

void help(std::ostream& out) {
  usage(out);
  out << "\nLists, checks, shows, compares and builds ZK9100 object libraries and object\n"
         "files. Only build writes a file, and a regular OUT always as a new one: it is\n"
         "replaced when complete.\n\n";
  for (const Command& c : kCommands) out << c.help;
  for (const OptionHelp& h : kOptionHelp) out << h.help;
  out << kFileHelp;
}

void commandhelp(const Command& c, std::ostream& out) {
  out << "usage: zkobj " << c.usage << "\n\n" << c.help;
  for (const OptionHelp& h : kOptionHelp)
    if (takes(c, h.option)) out << h.help;
  out << kFileHelp;
}

// Each flag is or-ed in, so repeating an option is harmless and none clears another. A word
// unknown here changes nothing, which is why the caller checks takes() first.
void set(Options& o, std::string_view a) {
  o.longForm |= a == "-l";
  o.describe |= a == "-d";
  o.json |= a == "--json";
  o.code |= a == "--code";
  o.objectFile |= a == "--object";
  o.dot |= a == "--dot";
  o.check |= a == "--check";
}

// A command-line fault: the plain line and the usage on err, a record on out with --json.
int badline(const std::string& what, std::ostream& err) {
  err << "zkobj: " << what << "\n";
  usage(err);
  record("error", nullptr, nullptr, what);
  // The code is returned so that a caller can report and leave in one statement; parseoptions
  // drops it and gives Parsed::Bad instead.
  return kExitTrouble;
}

// Bad means the fault has already been reported, so the caller just exits; Help is left for the
// caller to print.
enum class Parsed { Run, Help, Bad };

// Sorts the words around the command into options and operands. "-" is an operand
// (standard input); after "--" every word is one.
Parsed parseoptions(const Command& c, const std::vector<std::string>& words, Options& o,
                    std::ostream& err) {
  bool operandsOnly = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& a = words[i];
    // The length test makes "-" and an empty word operands, and it lets the branches below read
    // a[1] without a further check.
    if (operandsOnly || a.size() < 2 || a[0] != '-') {
      o.operands.push_back(a);
    } else if (a == "--") {
      operandsOnly = true;
    } else if (a == "--help" || a == "-h") {
      // Words are judged from left to right: "--help --foo" gives the help, while "--foo --help"
      // is an unknown option. In a combined flag such as "-lh" the h is not help but an unknown
      // flag.
      return Parsed::Help;
    } else if (takes(c, "--who") && (a == "--who" || a.rfind("--who=", 0) == 0)) {
      // Checked before words[++i] below, which would otherwise read past the end when --who is the
      // last word.
      if (a == "--who" && i + 1 == words.size())
        return badline(std::string(c.word) + ": --who needs a NAME", err), Parsed::Bad;
      // The next word is the NAME whatever it looks like, even "--json" or "--". In the joined
      // form the 6 characters of "--who=" are cut off, so "--who=ABC" gives "ABC".
      o.who = a == "--who" ? words[++i] : a.substr(6);
      // Kept apart from the name because "--who=" is accepted and leaves the name empty.
      o.whoGiven = true;
    } else if (a[1] == '-') {
      if (!takes(c, a)) return badline(std::string(c.word) + ": unknown option " + shownpath(a), err), Parsed::Bad;
      set(o, a);
    } else {
      // "-ld" is looked up as "-l" and then "-d", starting at 1 to pass the dash.
      for (std::size_t k = 1; k < a.size(); ++k) {
        std::string flag = {'-', a[k]};
        if (!takes(c, flag))
          return badline(std::string(c.word) + ": unknown option " + shownpath(flag), err), Parsed::Bad;
        set(o, flag);
      }
    }
  }
  // The number of operands is not checked here; that is left to the command, as checkcmd does for
  // an empty list.
  return Parsed::Run;
}

// The whole record a report gives for --json; file and offset null when absent.
void jsonreport(std::string_view type, const std::string* file, const std::uint64_t* offset,
                std::string_view what) {
  // Reports.json is dereferenced below without a test, so calls must come through record(), which
  // makes it.
  JsonObject j;
  j.str("type", type);
  // Written raw so that an absent file is the JSON null and not the string "null".
  j.raw("file", file != nullptr ? jsonstring(*file) : "null");
  j.raw("offset", offset != nullptr ? std::to_string(*offset) : "null");
  *Reports.json << j.str("message", what).done() << "\n";
}

}  // namespace

void record(std::string_view type, const std::string* file, const std::uint64_t* offset,
            std::string_view what) {
  if (Reports.json != nullptr) jsonreport(type, file, offset, what);
}

void report(std::ostream& err, const std::string& file, std::string_view what) {
  err << "zkobj: " << shownpath(file) << ": " << what << "\n";
  record("error", &file, nullptr, what);
}

void report(std::ostream& err, const std::string& file, std::uint64_t offset,
            std::string_view what, bool fault) {
  err << "zkobj: " << shownpath(file) << ": offset " << offset << ": " << what << "\n";
  // The fault flag changes just the record's type; the plain line reads the same either way.
  record(fault ? "fault" : "error", &file, &offset, what);
}

// w.fault holds the offset and reason for a failed read as well as for a damaged file; the step
// tells the two apart.
void walkreport(std::ostream& err, const Walk& w, Step step) {
  report(err, w.src.path, w.fault.offset, w.fault.what, step == Step::Fault);
}

int usagefault(std::ostream& err, const std::string& what) { return badline(what, err); }

// False means the reason has already been reported, so the caller need only return its exit code.
// On true the source is open and the caller must see to its closing, as checkfile does with a
// SourceGuard.
bool openreport(Source& src, const std::string& path, std::ostream& err) {
  std::string why;
  if (!opensource(src, path, why)) return report(err, path, why), false;
  if (!src.taken.empty()) {  // a note, not a fault: no record
    host::Result ignored = 0;
    err << "zkobj: " << shownpath(path) << ": reading " << shownpath(host::hostpath(src.taken, ignored))
        << (src.cut ? " (the name cut to 8 characters before the extension, as tavo cuts it)" : "")
        << "\n";
  }
  return true;
}

std::string kindtext(std::uint16_t kind) {
  std::string_view word = objunit::kindword(kind);
  // A kind without a word is shown by its number, so the text is not empty for it.
  if (word.empty()) return std::to_string(kind);
  return trimright(word);
}

std::string trimright(std::string_view text) {
  // For empty or all-blank text the search gives npos, and npos + 1 wraps to 0, so the result is
  // empty. "AB  " gives 1 + 1 = 2 characters.
  return std::string(text.substr(0, text.find_last_not_of(' ') + 1));
}

std::string hexbytes(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Sized in advance, two digits a byte: a byte 0x3f at index 1 puts '3' at 2 and 'f' at 3.
  std::string out(2 * n, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

std::string wordtext(std::uint16_t word) {
  // "0x", four digits and the ending zero take 7 of the 8; a 16-bit value needs no more than four
  // digits.
  char s[8];
  std::snprintf(s, sizeof s, "0x%04x", word);
  return s;
}

namespace {

// Runs a command; memory refused anywhere, or a stop of the host layer's (which has no
// run to end here), is the file in hand's trouble rather than the end of the process.
int guarded(const Command& c, const Options& o, std::ostream& out, std::ostream& err) {
  const std::string* file = nullptr;
  std::string what;
  try {
    // Cleared first so that trouble met before this command has a file in hand is not blamed on a
    // file of an earlier run.
    InHand.clear();
    return c.run(o, out, err);
  } catch (const std::bad_alloc&) {
    what = "not enough memory";
  } catch (const host::Stop&) {
    const host::Result code = host::Run.ExitCode;
    // The host layer's own heap overflow gets the same words as std::bad_alloc, so both kinds of
    // refused memory read alike.
    what = code == host::kHeapOverflow ? "not enough memory" : host::codetext(code);
  }
  if (!InHand.empty()) file = &InHand;
  err << "zkobj: " << (file != nullptr ? shownpath(*file) + ": " : "") << what << "\n";
  record("error", file, nullptr, what);
  return kExitTrouble;
}

}  // namespace

// Options may come before the command word too; the first word that is no option is
// the command.
int zkobj_run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  host::standard_streams_open();
  // State for the whole process is reset here, so that one run does not carry over into the next
  // when this is called again.
  Reads = ReadStats{};
  Reports = ReportState{};
  // Taken here only as the sole argument; "--json --help" without a command word ends as "no
  // command given".
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return help(out), kExitOk;
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V"))
    return out << "zkobj " << ZKOBJ_VERSION << "\n", kExitOk;
  // This scan comes before the parsing so that a fault in the command line itself also gets its
  // JSON record.
  for (const std::string& a : args) {
    if (a == "--") break;  // after it, "--json" is a file's name
    if (a == "--json") Reports.json = &out;
  }
  std::size_t at = 0;
  // A lone "-" is no option and so stands as the command word, while "--" is stepped over and
  // reaches parseoptions with the rest.
  while (at < args.size() && args[at].size() > 1 && args[at][0] == '-')
    at += args[at] == "--who" ? 2 : 1;  // --who takes the word after it
  // A final "--who" steps two places with one word left, past the end; the bound keeps args[at]
  // and the iterators below in range.
  if (at > args.size()) at = args.size();
  if (at == args.size()) return badline("no command given", err);
  for (const Command& c : kCommands) {
    if (args[at] != c.word) continue;
    // The words on both sides of the command are joined without it, so "--json list A" is parsed
    // as "--json A".
    std::vector<std::string> words(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at));
    words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
    Options o;
    switch (parseoptions(c, words, o, err)) {
      case Parsed::Help: return commandhelp(c, out), kExitOk;
      case Parsed::Bad: return kExitTrouble;
      case Parsed::Run: break;
    }
    // The early scan also matches a "--json" that is the value of --who. The parse has now settled
    // it, so "refs --who --json LIB" writes no records.
    if (!o.json) Reports.json = nullptr;
    // Standard input is read once: a second "-" would find it used up. Build's operands
    // are a description and an OUT; after their one file, show and refs take names.
    if (c.word != "build" && c.word != "show" && c.word != "refs" &&
        std::count(o.operands.begin(), o.operands.end(), "-") > 1)
      return badline(std::string(c.word) + ": - (standard input) may stand only once", err);
    return guarded(c, o, out, err);
  }
  return badline("unknown command " + shownpath(args[at]), err);
}

}  // namespace tavo::zkobj
