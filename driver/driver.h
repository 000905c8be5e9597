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
// Default extensions of libraries and object files, tried in this order.
constexpr std::string_view kFirstExt = ".P22";
constexpr std::string_view kSecondExt = ".T22";
// The keyed unit's sizes beside a ModuleRec's and a key's (modrec.h).
constexpr std::uint16_t kWorkPageSize = 26;
constexpr std::uint16_t kWorkBuffers = 28;
constexpr std::uint16_t kWorkTreeHeight = 6;

struct DriverState {
  bool OldLibOpen = false;
  bool NewLibOpen = false;
  bool ObjFileOpen = false;
  bool WorkFilesOpen = false;
  std::string WorkDataName = "TAVOWRK.DAT";
  std::string WorkIndexName = "TAVOWRK.INX";
  std::uint16_t BufSize = kStartBufSize;
  std::uint16_t LineCount = 0;
  std::string OldLibPath;
  std::string NewLibPath;
  std::string CurObjName;
  objunit::ByteFile OldLibFile;
  objunit::ByteFile NewLibFile;
  objunit::ByteFile ObjFile;
  std::uint16_t WantedCount = 0;
  std::uint16_t EntryKeys = 0;   // ENTRY- words in the selection; none: one lookup a module
  std::int64_t ObjectBytes = 0;  // sizes of the object files scanned: the most an insert adds
  std::vector<KeptModule> Kept;  // by work-data record number
  keyed::RecordFile WorkData;
  keyed::KeyIndex WorkIndex;
  std::string WorkDataPath;  // WorkDir joined with the work-file names, uncut
  std::string WorkIndexPath;
  std::string NewLibTemp;  // the new library until it is renamed into place
  unsigned char* CopyBuffer = nullptr;
  host::ExitProcType SavedExitProc = nullptr;
};
extern DriverState Driver;

// Writes msg as one line and stops with code.
[[noreturn]] void fatal(std::string_view msg, std::uint16_t code);
void cleanup();
void mainprogram();

// The front end: help, the library names, the header lines and the operation check;
// then makes the work files and fills the selection index. Sets OldLibPath, NewLibPath,
// WorkDataPath, WorkIndexPath, WorkFilesOpen and WantedCount in Driver.
void prepare();
// The update pass over the old library into the new one, from what prepare left.
void update(std::string_view oldLibPath, std::string_view newLibPath, std::uint16_t wantedCount,
            keyed::RecordFile& workData, keyed::KeyIndex& workIndex);

}  // namespace tavo::driver
