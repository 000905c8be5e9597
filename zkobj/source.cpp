// The buffered reader: one window refilled with the host layer's positioned reads at
// the position it is needed, no run loop and no stops, so every fault comes back to the
// command that asked. Names are found here too; streams the host layer spools.
#include "zkobj/source.h"

#include <cstring>

#include "format/modformat.h"

namespace tavo::zkobj {

ReadStats Reads;
std::string InHand;

namespace {

// Fills the window from pos; false on a failed read (error set). Bytes from pos that
// the window already holds move to its front and are not read again.
bool refill(Source& src) {
  std::size_t kept = 0;
  if (src.pos >= src.windowAt && src.pos - src.windowAt < src.windowLength) {
    auto from = static_cast<std::size_t>(src.pos - src.windowAt);
    kept = src.windowLength - from;
    std::memmove(src.window.data(), src.window.data() + from, kept);
  }
  src.windowAt = src.pos;
  src.windowLength = kept;
  std::uint64_t end = src.readEnd > src.pos && src.readEnd < src.size ? src.readEnd : src.size;
  while (src.windowLength < src.window.size() && src.windowAt + src.windowLength < end) {
    Reads.reads++;
    std::size_t n = 0;
    std::uint64_t at = src.windowAt + src.windowLength;
    std::size_t room = src.window.size() - src.windowLength;
    if (end - at < room) room = static_cast<std::size_t>(end - at);
    host::Result rc = host::read_at(src.file, static_cast<std::int64_t>(at),
                                    src.window.data() + src.windowLength, room, n);
    if (rc != 0) {
      src.error = host::system_reason(src.file.name, rc);
      return false;
    }
    if (n == 0) break;  // shorter than at open: what is there is all there is
    src.windowLength += n;
    Reads.bytes += n;
  }
  return true;
}

// The forms a name is looked for in, in order: as given; without an extension, with
// .P22 and .T22, then as tavo cuts such a name (its first 8 characters), when that
// differs. The second of each pair says the form is a cut one.
std::vector<std::pair<std::string, bool>> nameforms(const std::string& path) {
  std::vector<std::pair<std::string, bool>> forms{{path, false}};
  std::string dir, base, ext;
  host::splitname(path, dir, base, ext);
  if (!ext.empty()) return forms;
  const std::string_view exts[] = {objunit::FirstExt, objunit::SecondExt};
  for (std::string_view e : exts) forms.emplace_back(path + std::string(e), false);
  if (dir + base != path)
    for (std::string_view e : exts) forms.emplace_back(dir + base + std::string(e), true);
  return forms;
}

// Opens the first of the name's forms that exists, noting it in src when it is not the
// name as given; why says what failed otherwise. A form that is refused ends the
// search, as it names the file meant; only the name as given without an extension may
// be refused (a directory beside the library) and the search go on, that refusal
// standing when no form is found.
host::Result openfirst(Source& src, const std::string& path, std::string& why) {
  std::vector<std::pair<std::string, bool>> forms = nameforms(path);
  host::Result given = 0;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const auto& [form, cut] = forms[i];
    host::Result rc = host::open_text(src.file, form);
    if (rc == 0) {
      if (i > 0) src.taken = form, src.cut = cut;
      return 0;
    }
    bool missing = rc == host::kFileNotFound || rc == host::kPathNotFound;
    if (i == 0) {
      given = rc;
      why = host::system_reason(form, rc);
      if (missing || forms.size() > 1) continue;
    }
    if (!missing) return why = host::system_reason(form, rc), rc;
  }
  return given;
}

}  // namespace

bool opensource(Source& src, const std::string& path, std::string& why) {
  closesource(src);
  src = Source{};
  src.path = path;
  InHand = path;
  if (path != "-") {
    if (openfirst(src, path, why) != 0) return false;
  } else if (host::Result rc = host::open_input(src.file)) {
    return why = host::system_reason(src.file.name, rc), false;
  }
  // A pipe or a device is read to its end first, as tavo reads one, beside the other
  // temporaries of the system.
  host::set_spooldir(host::temp_dir());
  if (host::Result rc = host::spool(src.file, why)) {
    if (why.empty()) why = host::system_reason(src.file.name, rc);
    return false;
  }
  host::set_window(src.file, 0);  // the reader's own window is the only one
  src.window.resize(kWindowBytes);
  src.size = static_cast<std::uint64_t>(host::filesize(src.file));
  return true;
}

void closesource(Source& src) {
  if (!host::is_open(src.file)) return;
  host::close(src.file);
  host::ioresult();
}

const unsigned char* take(Source& src, std::size_t n) {
  if (src.pos > src.size || src.size - src.pos < n) return nullptr;
  bool inside = src.pos >= src.windowAt && src.pos - src.windowAt + n <= src.windowLength;
  if (!inside && (!refill(src) || src.windowLength < n)) return nullptr;
  const unsigned char* p = src.window.data() + (src.pos - src.windowAt);
  src.pos += n;
  return p;
}

bool pass(Source& src, std::uint64_t n, const Sink& sink) {
  if (src.pos > src.size || src.size - src.pos < n) return false;
  while (n > 0) {
    std::size_t part = n < kWindowBytes ? static_cast<std::size_t>(n) : kWindowBytes;
    const unsigned char* p = take(src, part);
    if (p == nullptr) return false;
    sink(p, part);
    n -= part;
  }
  return true;
}

bool skip(Source& src, std::uint64_t n) {
  if (src.pos > src.size || src.size - src.pos < n) return false;
  src.pos += n;
  return true;
}

}  // namespace tavo::zkobj
