// The keyed work-file unit: record files with a free list, B-tree indexes over them,
// and the page pool they share. One set of module-wide state (Keyed) serves all files;
// success of an operation is Keyed.LastOpOK, failed file operations end in ioabort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

namespace tavo::keyed {

using RecordNo = std::uint16_t;
using PageNo = std::uint16_t;

constexpr RecordNo NoRecord = 65535;
constexpr std::uint16_t KeyCapacity = 30;  // key room of a working-form item
constexpr std::uint16_t MaxPageItems = 64;
constexpr std::uint16_t MaxBuffers = 29;
constexpr std::uint16_t MaxPathDepth = 10;
constexpr std::uint16_t MaxOpenFiles = 8;

// ---------------------------------------------------------------- record file

struct RecordFile {
  host::File file;  // handle and name as given when made
  std::uint16_t RecordLength = 0;
  RecordNo FreeHead = NoRecord;
  std::uint16_t FreeCount = 0;
  std::uint16_t RootPage = 0;
  std::uint16_t Spare = 0;
  std::uint16_t FileLength = 0;
};

// ---------------------------------------------------------------- index

struct PathEntry {
  PageNo Page = 0;
  std::uint16_t ItemIndex = 0;
};

// An index is a record file whose records are pages; it converts to RecordFile&.
struct KeyIndex : RecordFile {
  bool AllowDuplicates = false;
  std::uint16_t KeyLength = 0;
  PageNo Root = 0;
  std::uint16_t PathDepth = 0;
  PathEntry Path[MaxPathDepth + 1];  // [1..10]; [0] unused so levels count from 1
};

// Working form of an item: key room for KeyCapacity characters.
struct IndexItem {
  RecordNo DataNo = 0;
  PageNo Child = 0;
  std::uint8_t KeyLen = 0;
  unsigned char Key[KeyCapacity] = {};
};

// Working form of a page. Items[1..ItemCount] are meaningful; [0] is unused so that
// item numbers run from 1 as in the file form.
struct IndexPage {
  std::uint8_t ItemCount = 0;
  PageNo LeftChild = 0;
  IndexItem Items[MaxPageItems + 1];
};

struct PageSlot {
  IndexPage page;
  KeyIndex* Owner = nullptr;
  PageNo OwnerPage = 0;
  bool Dirty = false;
};

// ---------------------------------------------------------------- module state

struct KeyedState {
  std::uint16_t MaxRecordLength = 400;
  std::uint16_t PageSize = 64;
  std::uint16_t Order = 32;
  std::uint16_t BufferCount = 29;
  std::size_t PoolSize = 0;          // bytes of PagePool; 0 = not allocated
  std::size_t RecordBufferSize = 0;  // bytes of RecordBuffer; 0 = not allocated
  bool LastOpOK = false;
  std::uint16_t IOErrorCode = 0;
  PageSlot* PagePool = nullptr;                    // slots 1..BufferCount at PagePool[0..]
  std::uint16_t RecencyList[MaxBuffers + 1] = {};  // [1..BufferCount], LRU first
  unsigned char* RecordBuffer = nullptr;
  RecordFile* OpenFiles[MaxOpenFiles + 1] = {};  // [1..8]
  bool EdgeGuard = false;
  bool Muted = false;  // the run is stopping and has made its report
  host::ExitProcType SavedExitProc = nullptr;
};
extern KeyedState Keyed;

// Slot s (1..BufferCount) of the pool.
inline PageSlot& slot(std::uint16_t s) { return Keyed.PagePool[s - 1]; }

// ---------------------------------------------------------------- configuration

void keyedinit();
void keyedexit();
void config(std::uint16_t maxRecordLength, std::uint16_t keyLength, std::uint16_t pageSize,
            std::uint16_t bufferCount, std::uint16_t maxHeight);
void initslots();
std::uint16_t findopen(const RecordFile* file);
// Returns only when Keyed.IOErrorCode is 0; otherwise reports and stops.
void ioabort(RecordFile& file, RecordNo recordNumber);
// For the exit work of a run that has reported its stop: a file operation that fails
// from now on closes the unit's files and ends without a second report, keeping the
// exit code.
void muteioabort();
// Stops with 103 ("File not open", record 0) when the file's creation was refused: a
// handle that never opened must not hand out record or page 0, which mean "none".
void checkopen(RecordFile& file);

// ---------------------------------------------------------------- record files

void makerecfile(RecordFile& file, std::string_view name, std::uint16_t recordLength);
void closerecfile(RecordFile& file);
void getrec(RecordFile& file, RecordNo number, void* buffer);
void putrec(RecordFile& file, RecordNo number, const void* buffer);
void takerec(RecordFile& file, RecordNo& number);
void addrec(RecordFile& file, RecordNo& number, const void* buffer);
void delrec(RecordFile& file, RecordNo number);
std::uint16_t filelen(const RecordFile& file);
std::uint16_t usedrecs(const RecordFile& file);

// ---------------------------------------------------------------- index files and pool

void makeindex(KeyIndex& index, std::string_view name, std::uint16_t keyLength,
               std::uint16_t duplicates);
void closeindex(KeyIndex& index);
void getpage(KeyIndex& index, PageNo page, PageSlot*& slot);
void newpage(KeyIndex& index, PageNo& page, PageSlot*& slot);
void updatepage(PageSlot* slot);
void deletepage(PageSlot* slot);
void touchslot(std::uint16_t s);
// Working form <-> file form ((keyLength + 5) * PageSize + 3 bytes, little-endian words).
void packpage(const IndexPage& page, std::uint16_t keyLength, unsigned char* fileForm);
void unpackpage(IndexPage& page, std::uint16_t keyLength, const unsigned char* fileForm);

// ---------------------------------------------------------------- key operations

int comparekeys(std::string_view probeKey, std::string_view itemKey, RecordNo probeRef,
                RecordNo itemRef, bool duplicates);
void searchkey(KeyIndex& index, RecordNo& dataNo, std::string& key);
void findkey(KeyIndex& index, RecordNo& dataNo, const std::string& key);
void nextkey(KeyIndex& index, RecordNo& dataNo, std::string& key);
void prevkey(KeyIndex& index, RecordNo& dataNo, std::string& key);
void clearkey(KeyIndex& index);
void addkey(KeyIndex& index, RecordNo dataNo, std::string& key);
void deletekey(KeyIndex& index, RecordNo& dataNo, std::string& key);

// Key of a working-form item as a string.
inline std::string_view itemkey(const IndexItem& item) {
  return {reinterpret_cast<const char*>(item.Key), item.KeyLen};
}

}  // namespace tavo::keyed
