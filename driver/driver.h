// The librarian driver: the main program's state and the steps it runs. The state
// lives in Driver and is reset when the main program starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "keyed/keyed.h"
#include "driver/modrec.h"
#include "objunit/tavounit.h"

namespace tavo::driver {

constexpr std::uint16_t kStartBufSize = 16384;
constexpr std::string_view kFirstExt = objunit::FirstExt;
constexpr std::string_view kSecondExt = objunit::SecondExt;

// The byte files of the update pass: the pass opens and closes them, cleanup closes what
// an early stop left open (host::is_open tells).
struct LibraryFiles {
  objunit::ByteFile OldLib;
  objunit::ByteFile NewLib;
  objunit::ByteFile Obj;  // the object file of the record last used, opened as CurObjName
  std::string CurObjName;
  std::string NewLibTemp;  // the new library until it is renamed into place
};

struct DriverState {
  LibraryFiles Files;
  bool WorkMade = false;  // the work files may be this run's, until a normal end removes them
  std::vector<std::string> CutNoted;  // words whose cut name standard error has told
  std::string WorkDataName = "TAVOWRK.DAT";
  std::string WorkIndexName = "TAVOWRK.INX";
  std::uint16_t BufSize = kStartBufSize;
  std::uint16_t LineCount = 0;
  std::string OldLibPath;
  std::string NewLibPath;
  std::uint16_t WantedCount = 0;
  std::uint16_t EntryKeys = 0;   // ENTRY- words in the selection; none: one lookup a module
  std::int64_t ObjectBytes = 0;  // sizes of the object files scanned: the most an insert adds
  std::vector<KeptModule> Kept;  // by work-data record number
  KeySieve Sieve;                // every key the selection index was given
  keyed::RecordFile WorkData;
  keyed::KeyIndex WorkIndex;
  std::string WorkDataPath;  // WorkDir joined with the work-file names, uncut
  std::string WorkIndexPath;
  unsigned char* CopyBuffer = nullptr;
  host::ExitProcType SavedExitProc = nullptr;
};
extern DriverState Driver;

// A body walk over a byte file: the count words read where the walk says (a failed read
// stops the run), the other pieces only added up; copying them is left to the caller.
// With warn, a count of externals or links above 12000 draws a warning, as the scan of
// an object file gives it.
struct CountingActions final : objunit::BodyActions {
  objunit::ByteFile& source;
  bool warn = false;
  std::int64_t moved = 0;

  CountingActions(objunit::ByteFile& s, bool w) : source(s), warn(w) {}
  bool count(objunit::BodyPart part, std::int64_t at, std::uint16_t& word) override;
  bool move(objunit::BodyPart, std::int64_t, std::int64_t n) override {
    moved += n;
    return true;
  }
};

// Writes msg as one line and stops with code.
[[noreturn]] void fatal(std::string_view msg, std::uint16_t code);
void cleanup();
// Removes a work file this run made (a file another has put at its name since stays);
// one that cannot be removed is named on standard error, and the run's outcome stands.
void removework(const std::string& path);
// The main program; `tavo --version` (or -V) alone prints "tavo" and the version and ends.
void mainprogram();
// Whether the command line is exactly one of these words.
bool onlyoption(std::string_view longForm, std::string_view shortForm);
// Where a stop line sends a user whose words tavo took otherwise than meant.
constexpr std::string_view kHelpHint = "tavo --help lists the command line";
// Refuses a command-line word --x that is none of tavo's options (--help, --version),
// before any word is read: a line on standard error and exit code 1.
void refuseoptions();

// The front end: help (also asked for as --help alone, which ends with exit code 0 and
// without the request to specify parameters), the library names, the header lines and
// the operation check; then makes the work files and fills the selection index. Sets
// OldLibPath, NewLibPath, WorkDataPath, WorkIndexPath and WantedCount in Driver.
void prepare();
// Whether the text is a decimal number (leading spaces passed over, a sign allowed), and
// its value.
bool numbertext(std::string_view text, long& value);
// The number text of an ENTRY- word: its first 12 characters from the seventh on.
std::string entrytext(std::string_view word);
// Stop reasons for standard error (host::stop_reason), each returning the code it
// explains: a module whose body (from byte `body`) the walk refused (a file's first one
// whose sizes alone pass its end as no object file, or with object false no library,
// at all); an ENTRY- number
// (its digits) out of range; the 65536th module; a copy that moved done of n bytes, at
// the source's end or short of room; memory that ran out for what.
std::uint16_t badbody(const objunit::ByteFile& file, const objunit::ModuleHead& head,
                      std::int64_t body, const objunit::BodyWalk& walk, bool object = false);
std::uint16_t entryrange(std::string_view digits);
std::uint16_t toomanymodules();
std::uint16_t shortcopy(const objunit::ByteFile& source, const objunit::ByteFile& target,
                        bool sourceEnd, std::int64_t done, std::int64_t n);
std::uint16_t nomemory(std::string_view what);
// The old library that fileexists just refused (2): missing, or there but unreadable.
std::uint16_t unreadable(const std::string& path);
// For a name whose file part starts with '-', as an option would: the stop line's hint
// that it was taken as a file name (empty for any other name).
std::string dashhint(std::string_view name);
// When the default extension went to the word's first 8 characters, says once on
// standard error that the word was `verb` ("read as", "written as") path.
void cutnote(std::string_view word, std::string_view verb, std::string_view path);
// For a name not found whose default forms were cut: where the uncut name with a default
// extension is, if it is, and what to type for it (prefix: "lib-" for the old library).
std::string uncuthint(std::string_view name, std::string_view prefix);
// Gives the stop reason for an object file about to be opened that is not there, with
// the hints above where they apply.
void missingobject(const std::string& name);
// A name of more than 79 characters (2).
std::uint16_t toolongname(const std::string& name);

// The entries of a /DELETE or /EXTRACT that matched no module, as the selection index
// holds them after the walk, in the order of the words; `modules` is how many the old
// library numbers, `sums` the numbers of its sum modules. noteunmatched writes them on
// standard error, one line each, once the new library is in place.
struct Unmatched {
  std::uint16_t param = 0;  // its place in the parameter list
  std::string key;
};
std::vector<Unmatched> unmatched(keyed::KeyIndex& index);
void noteunmatched(const std::vector<Unmatched>& entries, std::string_view oldLibPath,
                   std::uint16_t modules, const std::vector<std::uint16_t>& sums);

// The update pass over the old library into the new one, from what prepare left, with
// the byte files of files.
void update(std::string_view oldLibPath, std::string_view newLibPath, std::uint16_t wantedCount,
            LibraryFiles& files, keyed::RecordFile& workData, keyed::KeyIndex& workIndex);

}  // namespace tavo::driver
