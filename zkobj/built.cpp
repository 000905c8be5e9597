// The built file's pieces and their writing: zeros come from one static block, so a file
// of 4 GiB of code costs no more memory than its description.
#include "zkobj/built.h"

#include <algorithm>

#include "host/host.h"

namespace tavo::zkobj {

namespace {

constexpr std::size_t kZeroBlock = 64 * 1024;
const unsigned char Zeros[kZeroBlock] = {};

// Hands each piece of the file to write in order; stops at the first it refuses.
template <class Write>
bool pieces(const Built& b, Write write) {
  std::size_t at = 0;
  for (const auto& [upto, n] : b.zeros) {
    if (!write(b.bytes.data() + at, upto - at)) return false;
    at = upto;
    for (std::uint64_t left = n; left > 0;) {
      const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, kZeroBlock));
      if (!write(Zeros, k)) return false;
      left -= k;
    }
  }
  return write(b.bytes.data() + at, b.bytes.size() - at);
}

}  // namespace

bool room(const Built& b, std::uint64_t n) { return n <= kMaxBuilt - b.total; }

void put(Built& b, const unsigned char* bytes, std::size_t n) {
  b.bytes.insert(b.bytes.end(), bytes, bytes + n);
  b.total += n;
}

void putzeros(Built& b, std::uint64_t n) {
  if (n == 0) return;
  if (!b.zeros.empty() && b.zeros.back().first == b.bytes.size())
    b.zeros.back().second += n;
  else
    b.zeros.emplace_back(b.bytes.size(), n);
  b.total += n;
}

bool tostream(const Built& b, std::ostream& out) {
  pieces(b, [&](const unsigned char* p, std::size_t n) {
    return static_cast<bool>(out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n)));
  });
  return static_cast<bool>(out.flush());
}

bool writeout(const std::string& path, const Built& b, std::string& why) {
  host::File f;
  bool into = false;
  host::Result rc = host::open_into(f, path, into);
  if (rc == 0 && !into && host::is_standard_input(path))
    return why = "is standard input, which build does not replace", host::ioresult(), false;
  if (rc == 0 && !into) rc = host::create_unique(f, path);
  try {  // a stop of the host layer's or memory refused: the new file goes with it
    if (rc == 0) {
      pieces(b, [&](const unsigned char* p, std::size_t n) {
        std::size_t done = 0;
        rc = host::write(f, p, n, done);
        return rc == 0;
      });
    }
  } catch (...) {
    host::discard(f);
    throw;
  }
  if (rc != 0) {
    why = host::system_reason(f.name, rc);
    host::discard(f);
    return host::ioresult(), false;
  }
  std::string temp = f.name;
  rc = host::close(f);
  if (rc == 0 && !into) rc = host::replace(temp, path);
  if (rc != 0) {
    why = host::system_reason(temp, rc);
    if (!into) host::erase(temp);
  }
  host::ioresult();
  return rc == 0;
}

}  // namespace tavo::zkobj
