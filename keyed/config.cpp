// The keyed unit's module state and its life: start-up and exit in the exit chain,
// config with its buffers from the program heap, the table of files made and not yet
// closed, and ioabort, the one report through which every failed work-file operation ends.
#include <memory>
#include <string>

#include "keyed/keyed.h"

namespace tavo::keyed {

namespace {

constexpr std::uint16_t kLeastRecordLength = 8;  // room for the file header
constexpr std::uint16_t kLeastBuffers = 3;
// The record buffer holds a page record of the widest key and this much more, which
// sets the longest record a work file can have (920 bytes at 26 items a page).
constexpr std::uint16_t kSlotExtra = 7;

// Gives back whatever an earlier config allocated.
void releasebuffers() {
  if (Keyed.RecordBufferSize != 0) host::freemem(Keyed.RecordBuffer);
  if (Keyed.PoolSize != 0) host::freemem(Keyed.PagePool);
  Keyed.RecordBuffer = nullptr;
  Keyed.RecordBufferSize = 0;
  Keyed.PagePool = nullptr;
  Keyed.PoolSize = 0;
}

// A plain close of every file the unit still has open: no header, no page written back.
// The entries are emptied too, so the exit work never looks at a handle that a stop is
// about to unwind.
void closeopenfiles() {
  for (RecordFile*& f : Keyed.OpenFiles) {
    if (f != nullptr && host::is_open(f->file)) host::close(f->file);
    f = nullptr;
  }
}

}  // namespace

KeyedState Keyed;

void keyedinit() {
  Keyed = KeyedState{};
  Keyed.SavedExitProc = host::Run.ExitProc;
  host::Run.ExitProc = keyedexit;
}

void keyedexit() {
  closeopenfiles();
  releasebuffers();
  host::Run.ExitProc = Keyed.SavedExitProc;
}

void config(std::uint16_t maxRecordLength, [[maybe_unused]] std::uint16_t keyLength,
            std::uint16_t pageSize, std::uint16_t bufferCount,
            [[maybe_unused]] std::uint16_t maxHeight) {
  Keyed.LastOpOK = false;
  releasebuffers();
  Keyed.MaxRecordLength =
      maxRecordLength < kLeastRecordLength ? kLeastRecordLength : maxRecordLength;
  // Only the low byte counts, and the size is kept even so a page splits into two halves
  // of Order items.
  Keyed.PageSize = static_cast<std::uint16_t>(pageSize & 0xFE);
  if (Keyed.PageSize > MaxPageItems) Keyed.PageSize = MaxPageItems;
  Keyed.Order = static_cast<std::uint16_t>(Keyed.PageSize / 2);
  Keyed.BufferCount = bufferCount < kLeastBuffers ? kLeastBuffers : bufferCount;
  if (Keyed.BufferCount > MaxBuffers) Keyed.BufferCount = MaxBuffers;
  if (Keyed.PageSize == 0) return;  // no page could hold a key
  const auto slotBytes = static_cast<std::uint16_t>(pagebytes(KeyCapacity) + kSlotExtra);

  const std::size_t poolBytes = std::size_t{Keyed.BufferCount} * sizeof(PageSlot);
  void* pool = host::getmem(poolBytes);
  if (pool == nullptr) return;
  Keyed.PagePool = static_cast<PageSlot*>(pool);
  std::uninitialized_value_construct_n(Keyed.PagePool, Keyed.BufferCount);
  Keyed.PoolSize = poolBytes;

  const std::size_t bufferBytes =
      slotBytes > Keyed.MaxRecordLength ? slotBytes : Keyed.MaxRecordLength;
  void* buffer = host::getmem(bufferBytes);
  if (buffer == nullptr) return;  // the pool stays until keyedexit
  Keyed.RecordBuffer = static_cast<unsigned char*>(buffer);
  Keyed.RecordBufferSize = bufferBytes;

  initslots();
  Keyed.LastOpOK = true;
}

void initslots() {
  for (std::uint16_t i = 1; i <= Keyed.BufferCount; ++i) {
    slot(i).Owner = nullptr;
    slot(i).Dirty = false;
    Keyed.RecencyList[i] = i;
  }
}

std::uint16_t findopen(const RecordFile* file) {
  std::uint16_t i = 1;
  while (i < MaxOpenFiles && Keyed.OpenFiles[i] != file) ++i;
  return i;
}

void muteioabort() { Keyed.Muted = true; }

void ioabort(RecordFile& file, RecordNo recordNumber) {
  const std::uint16_t code = Keyed.IOErrorCode;
  if (code == 0) return;
  if (Keyed.Muted) {
    closeopenfiles();
    host::halt(host::Run.ExitCode);
  }
  std::string what = host::failure_text(file.file, code);
  if (recordNumber != 0) what = "record " + std::to_string(recordNumber) + ": " + what;
  host::stop_reason(file.file.name, what);
  host::begin_report();
  host::con_writeln();
  host::con_write("** Kavlo I/O Error " + std::to_string(code) + "   ");
  // A code without text leaves the line open: the file line follows on it.
  if (std::string_view text = host::errortext(code); !text.empty()) host::con_writeln(text);
  host::con_writeln("File " + file.file.name);
  host::con_writeln(" Record " + std::to_string(recordNumber));
  closeopenfiles();
  host::con_writeln(" Program terminated.");
  host::halt(code);
}

}  // namespace tavo::keyed
