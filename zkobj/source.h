// zkobj's reader of a library or object file: a plain buffered reader over the host
// layer's positioned reads, so a walk keeps one window of the file in memory whatever
// the file's size. Skipping moves the position only; bytes are read when a head, a count
// or a dump needs them. Standard input and other streams are first read to their end
// into an unnamed temporary (host::spool), since a walk needs positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"

namespace tavo::zkobj {

struct Source {
  host::File file;
  std::string path;      // as given; "-" is standard input
  std::string taken;     // the form of path opened, when not path itself
  bool cut = false;      // taken is path cut as tavo cuts a name
  std::uint64_t size = 0;  // file size at open
  std::uint64_t pos = 0;   // where the next read or skip starts
  std::vector<unsigned char> window;
  std::uint64_t windowAt = 0;    // file offset of window[0]
  std::size_t windowLength = 0;  // bytes of window that hold file data
  std::string error;             // why a read failed; empty while all went well
  // Set above pos by a reader that jumps about: a refill reads no further, so a module
  // read out of file order costs its own bytes, not a window's.
  std::uint64_t readEnd = 0;
};

constexpr std::size_t kWindowBytes = 256 * 1024;

// What a run has read, for the figures (ZKOBJ_STATS=1); reset by zkobj_run.
struct ReadStats {
  std::uint64_t reads = 0;  // positioned reads
  std::uint64_t bytes = 0;  // bytes they delivered
};
extern ReadStats Reads;

// The file a command has in hand: the last one opened to be read, or about to be written.
// A stop that none of the command's own checks meets (memory refused, a stop of the host
// layer's) is reported as this file's.
extern std::string InHand;

// The file a name stands for: the name as given; without an extension, the name with
// .P22, then with .T22, then as tavo cuts it (8 characters before the extension) with
// each; each part matched ignoring case. "-" is standard input.
bool opensource(Source& src, const std::string& path, std::string& why);
void closesource(Source& src);

// Closes the source when the guard goes, whichever way the command ends.
struct SourceGuard {
  Source& src;
  ~SourceGuard() { closesource(src); }
};

// The n bytes at pos (n at most kWindowBytes), pos moved past them; nullptr when the
// file ends before them or a read fails (error tells which), pos unchanged.
const unsigned char* take(Source& src, std::size_t n);
// Hands the n bytes at pos to sink in window-sized pieces, pos moved past them; false
// as take (the pieces handed over so far stay handed over).
using Sink = std::function<void(const unsigned char* bytes, std::size_t n)>;
bool pass(Source& src, std::uint64_t n, const Sink& sink);
// Moves pos by n; false, pos unchanged, when that passes the end of the file.
bool skip(Source& src, std::uint64_t n);

}  // namespace tavo::zkobj
