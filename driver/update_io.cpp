// Module bytes move between files without passing through the copy buffer: what goes
// to the new library unchanged (consecutive modules of one source) gathers into one run,
// copied in transfers of 256 buffer blocks when something else must be written or
// listed. Skipping is positioning: a skipped module costs only the reads of its head
// and count words.
#include "driver/update_io.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "driver/driver.h"
#include "driver/listing.h"

namespace tavo::driver {

namespace {

constexpr std::uint16_t kSourceId = 0x0404;
constexpr std::uint16_t kMinBufSize = 2048;
constexpr std::uint16_t kBufStep = 1024;
constexpr std::int64_t kBlocksPerTransfer = 256;  // 4 MiB with the full buffer

// Bytes of one source waiting to go to the target as they stand.
struct CopyRun {
  objunit::ByteFile* source = nullptr;
  objunit::ByteFile* target = nullptr;
  std::int64_t from = 0;
  std::int64_t to = 0;
  bool contents = false;  // bytes beyond heads and count words
};
CopyRun Run;

// The update pass's part of a body walk: count words read where the walk says, pieces
// only added up. Copying them is left to the run the module joins.
struct PassActions final : objunit::BodyActions {
  objunit::ByteFile& source;
  std::int64_t moved = 0;

  explicit PassActions(objunit::ByteFile& s) : source(s) {}
  bool count(objunit::BodyPart, std::int64_t at, std::uint16_t& word) override {
    objunit::readintat(source, at, word);
    return true;
  }
  bool move(objunit::BodyPart, std::int64_t, std::int64_t n) override {
    moved += n;
    return true;
  }
};

// One transfer of the run; a short one is the source's end or the target's refusal.
void transfer(objunit::ByteFile& source, objunit::ByteFile& target, std::int64_t n) {
  bool source_end = host::filepos(source) + n > host::filesize(source);
  std::int64_t done = 0;
  bool source_failed = false;
  host::copy_range(source, target, n, done, source_failed);
  objunit::checkio(source_failed ? source : target);
  if (done < n) TAVO_RUNERROR(shortcopy(source, target, source_end, done, n));
}

// Moves count bytes from source to target; a break is honoured between its transfers.
void copy(objunit::ByteFile& source, objunit::ByteFile& target, std::int64_t count) {
  assert(count >= 0 && "the walk refuses negative lengths");
  for (std::int64_t left = count; left > 0;) {
    std::int64_t n = std::min<std::int64_t>(left, kBlocksPerTransfer * Driver.BufSize);
    TAVO_BREAKPOINT();
    transfer(source, target, n);
    left -= n;
  }
}

}  // namespace

void sizebuffer() {
  while (Driver.BufSize > host::maxavail() && Driver.BufSize > kMinBufSize)
    Driver.BufSize -= kBufStep;
  Driver.CopyBuffer = static_cast<unsigned char*>(host::getmem(Driver.BufSize));
  if (Driver.CopyBuffer == nullptr) TAVO_RUNERROR(nomemory("copy buffer"));
  Run = CopyRun{};
}

// Heads and count words alone are no copy work: only a run with contents has break
// points, before each transfer and once it is done.
void flushcopy() {
  if (Run.source == nullptr) return;
  CopyRun run = Run;
  Run = CopyRun{};
  std::int64_t back = host::filepos(*run.source);
  host::seek(*run.source, run.from);
  objunit::checkio(*run.source);
  if (!run.contents) {
    transfer(*run.source, *run.target, run.to - run.from);
  } else {
    copy(*run.source, *run.target, run.to - run.from);
    TAVO_BREAKPOINT();
  }
  host::seek(*run.source, back);
  objunit::checkio(*run.source);
}

// A long run starts to move while the walk goes on: its whole transfers go as soon as it
// holds them, and the rest waits for the modules that follow.
void keep(objunit::ByteFile& source, objunit::ByteFile& target, std::int64_t start,
          std::int64_t end, bool contents) {
  if (Run.source != &source || Run.target != &target || Run.to != start) {
    flushcopy();
    Run = CopyRun{&source, &target, start, start, false};
  }
  Run.to = end;
  Run.contents = Run.contents || contents;
  const std::int64_t step = kBlocksPerTransfer * Driver.BufSize;
  CopyRun rest = Run;
  rest.from += (Run.to - Run.from) / step * step;
  if (rest.from == Run.from) return;
  Run.to = rest.from;
  flushcopy();
  Run = rest;
}

// Copying, a part past the source's end is a short read; skipping, nothing is read there.
void scan(objunit::ByteFile& source, objunit::ByteFile& target, const objunit::ModuleHead& head,
          bool docopy) {
  if (head.descLength == objunit::EndMark) return;
  std::int64_t body = host::filepos(source);
  PassActions actions(source);
  objunit::BodyWalk walk =
      objunit::walkbody(head, body, docopy ? host::filesize(source) : -1, actions);
  if (walk.error != objunit::WalkError::None) TAVO_RUNERROR(badbody(source, head, body, walk));
  host::seek(source, walk.offset);
  objunit::checkio(source);
  if (docopy) keep(source, target, body - objunit::headbytes(head), walk.offset, actions.moved > 0);
}

// The stamp shows year (in 7), month, day, hour (in 3) and minute; no seconds.
void runheader(std::string_view modeword, std::string_view oldLibPath) {
  std::uint32_t stamp = 0;
  host::filetime(Driver.OldLibFile, stamp);
  objunit::checkio(Driver.OldLibFile);
  const std::string shown = host::fullpath(oldLibPath);
  objunit::checkio(Driver.OldLibFile);
  const unsigned date = stamp >> 16, time = stamp & 0xFFFF;
  std::string when = objunit::rightaligned(std::to_string((date >> 9) + 1980), 7) + "-" +
                     std::to_string((date >> 5) & 15) + "-" + std::to_string(date & 31) +
                     objunit::rightaligned(std::to_string(time >> 11), 3) + ":" +
                     std::to_string((time >> 5) & 63);
  host::con_writeln();
  host::con_writeln("--   TAVO " + std::string(modeword) + " oldlib file: " + shown + when);
}

void newlibheader(std::string_view newLibPath) {
  const std::string shown = host::fullpath(newLibPath);
  objunit::checkio(Driver.NewLibFile);
  host::con_writeln(std::string(19, ' ') + "newlib file: " + shown);
  host::con_writeln();
  host::con_writeln(kColumnHeader);
  host::con_writeln();
}

void opennewlib(std::string_view newLibPath, bool preallocate) {
  objunit::ByteFile& f = Driver.NewLibFile;
  host::create_unique(f, newLibPath);
  if (host::is_open(f)) Driver.NewLibTemp = f.name;
  f.name = objunit::cut(newLibPath, host::MaxText);  // reports name the library
  objunit::checkio(f);
  objunit::enterfile(f);
  Driver.NewLibOpen = true;
  host::set_writeback(f, newLibPath);
  // Room for every module an insert could add; close gives back what was not used.
  if (preallocate) host::preallocate(f, host::filesize(Driver.OldLibFile) + Driver.ObjectBytes);
  host::ioresult();
}

void closenewlib() {
  objunit::closefile(Driver.NewLibFile);
  Driver.NewLibOpen = false;
}

void placenewlib(std::string_view newLibPath) {
  host::replace(Driver.NewLibTemp, newLibPath);
  objunit::checkio(Driver.NewLibFile);
  Driver.NewLibTemp.clear();
}

void droptemp() {
  if (Driver.NewLibTemp.empty()) return;
  if (host::is_open(Driver.NewLibFile)) {
    host::discard(Driver.NewLibFile);
  } else {
    host::erase(Driver.NewLibTemp);
    host::ioresult();
  }
  Driver.NewLibOpen = false;
  Driver.NewLibTemp.clear();
}

}  // namespace tavo::driver
