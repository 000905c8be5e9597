// Module bytes move through one heap buffer in blocks; skipping is positioning. Every
// read is checked for its length, so a source that ends inside a run stops the pass
// instead of writing stale buffer bytes.
#include "driver/update_io.h"

#include <cassert>
#include <cstdio>

#include "driver/driver.h"
#include "driver/listing.h"

namespace tavo::driver {

namespace {

constexpr std::uint16_t kSourceId = 0x0404;
constexpr std::uint16_t kMinBufSize = 2048;
constexpr std::uint16_t kBufStep = 1024;

void copyblock(objunit::ByteFile& source, objunit::ByteFile& target, std::size_t n) {
  TAVO_BREAKPOINT();
  std::size_t done = 0;
  host::read(source, Driver.CopyBuffer, n, done);
  objunit::checkio(source);
  if (done < n) TAVO_RUNERROR(host::kReadPastEnd);
  host::write(target, Driver.CopyBuffer, n, done);
  objunit::checkio(target);
  if (done < n) TAVO_RUNERROR(host::kDiskFull);
}

// The update pass's part of a body walk: each piece copied on or passed over in the
// source, each count word read and, copying, written on at once.
struct PassActions final : objunit::BodyActions {
  objunit::ByteFile& source;
  objunit::ByteFile& target;
  bool docopy;

  PassActions(objunit::ByteFile& s, objunit::ByteFile& t, bool c)
      : source(s), target(t), docopy(c) {}
  bool count(objunit::BodyPart, std::int64_t, std::uint16_t& word) override {
    objunit::readint(source, word);
    if (docopy) objunit::writeint(target, word);
    return true;
  }
  bool move(objunit::BodyPart, std::int64_t, std::int64_t n) override {
    copy(source, target, n, docopy);
    return true;
  }
};

}  // namespace

void sizebuffer() {
  while (Driver.BufSize > host::maxavail() && Driver.BufSize > kMinBufSize)
    Driver.BufSize -= kBufStep;
  Driver.CopyBuffer = static_cast<unsigned char*>(host::getmem(Driver.BufSize));
  if (Driver.CopyBuffer == nullptr) TAVO_RUNERROR(host::kHeapOverflow);
}

void copy(objunit::ByteFile& source, objunit::ByteFile& target, std::int64_t count, bool docopy) {
  assert(count >= 0 && "the walk refuses negative lengths");
  if (!docopy) {
    host::seek(source, host::filepos(source) + count);
    objunit::checkio(source);
    return;
  }
  for (std::int64_t blocks = count / Driver.BufSize; blocks > 0; --blocks)
    copyblock(source, target, Driver.BufSize);
  if (count % Driver.BufSize != 0)
    copyblock(source, target, static_cast<std::size_t>(count % Driver.BufSize));
}

// No limit is given, so a negative length is all the walk refuses here: a copy past the
// end stops in copyblock, a skip past it at the next count word.
void scan(objunit::ByteFile& source, objunit::ByteFile& target, const objunit::ModuleHead& head,
          bool docopy) {
  if (head.descLength == objunit::EndMark) return;
  if (docopy) objunit::writehead(target, head);
  PassActions actions(source, target, docopy);
  objunit::BodyWalk walk = objunit::walkbody(head, host::filepos(source), -1, actions);
  if (walk.error != objunit::WalkError::None) TAVO_RUNERROR(host::kReadPastEnd);
}

// The stamp shows year (in 7), month, day, hour (in 3) and minute; no seconds.
void runheader(std::string_view modeword, std::string_view oldLibPath) {
  std::uint32_t stamp = 0;
  host::filetime(Driver.OldLibFile, stamp);
  objunit::checkio(Driver.OldLibFile);
  const std::string shown = host::fullpath(oldLibPath);
  objunit::checkio(Driver.OldLibFile);
  const unsigned date = stamp >> 16, time = stamp & 0xFFFF;
  std::string when = rightaligned(std::to_string((date >> 9) + 1980), 7) + "-" +
                     std::to_string((date >> 5) & 15) + "-" + std::to_string(date & 31) +
                     rightaligned(std::to_string(time >> 11), 3) + ":" +
                     std::to_string((time >> 5) & 63);
  host::con_writeln();
  host::con_writeln("--   TAVO " + std::string(modeword) +
                    " oldlib file: " + shown + when);
}

void newlibheader(std::string_view newLibPath) {
  const std::string shown = host::fullpath(newLibPath);
  objunit::checkio(Driver.NewLibFile);
  host::con_writeln(std::string(19, ' ') + "newlib file: " + shown);
  host::con_writeln();
  host::con_writeln(kColumnHeader);
  host::con_writeln();
}

void opennewlib(std::string_view newLibPath) {
  objunit::ByteFile& f = Driver.NewLibFile;
  host::create_unique(f, newLibPath);
  if (host::is_open(f)) Driver.NewLibTemp = f.name;
  f.name = objunit::cut(newLibPath, host::MaxText);  // reports name the library
  objunit::checkio(f);
  objunit::enterfile(f);
  Driver.NewLibOpen = true;
  host::preallocate(f, host::filesize(Driver.OldLibFile));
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
