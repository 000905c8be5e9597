// The library update pass: walks the old library module by module, decides with the
// selection index what goes into the new library, appends the object-file modules that
// replaced nothing, and ends the new library with the end mark. The new library is
// written to a temporary file beside it and renamed into place only when complete.
#include <cassert>
#include <optional>

#include "driver/driver.h"
#include "driver/listing.h"
#include "driver/modrec.h"
#include "driver/update_io.h"
#include "objunit/modfile.h"

namespace tavo::driver {

namespace {

enum class Mode { Insert, Delete, Extract };

// What the pass works on: the files and the work files, which it borrows from the driver
// for the pass; and its own, the new library as it is written (with the copy pending for
// it) and where the walk stands. Made at the pass's start, it stays until the next one:
// the report of a stop within the pass, which comes once the stop has unwound, still
// writes out's listing.
struct UpdatePass {
  UpdatePass(LibraryFiles& f, keyed::RecordFile& d, keyed::KeyIndex& i, Mode m)
      : files(f), data(d), index(i), out(f), mode(m) {}
  LibraryFiles& files;
  keyed::RecordFile& data;
  keyed::KeyIndex& index;
  LibraryOutput out;
  Mode mode;
  std::uint16_t modnr = 0;
  std::uint16_t wanted = 0;
  objunit::ModuleHead oldhead{};
  std::vector<std::uint16_t> sums{};  // numbers of the old library's sum modules
};
std::optional<UpdatePass> Pass;

Mode modeof(const std::string& op) {
  if (op == "insert") return Mode::Insert;
  if (op == "delete") return Mode::Delete;
  return Mode::Extract;
}

void nextnumber() {
  if (Pass->modnr == 65535) host::runerror(host::Site::TooManyModules, toomanymodules());
  Pass->modnr++;
}

// Looks key up and removes it when found: whether it was there. The sieve answers for
// most modules of a walk without a search of the index.
template <class Key>
bool takekey(const Key& text, keyed::RecordNo& recno) {
  if (!sievemay(Driver.Sieve, text)) return false;
  std::string key(std::string_view(text.data(), text.size()));
  keyed::findkey(Pass->index, recno, key);
  if (keyed::Keyed.LastOpOK) keyed::deletekey(Pass->index, recno, key);
  return keyed::Keyed.LastOpOK;
}

void listed(const objunit::ModuleHead& head, std::string_view what) {
  list(Pass->out, listmodule(Pass->modnr, head, what));
}

// A long descriptor warns where its head is taken; what came before is written first.
void warnlong(const objunit::ModuleHead& head) {
  if (head.descLength <= objunit::WarnDescLength) return;
  writeout(Pass->out);
  objunit::descwarning(head);
}

// Makes Obj the record's file and takes the head the front end kept for the record.
const KeptModule& objectmodule(const ModuleRec& rec, keyed::RecordNo recno) {
  LibraryFiles& files = Pass->files;
  if (rec.filename != files.CurObjName) {
    // A pending copy may not outlive the object file it comes from.
    if (Pass->out.pending.source == &files.Obj) flushcopy(Pass->out);
    if (host::is_open(files.Obj)) objunit::closefile(files.Obj);
    objunit::openfile(files.Obj, rec.filename, false);
    host::set_sparse(files.Obj);  // module bodies are copied, not read
    files.CurObjName = rec.filename;
  }
  assert(recno < Driver.Kept.size() && "every record comes from the front end's walk");
  const KeptModule& kept = Driver.Kept[recno];
  warnlong(kept.head);
  return kept;
}

ModuleRec readrec(keyed::RecordNo recno) {
  unsigned char raw[kModuleRecSize];
  keyed::getrec(Pass->data, recno, raw);
  ModuleRec rec;
  decoderec(raw, rec);
  return rec;
}

// Insert: an old module whose name was wanted is replaced by the object-file module of
// its record when that record is still in use and the module has the same kind; the
// record is then freed, so the append pass leaves the module out. Any other old module
// is kept as it is.
void insertstep(bool found, keyed::RecordNo recno) {
  objunit::ByteFile& oldlib = Pass->files.OldLib;
  if (!found) return scan(Pass->out, oldlib, Pass->oldhead, true);
  ModuleRec rec = readrec(recno);
  if (rec.freelink != 0) return scan(Pass->out, oldlib, Pass->oldhead, true);
  const KeptModule& kept = objectmodule(rec, recno);
  if (kept.head.kind != Pass->oldhead.kind) return scan(Pass->out, oldlib, Pass->oldhead, true);
  keep(Pass->out, Pass->files.Obj, rec.position, kept.end, kept.contents);
  scan(Pass->out, oldlib, Pass->oldhead, false);
  listed(kept.head, "inserted");
  keyed::delrec(Pass->data, recno);
}

// Delete and extract: the entry-number key of the module joins the name lookup.
void selectstep(bool namefound) {
  if (Pass->mode == Mode::Extract && namefound) Pass->wanted--;
  keyed::RecordNo recno = 0;
  bool numbered = Driver.EntryKeys > 0 && takekey(entrykey(Pass->modnr), recno);
  bool found = namefound || numbered;
  if (Pass->mode == Mode::Extract && numbered) Pass->wanted--;
  bool keep = Pass->mode == Mode::Delete ? !found : found;
  scan(Pass->out, Pass->files.OldLib, Pass->oldhead, keep);
  if (found) listed(Pass->oldhead, Pass->mode == Mode::Delete ? "deleted" : "extracted");
}

// An extract run stops as soon as nothing is wanted any more; the others read it all.
bool walkdone() { return Pass->mode == Mode::Extract && Pass->wanted == 0; }

void walk() {
  while (!walkdone()) {
    host::breakpoint(host::Site::OldLibraryWalk);
    objunit::readhead(Pass->files.OldLib, Pass->oldhead);
    if (Pass->oldhead.descLength == objunit::EndMark) break;
    warnlong(Pass->oldhead);
    nextnumber();
    if (Pass->oldhead.kind == 0) {
      Pass->sums.push_back(Pass->modnr);
      continue;
    }
    keyed::RecordNo recno = 0;
    bool found = takekey(namekey(Pass->oldhead.name), recno);
    if (Pass->mode == Mode::Insert)
      insertstep(found, recno);
    else
      selectstep(found);
  }
  flushcopy(Pass->out);  // the old library's part goes before the append pass begins
}

// Appended modules follow each other in their object file: they join one pending copy,
// and their lines wait for it.
void appendpass() {
  if (keyed::usedrecs(Pass->data) == 0) return;
  std::uint16_t last = keyed::filelen(Pass->data);
  for (keyed::RecordNo r = 1; r < last; ++r) {
    host::breakpoint(host::Site::AppendWalk);
    ModuleRec rec = readrec(r);
    if (rec.freelink != 0) continue;
    const KeptModule& kept = objectmodule(rec, r);
    nextnumber();
    keep(Pass->out, Pass->files.Obj, rec.position, kept.end, kept.contents);
    listed(kept.head, "appended");
  }
}

// Every file is closed before the new library takes its name, so a close that fails
// stops the run with an existing library at that name untouched.
void closing(std::string_view newLibPath, keyed::RecordFile& workData, keyed::KeyIndex& workIndex) {
  LibraryFiles& files = Pass->files;
  writeout(Pass->out);
  endlisting();
  objunit::closefile(files.OldLib);
  objunit::writeint(files.NewLib, objunit::EndMark);
  closenewlib(files);
  if (host::is_open(files.Obj)) objunit::closefile(files.Obj);
  keyed::closerecfile(workData);
  keyed::closeindex(workIndex);
  placenewlib(files, newLibPath);
  Driver.WorkMade = false;
  removework(Driver.WorkDataPath);
  removework(Driver.WorkIndexPath);
  host::ioresult();
}

}  // namespace

void update(std::string_view oldLibPath, std::string_view newLibPath, std::uint16_t wantedCount,
            LibraryFiles& files, keyed::RecordFile& workData, keyed::KeyIndex& workIndex) {
  Pass.emplace(files, workData, workIndex, modeof(objunit::Tavo.OpName));
  Pass->wanted = wantedCount;
  keyed::clearkey(workIndex);
  objunit::openfile(files.OldLib, oldLibPath, false);
  host::set_sparse(files.OldLib);  // only heads and counts are read from it
  sizebuffer();
  static constexpr std::string_view kModeWords[] = {"INSERT  ", "DELETE  ", "EXTRACT "};
  runheader(files, kModeWords[static_cast<int>(Pass->mode)], oldLibPath);
  opennewlib(files, newLibPath, Pass->mode != Mode::Extract);
  newlibheader(files, newLibPath);
  beginlisting(Pass->out);
  walk();
  appendpass();
  const std::vector<Unmatched> missing =
      Pass->mode == Mode::Insert ? std::vector<Unmatched>{} : unmatched(workIndex);
  const std::uint16_t modules = Pass->modnr;
  closing(newLibPath, workData, workIndex);
  noteunmatched(missing, oldLibPath, modules, Pass->sums);
  if (Pass->mode == Mode::Extract && Pass->wanted > 0) {
    host::con_writeln("--   end of job.    ( " + std::to_string(Pass->wanted) +
                      " items not found)");
    host::halt(host::kExitNotDone);
  }
}

}  // namespace tavo::driver
