// Record I/O of ZK9100 object modules: words, names and heads, each one transfer
// through the host's buffered byte files, so a word costs no system call of its own.
// The layout is drawn in modformat.h.
#include "objunit/modfile.h"

#include "format/coding.h"

namespace tavo::objunit {

namespace {

// A read of n bytes that delivered done: a failed one reports, a short one is run-time
// error 100.
void checkread(ByteFile& file, std::size_t done, std::size_t n) {
  checkio(file);
  if (done < n) host::runerror(host::Site::ReadShort, shortread(file, done, n));
}

void readbytes(ByteFile& file, void* buf, std::size_t n) {
  std::size_t done = 0;
  host::read(file, buf, n, done);
  checkread(file, done, n);
}

// Writes n bytes; fewer than n placed is run-time error 101.
void writebytes(ByteFile& file, const void* buf, std::size_t n) {
  std::size_t done = 0;
  host::write(file, buf, n, done);
  checkio(file);
  if (done < n) host::runerror(host::Site::WriteShort, shortwrite(file, done, n));
}

}  // namespace

void descwarning(const ModuleHead& head) {  // waits for a key and changes nothing
  if (head.descLength <= WarnDescLength) return;
  host::con_writeln("!  descriptor length : " + std::to_string(head.descLength) + "   " +
                    namestr(head.name));
  host::con_write("press any to continue ");
  readkey();
  host::con_writeln();
}

// Two bytes, most significant first.
void readint(ByteFile& file, std::uint16_t& word) {
  unsigned char b[2];
  readbytes(file, b, sizeof b);
  word = get16be(b);
}

void readintat(ByteFile& file, std::int64_t at, std::uint16_t& word) {
  unsigned char b[2];
  std::size_t done = 0;
  host::read_at(file, at, b, sizeof b, done);
  checkread(file, done, sizeof b);
  word = get16be(b);
}

void writeint(ByteFile& file, std::uint16_t word) {
  unsigned char b[2];
  put16be(b, word);
  writebytes(file, b, sizeof b);
}

void readname(ByteFile& file, EntryName& name) { readbytes(file, name.data(), name.size()); }

void writename(ByteFile& file, const EntryName& name) {
  writebytes(file, name.data(), name.size());
}

// The head comes in as one read of a full head's bytes: a walk reads one head a module.
// What the head turns out to be decides how many of them it owns (an end word 2, a sum
// module 10, any other 44); fewer is a short read, and the bytes beyond are given back.
void readhead(ByteFile& file, ModuleHead& head) {
  if (host::eof(file)) {
    head.descLength = EndMark;
    return;
  }
  const std::int64_t start = host::filepos(file);
  unsigned char b[HeadBytes];
  std::size_t got = 0;
  host::read(file, b, HeadBytes, got);
  checkio(file);
  const std::uint16_t first = got < CountBytes ? EndMark : get16be(b);
  const bool ends = endsequence(first);
  const bool sum = got >= SumHeadBytes && headbytesat(b) == SumHeadBytes;
  const std::size_t owned = ends ? CountBytes : sum ? SumHeadBytes : HeadBytes;
  if (got < owned) host::runerror(host::Site::HeadShort, shortread(file, got, owned));
  if (got > owned) {
    host::seek(file, start + static_cast<std::int64_t>(owned));
    checkio(file);
  }
  if (ends) {
    head.descLength = EndMark;
    return;
  }
  decodehead(b, head);
}

void inhead(ByteFile& file, ModuleHead& head) {
  readhead(file, head);
  descwarning(head);
}

void writehead(ByteFile& file, const ModuleHead& head) {
  unsigned char b[HeadBytes];
  encodehead(head, b);
  writebytes(file, b, static_cast<std::size_t>(headbytes(head)));
}

std::uint16_t shortread(const ByteFile& file, std::int64_t done, std::int64_t n) {
  const std::int64_t at = host::filepos(file) - done;
  host::stop_reason(file.name, "ends inside a module: " + std::to_string(n) +
                                   " bytes wanted at byte " + std::to_string(at) +
                                   ", the file ends at byte " +
                                   std::to_string(host::filesize(file)));
  return host::kReadPastEnd;
}

std::uint16_t shortwrite(const ByteFile& file, std::int64_t done, std::int64_t n) {
  const std::int64_t at = host::filepos(file) - done;
  host::stop_reason(file.name, "disk full: " + std::to_string(done) + " of " + std::to_string(n) +
                                   " bytes written at byte " + std::to_string(at));
  return host::kDiskFull;
}

}  // namespace tavo::objunit
