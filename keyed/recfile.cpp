// Record files: fixed-length records addressed by number, a header in record 0 and a
// stack of freed records for reuse. Every transfer is one positioning and one whole
// record, checked at once; a failure ends in ioabort. Records put in order may gather
// into one write (gatherwrites).
//
// File form (words little-endian): record r fills bytes r * RecordLength up to
// (r + 1) * RecordLength - 1, with no other framing. Record 0, the header:
//
//   Offset  Size              Meaning
//   0       2                 FreeHead: first record on the free list, 65535 = none
//   2       2                 FreeCount: records on the free list
//   4       2                 RootPage: 0 in a data file; an index's root at its last close
//   6       2                 Spare: always 0
//   8       RecordLength - 8  not significant
//
// A free record holds the number of the next free one (65535 for the last) in bytes
// 0..1. Record 0 is never free, so a link word is never 0.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>

#include "keyed/keyed.h"
#include "format/coding.h"

namespace tavo::keyed {

namespace {

constexpr std::uint16_t kHeaderBytes = 8;

// Writes the in-memory header fields to record 0 through RecordBuffer.
void writeheader(RecordFile& file) {
  unsigned char* b = Keyed.RecordBuffer;
  objunit::put16le(b + 0, file.FreeHead);
  objunit::put16le(b + 2, file.FreeCount);
  objunit::put16le(b + 4, file.RootPage);
  objunit::put16le(b + 6, file.Spare);
  putrec(file, 0, b);
}

// Positions the file at a record; the offset is computed in 64 bits since a number
// times a length soon passes 16.
host::Result seekrec(RecordFile& file, RecordNo number) {
  return host::seek(file.file, std::int64_t{number} * file.RecordLength);
}

// One whole record moved at its place by move(done); a failure, or anything short of
// the whole record, is reported as `failed`.
template <class Move>
void transfer(RecordFile& file, RecordNo number, host::Result failed, Move move) {
  checkopen(file);
  std::size_t done = 0;
  host::Result rc = seekrec(file, number);
  if (rc == 0) rc = move(done);
  Keyed.IOErrorCode = (rc != 0 || done != file.RecordLength) ? failed : 0;
  ioabort(file, number);
}

// Writes out what was gathered; a refusal is made again record by record to find the
// record the disk refused.
void flushgathered(RecordFile& file) {
  if (file.GatherCount == 0) return;
  const RecordNo first = file.GatherFirst;
  const std::size_t len = file.RecordLength, count = file.GatherCount;
  file.GatherCount = 0;
  const unsigned char* bytes = file.Gathered.data();
  const std::int64_t at = std::int64_t{first} * len;
  std::size_t done = 0;
  host::Result rc = host::write_gathered(file.file, bytes, count * len, at, done);
  if (rc == 0 && done == count * len) return;
  for (std::size_t i = 0; i < count; ++i) {
    rc = host::write_gathered(file.file, bytes + i * len, len, at + std::int64_t(i * len), done);
    Keyed.IOErrorCode = (rc != 0 || done != len) ? host::kDiskFull : 0;
    ioabort(file, static_cast<RecordNo>(first + i));
  }
  Keyed.IOErrorCode = host::kDiskFull;
  ioabort(file, first);
}

// putrec of a gathering file: checked now, written with the records around it.
void gatherrec(RecordFile& file, RecordNo number, const void* buffer) {
  checkopen(file);
  const std::size_t len = file.RecordLength;
  bool follows = file.GatherCount > 0 && number == file.GatherFirst + file.GatherCount;
  if (!follows || (file.GatherCount + 1u) * len > kGatherBytes) flushgathered(file);
  std::size_t allowed = 0;
  host::Result rc = seekrec(file, number);
  if (rc == 0) rc = host::check_write(file.file, len, allowed);
  Keyed.IOErrorCode = (rc != 0 || allowed != len) ? host::kDiskFull : 0;
  ioabort(file, number);
  if (file.GatherCount == 0) file.GatherFirst = number;
  file.Gathered.resize((file.GatherCount + 1u) * len);
  const auto* b = static_cast<const unsigned char*>(buffer);
  std::copy(b, b + len,
            file.Gathered.begin() + static_cast<std::ptrdiff_t>(file.GatherCount * len));
  file.GatherCount++;
}

}  // namespace

void gatherwrites(RecordFile& file) { file.Gathers = true; }

void writegathered(RecordFile& file) { flushgathered(file); }

void makerecfile(RecordFile& file, std::string_view name, std::uint16_t recordLength) {
  // Made under its whole name, so a long directory cannot make two names one; the
  // reports show the name cut to 79.
  const std::string_view shown = name.substr(0, host::MaxText);
  if (recordLength < kHeaderBytes || recordLength > Keyed.RecordBufferSize) {
    Keyed.LastOpOK = false;
    return;
  }
  if (Keyed.OpenFiles[findopen(nullptr)] != nullptr) {
    // A ninth file would push the eighth out of the table, and nothing would close it.
    file.file.name = std::string(shown);
    Keyed.IOErrorCode = host::kTooManyOpen;
    ioabort(file, 0);
  }
  file.RecordLength = recordLength;
  file.Gathers = false;
  file.GatherCount = 0;
  Keyed.IOErrorCode = host::create(file.file, name);
  // No buffering under the records: the page pool is the cache, and a write that the
  // disk refuses must be reported for its own record.
  host::set_window(file.file, 0);
  file.file.name = std::string(shown);
  if (Keyed.IOErrorCode == host::kAccessDenied) {
    file.FreeHead = NoRecord;
    file.FreeCount = 0;
    file.FileLength = 0;  // nothing handed out, nothing in use
    Keyed.LastOpOK = false;
    return;
  }
  Keyed.OpenFiles[findopen(nullptr)] = &file;
  ioabort(file, 0);
  file.FreeHead = NoRecord;
  file.FreeCount = 0;
  file.RootPage = 0;
  file.Spare = 0;
  writeheader(file);
  file.FileLength = 1;
  Keyed.LastOpOK = true;
}

void checkopen(RecordFile& file) {
  if (host::is_open(file.file)) return;
  Keyed.IOErrorCode = host::kNotOpen;
  ioabort(file, 0);
}

void closerecfile(RecordFile& file) {
  checkopen(file);
  writeheader(file);
  flushgathered(file);
  Keyed.IOErrorCode = host::close(file.file);
  ioabort(file, 0);
  // Only the file's own entry is emptied, never another's.
  const std::uint16_t i = findopen(&file);
  if (Keyed.OpenFiles[i] == &file) Keyed.OpenFiles[i] = nullptr;
}

void getrec(RecordFile& file, RecordNo number, void* buffer) {
  if (number >= file.GatherFirst && number - file.GatherFirst < file.GatherCount)
    flushgathered(file);
  transfer(file, number, host::kReadPastEnd, [&](std::size_t& done) {
    return host::read(file.file, buffer, file.RecordLength, done);
  });
}

void putrec(RecordFile& file, RecordNo number, const void* buffer) {
  if (file.Gathers) return gatherrec(file, number, buffer);
  transfer(file, number, host::kDiskFull, [&](std::size_t& done) {
    return host::write(file.file, buffer, file.RecordLength, done);
  });
}

void takerec(RecordFile& file, RecordNo& number) {
  checkopen(file);
  assert(file.FileLength > 0);  // an open file has its header
  if (file.FreeHead == NoRecord) {
    if (file.FileLength == NoRecord) host::runerror(host::Site::RecordsFull, host::kRangeError);
    number = file.FileLength++;
    return;
  }
  const RecordNo taken = file.FreeHead;
  getrec(file, taken, Keyed.RecordBuffer);
  const RecordNo next = objunit::get16le(Keyed.RecordBuffer);
  // A link outside the file's records can only come from a damaged file.
  if (next == 0 || (next != NoRecord && next >= file.FileLength))
    host::runerror(host::Site::FreeLink, host::kRangeError);
  // So can a list that goes on after its count of free records has run out.
  if (file.FreeCount == 0) host::runerror(host::Site::FreeCount, host::kRangeError);
  number = taken;
  file.FreeHead = next;
  --file.FreeCount;
}

void addrec(RecordFile& file, RecordNo& number, const void* buffer) {
  takerec(file, number);
  putrec(file, number, buffer);
}

void delrec(RecordFile& file, RecordNo number) {
  checkopen(file);
  if (number == 0 || number >= file.FileLength)
    host::runerror(host::Site::RecordNumber, host::kRangeError);
  objunit::put16le(Keyed.RecordBuffer, file.FreeHead);
  putrec(file, number, Keyed.RecordBuffer);
  file.FreeHead = number;
  ++file.FreeCount;
}

std::uint16_t filelen(const RecordFile& file) { return file.FileLength; }

std::uint16_t usedrecs(const RecordFile& file) {
  if (file.FileLength == 0) return 0;  // never opened
  return static_cast<std::uint16_t>(file.FileLength - file.FreeCount - 1);
}

}  // namespace tavo::keyed
