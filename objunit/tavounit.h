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
  std::uint16_t ParamDepth = 0;  // paramin- files being read, outermost first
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

void keyunit_init();
void tavounit_init();

// ---------------------------------------------------------------- parameters

// A text of more than 79 characters is refused, never cut: "!!  Parameter too long: "
// and its first 79 characters as typed, exit code 2.
void parseparam(std::string_view text);
[[noreturn]] void toolong(std::string_view typed);
void splitparam(std::string_view s, std::string& first, std::string& second);
void appendparam(ParamList& list, ParamNode* node);
std::string getparam(std::uint16_t n);
std::string findset(std::string_view name);
// Ends a non-empty path in exactly one backslash.
void setpathend(std::string& path);
// Reads a paramin- file and parses its words in place (text begins with "paramin-").
void readparamfile(std::string_view text);

// ---------------------------------------------------------------- files and reports

std::uint16_t findslot(const ByteFile* file);
void openfile(ByteFile& file, std::string_view name, bool create);
void closefile(ByteFile& file);
bool fileexists(std::string_view name);
void checkio(ByteFile& file);
void errorreport(std::string_view title);
void writehex(std::uint16_t value, int digits);
char readkey();

}  // namespace tavo::objunit
