// Module bytes move through one heap buffer in blocks; skipping is positioning. Every
// read is checked for its length, so a source that ends inside a run stops the pass
// instead of writing stale buffer bytes.
#include "driver/update_io.h"

#include <cstdio>

#include "driver/driver.h"
#include "driver/listing.h"

namespace tavo::driver {

namespace {

constexpr std::uint16_t kSourceId = 0x0404;
constexpr std::uint16_t kMinBufSize = 2048;
constexpr std::uint16_t kBufStep = 1024;
constexpr std::int64_t kExternalName = 12;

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

// Reads a count word and, copying, writes it on at once.
std::uint16_t passcount(objunit::ByteFile& source, objunit::ByteFile& target, bool docopy) {
  std::uint16_t w = 0;
  objunit::readint(source, w);
  if (docopy) objunit::writeint(target, w);
  return w;
}

}  // namespace

void sizebuffer() {
  while (Driver.BufSize > host::maxavail() && Driver.BufSize > kMinBufSize)
    Driver.BufSize -= kBufStep;
  Driver.CopyBuffer = static_cast<unsigned char*>(host::getmem(Driver.BufSize));
  if (Driver.CopyBuffer == nullptr) TAVO_RUNERROR(host::kHeapOverflow);
}

void copy(objunit::ByteFile& source, objunit::ByteFile& target, std::int64_t count, bool docopy) {
  if (count < 0) TAVO_RUNERROR(host::kReadPastEnd);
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

void scan(objunit::ByteFile& source, objunit::ByteFile& target, const objunit::ModuleHead& head,
          bool docopy) {
  if (head.descLength == objunit::EndMark) return;
  if (docopy) objunit::writehead(target, head);
  copy(source, target, std::int64_t{head.descLength} - objunit::HeadBytes, docopy);
  copy(source, target, (std::int64_t{head.pageCount} - 1) * head.pageLength + head.lastPageLength,
       docopy);
  std::uint16_t e = passcount(source, target, docopy);
  for (std::uint32_t i = 0; i < e; ++i) {
    copy(source, target, kExternalName, docopy);
    copy(source, target, 4 * std::int64_t{passcount(source, target, docopy)}, docopy);
    copy(source, target, 4 * std::int64_t{passcount(source, target, docopy)}, docopy);
  }
  copy(source, target, 8 * std::int64_t{passcount(source, target, docopy)}, docopy);
}

// The stamp shows year (in 7), month, day, hour (in 3) and minute; no seconds.
void runheader(std::string_view modeword, std::string_view oldLibPath) {
  std::uint32_t stamp = 0;
  host::filetime(Driver.OldLibFile, stamp);
  host::ioresult();
  const unsigned date = stamp >> 16, time = stamp & 0xFFFF;
  std::string when = rightaligned(std::to_string((date >> 9) + 1980), 7) + "-" +
                     std::to_string((date >> 5) & 15) + "-" + std::to_string(date & 31) +
                     rightaligned(std::to_string(time >> 11), 3) + ":" +
                     std::to_string((time >> 5) & 63);
  host::con_writeln();
  host::con_writeln("--   TAVO " + std::string(modeword) +
                    " oldlib file: " + host::fullpath(oldLibPath) + when);
}

void newlibheader(std::string_view newLibPath) {
  host::con_writeln(std::string(19, ' ') + "newlib file: " + host::fullpath(newLibPath));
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
  objunit::Tavo.FileRegistry[objunit::findslot(nullptr)] = &f;
  Driver.NewLibOpen = true;
  host::preallocate(f, host::filesize(Driver.OldLibFile));
  host::ioresult();
}

void closenewlib(std::string_view newLibPath) {
  objunit::closefile(Driver.NewLibFile);
  Driver.NewLibOpen = false;
  host::replace(Driver.NewLibTemp, newLibPath);
  objunit::checkio(Driver.NewLibFile);
  Driver.NewLibTemp.clear();
}

void droptemp() {
  if (Driver.NewLibTemp.empty()) return;
  if (host::is_open(Driver.NewLibFile)) host::close(Driver.NewLibFile);
  host::erase(Driver.NewLibTemp);
  host::ioresult();
  Driver.NewLibTemp.clear();
}

}  // namespace tavo::driver
