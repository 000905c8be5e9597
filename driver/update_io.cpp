// Module bytes move between files without passing through the copy buffer: what goes
// to the new library unchanged (consecutive modules of one source) gathers into one
// pending copy, written in transfers of 256 buffer blocks when something else comes
// between. A listing line waits until the bytes before it are known written, so it stands
// where it would if every module were written before it is listed. Skipping is
// positioning: a skipped module costs only the reads of its head and count words.
#include "driver/update_io.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <utility>

#include "driver/driver.h"
#include "driver/listing.h"

namespace tavo::driver {

namespace {

constexpr std::uint16_t kMinBufSize = 2048;
constexpr std::uint16_t kBufStep = 1024;
constexpr std::int64_t kBlocksPerTransfer = 256;  // 4 MiB with the full buffer
constexpr std::uint16_t kWarnCount = 12000;

// Out of the way of the count words of a walk, which never warn.
void warncount(objunit::BodyPart part, std::uint16_t word) {
  if (part == objunit::BodyPart::ExternalCount)
    host::con_writeln("*** too many externals  : " + std::to_string(word));
  if (part == objunit::BodyPart::LinkCount)
    host::con_writeln("*** too many links : " + std::to_string(word));
}

}  // namespace

bool CountingActions::count(objunit::BodyPart part, std::int64_t at, std::uint16_t& word) {
  objunit::readintat(source, at, word);
  if (warn && word > kWarnCount) warncount(part, word);
  return true;
}

namespace {

// One transfer of the run; a short one is the source's end or the target's refusal.
void transfer(objunit::ByteFile& source, objunit::ByteFile& target, std::int64_t n) {
  bool source_end = host::filepos(source) + n > host::filesize(source);
  std::int64_t done = 0;
  bool source_failed = false;
  host::copy_range(source, target, n, done, source_failed);
  objunit::checkio(source_failed ? source : target);
  if (done < n)
    host::runerror(host::Site::CopyShort, shortcopy(source, target, source_end, done, n));
}

// Moves count bytes from source to target; a break is honoured between its transfers.
void copy(objunit::ByteFile& source, objunit::ByteFile& target, std::int64_t count) {
  assert(count >= 0 && "the walk refuses negative lengths");
  for (std::int64_t left = count; left > 0;) {
    std::int64_t n = std::min<std::int64_t>(left, kBlocksPerTransfer * Driver.BufSize);
    host::breakpoint(host::Site::CopyRound);
    transfer(source, target, n);
    left -= n;
  }
}

}  // namespace

void sizebuffer() {
  while (Driver.BufSize > host::maxavail() && Driver.BufSize > kMinBufSize)
    Driver.BufSize -= kBufStep;
  Driver.CopyBuffer = static_cast<unsigned char*>(host::getmem(Driver.BufSize));
  if (Driver.CopyBuffer == nullptr) host::runerror(host::Site::CopyBuffer, nomemory("copy buffer"));
}

namespace {

// Writes the held listing as far as the new library holds its bytes.
void release(LibraryOutput& out) {
  const std::int64_t written = host::written(out.files.NewLib);
  while (!out.held.empty() && out.held.front().upto <= written) {
    host::con_write(out.held.front().text);
    out.held.pop_front();
  }
}

// Before a report: what was kept goes to the new library as it would have gone before
// the stop, whatever fails now staying unsaid, and the listing follows what arrived.
void reportlisting(void* context) {
  LibraryOutput& out = *static_cast<LibraryOutput*>(context);
  objunit::ByteFile& newlib = out.files.NewLib;
  PendingCopy run = std::exchange(out.pending, PendingCopy{});
  if (run.source != nullptr && host::is_open(*run.source) && host::seek(*run.source, run.from) == 0) {
    std::int64_t done = 0;
    bool source_failed = false;
    host::copy_range(*run.source, newlib, run.to - run.from, done, source_failed);
  }
  host::flush(newlib);
  host::ioresult();
  release(out);
  out.held.clear();
}

}  // namespace

void beginlisting(LibraryOutput& out) {
  host::Run.ReportProc = reportlisting;
  host::Run.ReportContext = &out;
}

void endlisting() {
  host::Run.ReportProc = nullptr;
  host::Run.ReportContext = nullptr;
}

void list(LibraryOutput& out, std::string text) {
  const PendingCopy& p = out.pending;
  std::int64_t upto = host::filepos(out.files.NewLib) + (p.source != nullptr ? p.to - p.from : 0);
  out.held.push_back({upto, std::move(text)});
  release(out);
}

// Heads and count words alone are no copy work: only a run with contents has break
// points, before each transfer and once it is done.
void flushcopy(LibraryOutput& out) {
  PendingCopy run = std::exchange(out.pending, PendingCopy{});
  if (run.source == nullptr) return;
  objunit::ByteFile& newlib = out.files.NewLib;
  std::int64_t back = host::filepos(*run.source);
  host::seek(*run.source, run.from);
  objunit::checkio(*run.source);
  if (!run.contents) {
    transfer(*run.source, newlib, run.to - run.from);
  } else {
    copy(*run.source, newlib, run.to - run.from);
    host::breakpoint(host::Site::CopyFlush);
  }
  host::seek(*run.source, back);
  objunit::checkio(*run.source);
  release(out);
}

// The sources first: a copy that could not read one is that source's failure.
void writeout(LibraryOutput& out) {
  flushcopy(out);
  LibraryFiles& files = out.files;
  if (host::is_open(files.OldLib)) host::flush(files.OldLib), objunit::checkio(files.OldLib);
  if (host::is_open(files.Obj)) host::flush(files.Obj), objunit::checkio(files.Obj);
  host::flush(files.NewLib);
  objunit::checkio(files.NewLib);
  release(out);
}

// A long run starts to move while the walk goes on: its whole transfers go as soon as it
// holds them, and the rest waits for the modules that follow.
void keep(LibraryOutput& out, objunit::ByteFile& source, std::int64_t start, std::int64_t end,
          bool contents) {
  PendingCopy& p = out.pending;
  if (p.source != &source || p.to != start) {
    flushcopy(out);
    p = PendingCopy{&source, start, start, false};
  }
  p.to = end;
  p.contents = p.contents || contents;
  const std::int64_t step = kBlocksPerTransfer * Driver.BufSize;
  PendingCopy rest = p;
  rest.from += (p.to - p.from) / step * step;
  if (rest.from == p.from) return;
  p.to = rest.from;
  flushcopy(out);
  out.pending = rest;
}

// Copying, a part past the source's end is a short read; skipping, nothing is read there.
void scan(LibraryOutput& out, objunit::ByteFile& source, const objunit::ModuleHead& head,
          bool docopy) {
  if (head.descLength == objunit::EndMark) return;
  std::int64_t body = host::filepos(source);
  CountingActions actions(source, false);
  objunit::BodyWalk walk =
      objunit::walkbody(head, body, docopy ? host::filesize(source) : -1, actions);
  if (walk.error != objunit::WalkError::None)
    host::runerror(host::Site::BadBody, badbody(source, head, body, walk));
  host::seek(source, walk.offset);
  objunit::checkio(source);
  if (docopy) keep(out, source, body - objunit::headbytes(head), walk.offset, actions.moved > 0);
}

// The stamp shows year (in 7), month, day, hour (in 3) and minute; no seconds.
void runheader(LibraryFiles& files, std::string_view modeword, std::string_view oldLibPath) {
  objunit::ByteFile& oldlib = files.OldLib;
  std::uint32_t stamp = 0;
  host::filetime(oldlib, stamp);
  objunit::checkio(oldlib);
  const std::string shown = host::fullpath(oldLibPath);
  objunit::checkio(oldlib);
  const unsigned date = stamp >> 16, time = stamp & 0xFFFF;
  std::string when = objunit::rightaligned(std::to_string((date >> 9) + 1980), 7) + "-" +
                     std::to_string((date >> 5) & 15) + "-" + std::to_string(date & 31) +
                     objunit::rightaligned(std::to_string(time >> 11), 3) + ":" +
                     std::to_string((time >> 5) & 63);
  host::con_writeln();
  host::con_writeln("--   TAVO " + std::string(modeword) + " oldlib file: " + shown + when);
}

void newlibheader(LibraryFiles& files, std::string_view newLibPath) {
  const std::string shown = host::fullpath(newLibPath);
  objunit::checkio(files.NewLib);
  host::con_writeln(std::string(19, ' ') + "newlib file: " + shown);
  host::con_writeln();
  host::con_writeln(kColumnHeader);
  host::con_writeln();
}

void opennewlib(LibraryFiles& files, std::string_view newLibPath, bool preallocate) {
  objunit::ByteFile& f = files.NewLib;
  host::create_unique(f, newLibPath);
  if (host::is_open(f)) files.NewLibTemp = f.name;
  f.name = objunit::cut(newLibPath, host::MaxText);  // reports name the library
  objunit::checkio(f);
  objunit::enterfile(f);
  host::set_writeback(f, newLibPath);
  // Room for every module an insert could add; close gives back what was not used.
  if (preallocate) host::preallocate(f, host::filesize(files.OldLib) + Driver.ObjectBytes);
  host::ioresult();
}

void closenewlib(LibraryFiles& files) { objunit::closefile(files.NewLib); }

void placenewlib(LibraryFiles& files, std::string_view newLibPath) {
  host::replace(files.NewLibTemp, newLibPath);
  objunit::checkio(files.NewLib);
  files.NewLibTemp.clear();
}

void droptemp(LibraryFiles& files) {
  if (files.NewLibTemp.empty()) return;
  if (host::is_open(files.NewLib)) {
    host::discard(files.NewLib);
  } else {
    host::erase(files.NewLibTemp);
    host::ioresult();
  }
  files.NewLibTemp.clear();
}

}  // namespace tavo::driver
