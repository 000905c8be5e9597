// tavounit: the parameter store, the registry of open byte files, the error reports
// and the key reader. Its module-wide state lives in Tavo, reset by tavounit_init.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

namespace tavo::objunit {

constexpr std::uint16_t RegistrySlots = 8;

// A byte file of a library or object file: a host file opened with record size 1.
using ByteFile = host::File;

struct ParamNode {
  ParamNode* next;
  std::uint8_t length;
  char text[host::MaxText];
};

struct ParamList {
  ParamNode* head = nullptr;
  ParamNode** tail = nullptr;  // the link the next node is hooked into
  std::uint16_t count = 0;
};

struct TavoState {
  // Parameter store.
  std::string OpName;
  std::string NewLibName;
  std::string WorkDir;
  std::string SourcePath;
  ParamList List;
  std::uint16_t CursorIndex = 32767;
  ParamNode* CursorNode = nullptr;
  // Parameter file being read.
  host::File ParamFile;
  bool ParamFileOpen = false;
  bool ParamFileEnded = false;   // its end or a Ctrl-Z was met
  std::uint16_t ParamDepth = 0;  // paramin- files being read, outermost first
  std::uint64_t ParamBytes = 0;  // bytes read so far from the file being read
  std::string ParamAhead;        // bytes read at its start that are not a byte-order mark
  std::size_t ParamAheadAt = 0;  // how many of them were handed out
  // File registry, slots [1..8].
  ByteFile* FileRegistry[RegistrySlots + 1] = {};
  std::uint16_t LastIOResult = 0;
  host::ExitProcType SavedExitProc = nullptr;
  host::ExitProcType SavedKeyExitProc = nullptr;
};
extern TavoState Tavo;

// Keeps the first n characters.
inline std::string cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

// ---------------------------------------------------------------- units

// Start-up of the key unit, run first: fresh Tavo state; the unit keeps only its place
// in the exit chain.
void keyunit_init();
// Start-up of tavounit: chains its exit procedure (which reports a run-time error raised
// before the main program installed its own), parses every command-line word in order,
// then takes WorkDir from TAVOWORK when no = word gave one (refusing a value too long
// as parseparam does), and ends it with '\'.
void tavounit_init();

// ---------------------------------------------------------------- parameters

// Sorts one word, folded to lower case: paramin- (read at once), sourcepath-,
// =newlib-workdir, /operation, or else a plain parameter appended to List, with
// SourcePath put after its first '-' (in front when it has none) unless it begins
// print-, map-, start- or version-. A text of more than 79 characters is refused, never
// cut: "!!  Parameter too long: " and its first 79 characters as typed, exit code 2.
void parseparam(std::string_view text);
[[noreturn]] void toolong(std::string_view typed);
// Gives the stop reason of a parameter word (its first 79 characters) and returns code.
std::uint16_t paramreason(std::string_view word, std::string_view what, std::uint16_t code);
// "longer than 79 characters": the reason of a stop for a text past MaxText.
std::string longerthanmax();
// Splits s after its first character: first up to the first '-', second from there up
// to the next '-' (second untouched when s has no '-'); each cut to 79.
void splitparam(std::string_view s, std::string& first, std::string& second);
// A list holds at most 65535 parameters, as many as its count can tell.
void appendparam(ParamList& list, ParamNode* node);
// Parameter n (1..count) of List, empty outside; read from a cursor, so a walk in
// ascending order costs one step a parameter.
std::string getparam(std::uint16_t n);
// Calls each(n, getparam(n)) for n = 1..count in order; the count is read once, and the
// loop cannot wrap at 65535.
template <class Each>
void eachparam(Each&& each) {
  const std::uint32_t count = Tavo.List.count;
  for (std::uint32_t n = 1; n <= count; ++n) {
    const auto number = static_cast<std::uint16_t>(n);
    each(number, getparam(number));
  }
}
// Every entry whose name, kept to A-Z and 0-9 (a-z taken as A-Z where the system's
// names have no case), equals name adds its value, in environment order. Entries without '=' name nothing. The result is not cut: the caller
// refuses a value that does not fit.
std::string findset(std::string_view name);
// Ends a non-empty path in exactly one backslash (a '/' or '\\' at its end taken as it).
void setpathend(std::string& path);
// Reads a paramin- file and parses its words in place (text begins with "paramin-").
// A paramin- word inside a file closes that file and reads the named one instead; when
// the inner one is done the outer reads as ended. Such a chain may be 16 files deep:
// a file that names itself would otherwise recurse without end.
void readparamfile(std::string_view text);
// Test hook: the bytes one parameter file may hold (0: the built-in 16 MiB); past them
// the run stops with the parameter-file message and code 2.
void set_param_bound(std::uint64_t bytes);

// ---------------------------------------------------------------- files and reports

// The first registry slot 1..7 holding file (nullptr: the first empty one); 8 when
// none of them matches.
std::uint16_t findslot(const ByteFile* file);
// Opens name (cut to 79) for reading, or creates it, and enters the file in the
// registry; a failure reports through checkio and stops.
void openfile(ByteFile& file, std::string_view name, bool create);
// Enters an open file in the first empty registry slot, so the reports close it.
void enterfile(ByteFile& file);
// Closes the file through checkio and empties its registry slot.
void closefile(ByteFile& file);
// Whether name (cut to 79) opens for reading; LastIOResult keeps the open's result.
bool fileexists(std::string_view name);
// Reports a failed file operation and stops with its code; returns on success.
void checkio(ByteFile& file);
// The one report of a pending run-time error; marks it reported.
void errorreport(std::string_view title);
// Writes the last `digits` hex digits of value, upper case, to the console.
void writehex(std::uint16_t value, int digits);
// A key from the console; at end of input the wait ends at once.
char readkey();

}  // namespace tavo::objunit
