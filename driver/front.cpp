// The command front end: the help text, the library names, the header lines, the
// operation check, and the selection index filled from object files or entries.
#include <cstdlib>

#include "driver/driver.h"
#include "driver/modrec.h"
#include "format/words.h"
#include "objunit/modfile.h"

namespace tavo::driver {

namespace {

constexpr std::int64_t kRecordWindow = 64 * 1024;

struct FrontState {
  objunit::ByteFile ObjectFile;  // the object file being scanned
};
FrontState Front;

bool wants_help() {
  const auto& args = host::Run.Args;
  return args.empty() || args[0] == "HELP" || onlyoption("--help", "-h");
}

void help() {
  static constexpr std::string_view kLines[] = {
      "Help information for TAVO :",
      "The program updates a ZK9100 object library.",
      "",
      "Call syntax:",
      "TAVO /INSERT =<newlib>-<workdirectory> <objectlist> LIB-<oldlib>",
      "TAVO /DELETE =<newlib>-<workdirectory> <entrylist> LIB-<oldlib>",
      "TAVO /EXTRACT =<newlib>-<workdirectory> <entrylist> LIB-<oldlib>",
      "         -<workdirectory>    is only needed if not current directory",
      "         <newlib>,<oldlib>:     name of library files",
      "         <objectlist>           list of names of files with objectcode",
      "         PARAMIN-<filepath>     name of file with parameters",
      "         SOURCEPATH-<dirpath>   directory path for parameter reading",
  };
  for (std::string_view line : kLines) host::con_writeln(line);
  host::con_writeln("                 Default extension is  \"" + std::string(kFirstExt) + "\"  ");
  host::con_writeln("         <entrylist>:           list of <entry>");
  host::con_writeln("         <entry>:               ENTRY-<entrynumber> or <name of module>");
  host::con_writeln("  ");
  host::con_writeln();
  if (!onlyoption("--help", "-h")) fatal("! Specify parameters", host::kExitNotDone);
}

// A name that only fits when cut would name another file.
void checklength(const std::string& name) {
  if (name.size() > host::MaxText)
    fatal("*** Name too long: " + objunit::cut(name, host::MaxText), toolongname(name));
}

// The default-extension rule: with no extension, .P22, then .T22, then the name as typed.
std::string withdefext(const std::string& name) {
  std::string dir, base, ext;
  host::splitname(name, dir, base, ext);
  if (!ext.empty()) return name;
  for (std::string_view e : {kFirstExt, kSecondExt}) {
    std::string candidate = dir + base + std::string(e);
    checklength(candidate);
    if (!objunit::fileexists(candidate)) continue;
    cutnote(name, "read as", candidate);
    return candidate;
  }
  return name;
}

std::string oldlibname() {
  std::string path = "OLDLIB";
  objunit::eachparam([&](std::uint16_t, const std::string& p) {
    if (p.rfind("lib-", 0) == 0) path = p.substr(4);
  });
  path = withdefext(path);
  if (!objunit::fileexists(path)) fatal("*** File does not exists: " + path, unreadable(path));
  return path;
}

std::string newlibname() {
  std::string path = objunit::Tavo.NewLibName.empty() ? "LIB" : objunit::Tavo.NewLibName;
  std::string dir, base, ext;
  host::splitname(path, dir, base, ext);
  if (ext.empty()) path = dir + base + std::string(kFirstExt);
  checklength(path);
  cutnote(objunit::Tavo.NewLibName, "written as", path);
  return path;
}

// Passes the body, from byte `body` on, of the module whose head was just read. Lengths
// that point outside the object file stop the run.
// Leaves the body's end and whether it has contents in kept.
void skipbody(const objunit::ModuleHead& head, KeptModule& kept, std::int64_t body) {
  objunit::ByteFile& f = Front.ObjectFile;
  CountingActions actions(f, true);
  objunit::BodyWalk walk = objunit::walkbody(head, body, host::filesize(f), actions);
  if (walk.error != objunit::WalkError::None) host::halt(badbody(f, head, body, walk, true));
  host::seek(f, walk.offset);
  objunit::checkio(f);
  kept.end = walk.offset;
  kept.contents = actions.moved > 0;
}

// Records and keys every module of kind 1 to 6 of one object file.
void scanobject(const std::string& name, keyed::RecordFile& data, keyed::KeyIndex& index) {
  objunit::ByteFile& f = Front.ObjectFile;
  missingobject(name);
  objunit::openfile(f, name, false);
  host::set_sparse(f);  // only heads and counts are read; the bodies are passed
  Driver.ObjectBytes += host::filesize(f);
  ModuleRec rec;
  rec.filename = name;
  unsigned char raw[kModuleRecSize];
  objunit::ModuleHead head{};
  for (;;) {
    host::breakpoint(host::Site::ObjectScan);
    rec.position = static_cast<std::int32_t>(host::filepos(f));
    objunit::inhead(f, head);
    if (head.descLength == objunit::EndMark) break;
    KeptModule kept{head};
    keyed::RecordNo recno = 0;
    const bool recorded = head.kind >= 1 && head.kind <= 6;
    if (recorded) {
      encoderec(rec, raw);
      keyed::addrec(data, recno, raw);
      std::string key(keytext(namekey(head.name)));
      keyed::addkey(index, recno, key);
      sieveadd(Driver.Sieve, key);
      if (!keyed::Keyed.LastOpOK) host::con_writeln("!   Duplicate entry name: " + key);
    }
    skipbody(head, kept, host::filepos(f));
    if (!recorded) continue;
    if (Driver.Kept.size() <= recno) Driver.Kept.resize(recno + 1u);
    Driver.Kept[recno] = kept;
  }
  objunit::closefile(f);
}

// The value of the decimal text (leading spaces passed over); 0 when it is no number.
std::uint16_t entrynumber(std::string_view text) {
  long value = 0;
  if (!numbertext(text, value)) return 0;
  if (value < 0 || value > 65535) host::runerror(host::Site::EntryRange, entryrange(text));
  return static_cast<std::uint16_t>(value);
}

void entrykeys(keyed::KeyIndex& index, std::uint16_t& wantedCount) {
  objunit::eachparam([&](std::uint16_t n, const std::string& text) {
    std::string p = objunit::cut(text, kKeyLength);
    const objunit::Word kind = objunit::paramkind(p);
    if (kind == objunit::Word::OldLibrary) return;
    std::string key =
        kind == objunit::Word::EntryNumber ? entrykey(entrynumber(entrytext(p))) : namekey(p);
    // Only a key in the entry-number form can match a module by its number.
    if (key.front() == kEntryMark) Driver.EntryKeys++;
    keyed::addkey(index, n, key);
    sieveadd(Driver.Sieve, key);
    wantedCount++;
    if (!keyed::Keyed.LastOpOK) host::con_writeln("*   Duplicate entry name: " + key);
  });
}

void header(const std::string& oldLibPath, const std::string& newLibPath) {
  host::con_writeln();
  host::con_writeln("--   TAVO  program " + objunit::Tavo.OpName + ": ");
  host::con_writeln(" oldlib file: " + oldLibPath);
  host::con_writeln(" newlib file: " + newLibPath);
}

void checkoperation(const std::string& oldLibPath, const std::string& newLibPath) {
  const std::string& op = objunit::Tavo.OpName;
  if (op != "insert" && op != "delete" && op != "extract")
    fatal("*** Parameter /INSERT or /DELETE or /EXTRACT must be specified.", host::kExitNotDone);
  // Creating the new library would empty the old one while it is being read.
  if (host::same_file(oldLibPath, newLibPath))
    fatal("*** New library is the old library: " + newLibPath, host::kExitNotDone);
}

// Whether name is a work file's, or will be once that is made: the same file, or the
// same name in any case in the work directory.
bool atworkname(const std::string& name, const std::string& workName) {
  const std::string& workDir = objunit::Tavo.WorkDir;
  if (host::same_file(name, workDir + workName)) return true;
  const std::size_t cut = name.find_last_of("\\/:") + 1;
  const std::string_view base = std::string_view(name).substr(cut);
  if (base.size() != workName.size()) return false;
  for (std::size_t i = 0; i < base.size(); ++i)
    if (host::ascii_upper(base[i]) != host::ascii_upper(workName[i])) return false;
  const std::string dir = name.substr(0, cut);
  return host::same_file(dir.empty() ? "." : dir, workDir.empty() ? "." : workDir);
}

// The work files are made anew, so a file of the run's own already at one of their names
// would be gone before the run began, a work file in its place should the run fail. A
// new library made there would be taken for a stale work file and removed by the next
// run in the directory.
void checkworknames() {
  for (const std::string* work : {&Driver.WorkDataName, &Driver.WorkIndexName}) {
    if (atworkname(Driver.OldLibPath, *work))
      fatal("*** Old library is a work file: " + Driver.OldLibPath, host::kExitNotDone);
    if (atworkname(Driver.NewLibPath, *work))
      fatal("*** New library is a work file: " + Driver.NewLibPath, host::kExitNotDone);
    if (objunit::Tavo.OpName != "insert") continue;
    objunit::eachparam([&](std::uint16_t, const std::string& p) {
      if (objunit::paramkind(p) == objunit::Word::OldLibrary) return;
      // A name too long for its default extension is the scan's to refuse, in its turn.
      const std::string name = p.size() + kFirstExt.size() > host::MaxText ? p : withdefext(p);
      if (atworkname(name, *work))
        fatal("*** Object file is a work file: " + name, host::kExitNotDone);
    });
  }
}

}  // namespace

bool numbertext(std::string_view text, long& value) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  std::string_view digits = text.substr(i);
  bool negative = digits[0] == '-';
  if (digits[0] == '+' || negative) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  value = std::strtol(std::string(digits).c_str(), nullptr, 10);
  if (negative) value = -value;
  return true;
}

std::string entrytext(std::string_view word) {
  const std::string p = objunit::cut(word, kKeyLength);
  return p.size() > 6 ? p.substr(6) : std::string();
}

void prepare() {
  Front = FrontState{};
  if (wants_help()) {
    help();
    host::halt(host::kExitOK);  // asked for as --help
  }
  Driver.OldLibPath = oldlibname();
  Driver.NewLibPath = newlibname();
  header(Driver.OldLibPath, Driver.NewLibPath);
  checkoperation(Driver.OldLibPath, Driver.NewLibPath);
  // Runs sharing a work directory would overwrite each other's work files.
  const std::string& dir = objunit::Tavo.WorkDir;
  host::lockdir(dir.empty() ? "." : dir);
  // Joined without the 79-character cut: a long directory must not make the names collide.
  Driver.WorkDataPath = dir + Driver.WorkDataName;
  Driver.WorkIndexPath = dir + Driver.WorkIndexName;
  checkworknames();
  Driver.WorkMade = true;
  keyed::makerecfile(Driver.WorkData, Driver.WorkDataPath, kModuleRecSize);
  // The front end adds the records in order and the append pass reads them back in
  // order, a window's worth at a time; the index's new pages come in order too. A
  // refused write is still reported for its own record or page.
  host::set_writethrough(Driver.WorkData.file, kRecordWindow);
  keyed::gatherwrites(Driver.WorkData);
  keyed::makeindex(Driver.WorkIndex, Driver.WorkIndexPath, kKeyLength, 0);
  keyed::gatherwrites(Driver.WorkIndex);
  Driver.WantedCount = 0;
  if (objunit::Tavo.OpName == "insert") {
    Driver.WantedCount = objunit::Tavo.List.count;
    objunit::eachparam([](std::uint16_t, const std::string& p) {
      if (objunit::paramkind(p) != objunit::Word::OldLibrary)
        scanobject(withdefext(p), Driver.WorkData, Driver.WorkIndex);
    });
  } else {
    entrykeys(Driver.WorkIndex, Driver.WantedCount);
  }
  // A record or a page the disk refuses is reported before the update pass begins, as
  // it was when each went on its own.
  keyed::writegathered(Driver.WorkData);
  keyed::writegathered(Driver.WorkIndex);
}

}  // namespace tavo::driver
