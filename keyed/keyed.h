// The keyed work-file unit: record files with a free list, B-tree indexes over them,
// and the page pool they share. One set of module-wide state (Keyed) serves all files;
// success of an operation is Keyed.LastOpOK, failed file operations end in ioabort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  // With gatherwrites: records put one after the other, not yet on the disk.
  bool Gathers = false;
  RecordNo GatherFirst = 0;
  std::uint16_t GatherCount = 0;
  std::vector<unsigned char> Gathered;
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

// Start-up: fresh module state, keyedexit chained in ahead of what was installed before.
void keyedinit();
// Exit procedure: closes what is left open (saving nothing), frees the buffers and
// hands the chain on.
void keyedexit();
// Sets the sizes and allocates PagePool and RecordBuffer. LastOpOK false when the heap
// cannot supply them or when pageSize leaves no room for a key; nothing is printed.
// keyLength and maxHeight have no effect: every item has KeyCapacity characters of key
// room, and every position path MaxPathDepth levels.
void config(std::uint16_t maxRecordLength, std::uint16_t keyLength, std::uint16_t pageSize,
            std::uint16_t bufferCount, std::uint16_t maxHeight);
// Every slot free and clean; the recency order 1..BufferCount, so first fetches fill
// the slots in turn.
void initslots();
// The first entry of OpenFiles equal to file (nullptr: the first empty one); 8 when
// none of entries 1..7 matches.
std::uint16_t findopen(const RecordFile* file);
// Returns when IOErrorCode is 0. Otherwise writes the report, closes the unit's files
// and stops with IOErrorCode as the exit code.
void ioabort(RecordFile& file, RecordNo recordNumber);
// For the exit work of a run that has reported its stop: a file operation that fails
// from now on closes the unit's files and ends without a second report, keeping the
// exit code.
void muteioabort();
// Stops with 103 ("File not open", record 0) when the file's creation was refused: a
// handle that never opened must not hand out record or page 0, which mean "none".
void checkopen(RecordFile& file);

// ---------------------------------------------------------------- record files

// Creates (or empties) the file and writes its header. LastOpOK false, with nothing
// made, for access denied or a record length the buffers cannot carry; any other
// failure is reported by ioabort.
void makerecfile(RecordFile& file, std::string_view name, std::uint16_t recordLength);
// Writes the header and closes the file; a handle that never opened stops as checkopen
// says. LastOpOK is left alone.
void closerecfile(RecordFile& file);
// Reads record number into buffer (RecordLength bytes); anything short of one whole
// record is reported as 100.
void getrec(RecordFile& file, RecordNo number, void* buffer);
// Writes buffer as record number, extending the file when needed; anything short of
// one whole record stored is reported as 101.
void putrec(RecordFile& file, RecordNo number, const void* buffer);
// From now on records put one right after the other are gathered, checked each as it is
// put, and reach the disk in one write when the next transfer is not the next record, when
// kGatherBytes are held, and at close. A gathered write the disk refuses is made again
// record by record, so the report (101) names the record it refused; when every record
// then goes, the report names the first of them: the refusal is a failure all the same.
void gatherwrites(RecordFile& file);
// Writes what the file has gathered now, a refusal reported as above.
void writegathered(RecordFile& file);
constexpr std::size_t kGatherBytes = 64 * 1024;
// Hands out a record number: the head of the free list (one read), else FileLength,
// which grows. 65535 means no record, so reaching it is run-time error 201.
void takerec(RecordFile& file, RecordNo& number);
// takerec, then the caller's bytes written to the record taken.
void addrec(RecordFile& file, RecordNo& number, const void* buffer);
// Pushes a record in use onto the free list: one write of the whole record, its first
// word the link. Record 0 or a number never handed out is run-time error 201.
void delrec(RecordFile& file, RecordNo number);
// Record numbers handed out so far, the header and free records included.
std::uint16_t filelen(const RecordFile& file);
// Records in use: all handed out but the header and the free ones.
std::uint16_t usedrecs(const RecordFile& file);

// ---------------------------------------------------------------- index files and pool

// Makes an empty index file for keys of keyLength (1..30) characters. LastOpOK as
// makerecfile sets it; a key length outside 1..30 is refused with nothing made.
void makeindex(KeyIndex& index, std::string_view name, std::uint16_t keyLength,
               std::uint16_t duplicates);
// Writes back this index's dirty pages, frees its slots (other indexes' slots and the
// recency order stay as they are) and closes the file with Root in its header.
void closeindex(KeyIndex& index);
// Finds page in the pool or reads it into the least recently used slot; either way the
// slot becomes the most recently used. A page beyond the file's end is reported as 100.
void getpage(KeyIndex& index, PageNo page, PageSlot*& slot);
// Hands out a new page number (a freed page first) in the least recently used slot.
// The slot keeps its old contents and nothing is written until it is marked and saved.
void newpage(KeyIndex& index, PageNo& page, PageSlot*& slot);
// Marks the slot's page changed; it is written when the slot is reused or the index
// closed.
void updatepage(PageSlot* slot);
// Gives the slot's page back to its index's free list, unwritten however it changed;
// the slot is free but keeps its place in the recency order.
void deletepage(PageSlot* slot);
// Moves slot s to the most recently used end of RecencyList.
void touchslot(std::uint16_t s);
// Record length of an index's pages in file form: (keyLength + 5) * PageSize + 3.
std::uint16_t pagebytes(std::uint16_t keyLength);
// Writes the file form of page (all PageSize cells) to fileForm.
void packpage(const IndexPage& page, std::uint16_t keyLength, unsigned char* fileForm);
// Reads the file form into page; key room beyond keyLength keeps what it held. A count
// or key length no page of this index can have is a damaged file: run-time error 201.
void unpackpage(IndexPage& page, std::uint16_t keyLength, const unsigned char* fileForm);

// ---------------------------------------------------------------- key operations

// -1, 0 or +1 as the probe sorts before, equal to or after the item. Bytes compare
// unsigned, a proper prefix first; equal keys with duplicates order by data reference,
// a probe sorting before an item of the same reference.
int comparekeys(std::string_view probeKey, std::string_view itemKey, RecordNo probeRef,
                RecordNo itemRef, bool duplicates);
// Descends from the root for (key, 0). On success the path ends on the entry found
// (inner or leaf); otherwise on the greatest entry below key, or PathDepth is 0 when
// there is none. Cuts key in place; DataNo is set only on success.
void searchkey(KeyIndex& index, RecordNo& dataNo, std::string& key);
// Public lookup on a copy of key (the caller's string never changes). With duplicates
// the first entry of a run of equal keys, the one of smallest DataNo, is the one found.
void findkey(KeyIndex& index, RecordNo& dataNo, const std::string& key);
// Moves to the entry after the current one (the first with no position). At the end:
// LastOpOK false, no position, and Key/DataNo of the last entry (DataNo 1 when empty).
void nextkey(KeyIndex& index, RecordNo& dataNo, std::string& key);
// Moves to the entry before the current one (the last with no position). At the start:
// LastOpOK false, no position, and Key/DataNo of the first entry (DataNo 1 when empty).
void prevkey(KeyIndex& index, RecordNo& dataNo, std::string& key);
// Drops the position: the next walk starts at an end.
void clearkey(KeyIndex& index);
// Enters (key, dataNo). Cuts key in place; LastOpOK false when the key is present in
// an index without duplicates (nothing changes then). Leaves no position.
void addkey(KeyIndex& index, RecordNo dataNo, std::string& key);
// Removes the entry with key (and, with duplicates, also dataNo). Cuts key in place.
// On success DataNo receives the removed entry's; otherwise LastOpOK is false and the
// index and DataNo are unchanged. Leaves no position.
void deletekey(KeyIndex& index, RecordNo& dataNo, std::string& key);

// Key of a working-form item as a string.
inline std::string_view itemkey(const IndexItem& item) {
  return {reinterpret_cast<const char*>(item.Key), item.KeyLen};
}

}  // namespace tavo::keyed
