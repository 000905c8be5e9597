// The library update pass: walks the old library module by module, decides with the
// selection index what goes into the new library, appends the object-file modules that
// replaced nothing, and ends the new library with the end mark. The new library is
// written to a temporary file beside it and renamed into place only when complete.
#include <cassert>

#include "driver/driver.h"
#include "driver/listing.h"
#include "driver/modrec.h"
#include "driver/update_io.h"
#include "objunit/modfile.h"

namespace tavo::driver {

namespace {

constexpr std::uint16_t kSourceId = 0x0403;

enum class Mode { Insert, Delete, Extract };

struct UpdateState {
  Mode mode = Mode::Extract;
  std::uint16_t modnr = 0;
  std::uint16_t wanted = 0;
  objunit::ModuleHead oldhead{};
  objunit::ModuleHead newhead{};
  keyed::RecordFile* data = nullptr;
  keyed::KeyIndex* index = nullptr;
};
UpdateState Pass;

Mode modeof(const std::string& op) {
  if (op == "insert") return Mode::Insert;
  if (op == "delete") return Mode::Delete;
  return Mode::Extract;
}

void nextnumber() {
  if (Pass.modnr == 65535) TAVO_RUNERROR(toomanymodules());
  Pass.modnr++;
}

// Looks key up and removes it when found; LastOpOK tells whether it was there.
bool takekey(std::string key, keyed::RecordNo& recno) {
  keyed::findkey(*Pass.index, recno, key);
  if (keyed::Keyed.LastOpOK) keyed::deletekey(*Pass.index, recno, key);
  return keyed::Keyed.LastOpOK;
}

// What was kept so far reaches the new library before a module is listed, so a failed
// write is reported where it was before any later listing line.
void listed(const objunit::ModuleHead& head, std::string_view what) {
  flushcopy();
  listmodule(Pass.modnr, head, what);
}

// Makes ObjFile the record's file and takes the head the front end kept for the record;
// a long descriptor warns again, as reading the head from the object file would.
const KeptModule& objecthead(const ModuleRec& rec, keyed::RecordNo recno) {
  if (rec.filename != Driver.CurObjName) {
    flushcopy();  // a run may not outlive the object file it comes from
    if (Driver.ObjFileOpen) objunit::closefile(Driver.ObjFile);
    Driver.ObjFileOpen = false;
    objunit::openfile(Driver.ObjFile, rec.filename, false);
    host::set_sparse(Driver.ObjFile);  // module bodies are copied, not read
    Driver.ObjFileOpen = true;
    Driver.CurObjName = rec.filename;
  }
  assert(recno < Driver.Kept.size() && "every record comes from the front end's walk");
  const KeptModule& kept = Driver.Kept[recno];
  Pass.newhead = kept.head;
  if (kept.head.descLength > objunit::WarnDescLength) {
    flushcopy();  // what came before the warning is written before it
    objunit::descwarning(kept.head);
  }
  return kept;
}

ModuleRec readrec(keyed::RecordNo recno) {
  unsigned char raw[kModuleRecSize];
  keyed::getrec(*Pass.data, recno, raw);
  ModuleRec rec;
  decoderec(raw, rec);
  return rec;
}

// Insert: an old module whose name was wanted is replaced by the object-file module of
// its record when that record is still in use and the module reads back with the same
// kind; the record is then freed, so the append pass leaves the module out. Any other
// old module is kept as it is.
void insertstep(bool found, keyed::RecordNo recno) {
  objunit::ByteFile& oldlib = Driver.OldLibFile;
  objunit::ByteFile& newlib = Driver.NewLibFile;
  if (!found) return scan(oldlib, newlib, Pass.oldhead, true);
  ModuleRec rec = readrec(recno);
  if (rec.freelink != 0) return scan(oldlib, newlib, Pass.oldhead, true);
  const KeptModule& kept = objecthead(rec, recno);
  if (kept.head.kind != Pass.oldhead.kind) return scan(oldlib, newlib, Pass.oldhead, true);
  keep(Driver.ObjFile, newlib, rec.position, kept.end, kept.contents);
  scan(oldlib, newlib, Pass.oldhead, false);
  listed(Pass.newhead, "inserted");
  keyed::delrec(*Pass.data, recno);
}

// Delete and extract: the entry-number key of the module joins the name lookup.
void selectstep(bool namefound) {
  if (Pass.mode == Mode::Extract && namefound) Pass.wanted--;
  keyed::RecordNo recno = 0;
  bool numbered = Driver.EntryKeys > 0 && takekey(entrykey(Pass.modnr), recno);
  bool found = namefound || numbered;
  if (Pass.mode == Mode::Extract && numbered) Pass.wanted--;
  bool keep = Pass.mode == Mode::Delete ? !found : found;
  scan(Driver.OldLibFile, Driver.NewLibFile, Pass.oldhead, keep);
  if (found) listed(Pass.oldhead, Pass.mode == Mode::Delete ? "deleted" : "extracted");
}

// An extract run stops as soon as nothing is wanted any more; the others read it all.
bool walkdone() { return Pass.mode == Mode::Extract && Pass.wanted == 0; }

void walk() {
  while (!walkdone()) {
    TAVO_BREAKPOINT();
    objunit::inhead(Driver.OldLibFile, Pass.oldhead);
    if (Pass.oldhead.descLength == objunit::EndMark) break;
    nextnumber();
    if (Pass.oldhead.kind == 0) continue;
    keyed::RecordNo recno = 0;
    bool found = takekey(namekey(objunit::namestr(Pass.oldhead.name)), recno);
    if (Pass.mode == Mode::Insert)
      insertstep(found, recno);
    else
      selectstep(found);
  }
}

void appendpass() {
  if (keyed::usedrecs(*Pass.data) == 0) return;
  std::uint16_t last = keyed::filelen(*Pass.data);
  for (keyed::RecordNo r = 1; r < last; ++r) {
    TAVO_BREAKPOINT();
    ModuleRec rec = readrec(r);
    if (rec.freelink != 0) continue;
    const KeptModule& kept = objecthead(rec, r);
    nextnumber();
    keep(Driver.ObjFile, Driver.NewLibFile, rec.position, kept.end, kept.contents);
    // Appended modules follow each other in their object file: one run copies them.
    listmodule(Pass.modnr, Pass.newhead, "appended");
  }
}

// A work file that stays behind is named on standard error; the run's outcome stands.
void removework(const std::string& path) {
  const host::Result code = host::erase(path);
  if (code != 0 && code != host::kFileNotFound && code != host::kPathNotFound)
    host::note(path, "left behind, cannot remove it: " + host::system_reason(path, code));
}

// Every file is closed before the new library takes its name, so a close that fails
// stops the run with an existing library at that name untouched.
void closing(std::string_view newLibPath, keyed::RecordFile& workData, keyed::KeyIndex& workIndex) {
  flushcopy();
  objunit::closefile(Driver.OldLibFile);
  Driver.OldLibOpen = false;
  objunit::writeint(Driver.NewLibFile, objunit::EndMark);
  closenewlib();
  if (Driver.ObjFileOpen) objunit::closefile(Driver.ObjFile);
  Driver.ObjFileOpen = false;
  keyed::closerecfile(workData);
  keyed::closeindex(workIndex);
  Driver.WorkFilesOpen = false;
  placenewlib(newLibPath);
  removework(Driver.WorkDataPath);
  removework(Driver.WorkIndexPath);
  host::ioresult();
}

}  // namespace

void update(std::string_view oldLibPath, std::string_view newLibPath, std::uint16_t wantedCount,
            keyed::RecordFile& workData, keyed::KeyIndex& workIndex) {
  Pass = UpdateState{};
  Pass.data = &workData;
  Pass.index = &workIndex;
  Pass.wanted = wantedCount;
  keyed::clearkey(workIndex);
  Pass.mode = modeof(objunit::Tavo.OpName);
  objunit::openfile(Driver.OldLibFile, oldLibPath, false);
  host::set_sparse(Driver.OldLibFile);  // only heads and counts are read from it
  Driver.OldLibOpen = true;
  sizebuffer();
  static constexpr std::string_view kModeWords[] = {"INSERT  ", "DELETE  ", "EXTRACT "};
  runheader(kModeWords[static_cast<int>(Pass.mode)], oldLibPath);
  opennewlib(newLibPath, Pass.mode != Mode::Extract);
  newlibheader(newLibPath);
  walk();
  flushcopy();
  appendpass();
  closing(newLibPath, workData, workIndex);
  if (Pass.mode == Mode::Extract && Pass.wanted > 0) {
    host::con_writeln("--   end of job.    ( " + std::to_string(Pass.wanted) + " items not found)");
    host::halt(host::kExitNotDone);
  }
}

}  // namespace tavo::driver
