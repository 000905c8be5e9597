// zkobj's reader of a library or object file: a plain buffered reader over pread, so
// a walk keeps one window of the file in memory whatever the file's size. Skipping
// moves the position only; bytes are read when a head, a count or a dump needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavo::zkobj {

struct Source {
  int fd = -1;
  std::string path;
  std::uint64_t size = 0;  // file size at open
  std::uint64_t pos = 0;   // where the next read or skip starts
  std::vector<unsigned char> window;
  std::uint64_t windowAt = 0;    // file offset of window[0]
  std::size_t windowLength = 0;  // bytes of window that hold file data
  int error = 0;                 // errno of a failed read; 0 while all went well
};

constexpr std::size_t kWindowBytes = 256 * 1024;

// What a run has read, for the figures (ZKOBJ_STATS=1); reset by zkobj_run.
struct ReadStats {
  std::uint64_t reads = 0;  // pread calls
  std::uint64_t bytes = 0;  // bytes they delivered
};
extern ReadStats Reads;

// Opens path for reading; false with why set (the system's text) when it cannot.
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
