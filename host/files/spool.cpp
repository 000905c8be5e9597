// Inputs that are not files, whatever the system: a library or object file given as a
// pipe, a FIFO or a device is read to its real end into an unnamed temporary in the
// spool directory and read from there like a file, since its walk needs positions. Each
// is read once a run; opening it again (the existence test, then the pass) gives the
// same bytes. The system gives the temporary and the raw reads and writes.
#include <memory>
#include <string>
#include <vector>

#include "host/system.h"
#include "host/testhooks.h"

namespace tavo::host {

namespace {

// Beyond the largest library the format can hold: an endless input (/dev/zero) stops
// here, or where the disk is full, never goes on for good.
constexpr std::int64_t kSpoolBound = std::int64_t{4} << 30;
constexpr std::int64_t kChunk = std::int64_t{1} << 20;

struct Spooled {
  std::string path;  // as opened
  FileId id;         // the input itself, where the system knows it
  Handle temp;       // the temporary holding its bytes
  std::int64_t size;
};

struct SpoolPlace {
  std::string dir;  // the work directory, as given
  std::int64_t bound = kSpoolBound;
};
SpoolPlace Place;

struct SpoolState {
  std::vector<Spooled> kept;
};
SpoolState Spools;

// f reads the kept bytes from now on, at their start, through a handle of its own; the
// input it had open is closed.
Result stand_for(File& f, const Spooled& s) {
  Handle h = duplicate(s.temp);
  if (h == kNoHandle) return unmapped_failure(Op::Open);
  bool was_open = is_open(f);
  if (was_open) close_handle(f, false);
  auto& w = io(f);
  w.handle = h;
  w.writable = false;
  w.stream = false;
  w.shared = true;
  w.pos = 0;
  w.size = s.size;
  drop_window(f);
  if (!was_open) track_open(&f);
  return 0;
}

// The open temporary's handle, taken out of f: the spool keeps it until the run ends.
Handle keep_handle(File& f) {
  Handle h = io(f).handle;
  untrack(&f);
  io(f).handle = kNoHandle;
  return h;
}

// Why an input could not be spooled: its code, the raise site a run stops at, and the
// words for the stop line where the code's own text would not say it.
struct Failure {
  Result code = 0;
  Site site{};
  std::string why{};
};
// No temporary, or no handle of it, for the input.
constexpr Site kNoCopy = Site::SpoolCreate;

// Reads what is left of the stream f into a new temporary, which is kept for path.
Failure fill(File& f, const std::string& path) {
  File temp;
  std::string where = ".";
  if (!Place.dir.empty()) (void)resolve(Place.dir, Op::Create, where);
  if (Result rc = spool_temp(temp, where))
    return {rc, kNoCopy,
            "no temporary for it in " + full_dir(where + "/") + ": " + system_reason(temp.name, rc)};
  std::unique_ptr<unsigned char[]> buf(new unsigned char[kChunk]);
  std::int64_t total = 0;
  for (;;) {
    Injected inj = check_fault(Op::Read, f.name);
    if (break_pending()) return {kBreak, Site::SpoolRound};
    if (inj.code != 0) return {kReadPastEnd, Site::SpoolFault};
    std::size_t got = 0;
    Result rc = read_stream(f, buf.get(), kChunk, got, false);
    if (rc != 0 && rc != kInterrupted) return {rc, Site::SpoolRead};
    if (got == 0 && rc == kInterrupted) continue;  // the break is taken at the top
    if (got == 0) break;
    if (total + static_cast<std::int64_t>(got) > Place.bound)
      return {kDiskFull, Site::SpoolBound, "no end after " + std::to_string(Place.bound) + " bytes"};
    if (Result rc = write_all(temp, buf.get(), static_cast<std::int64_t>(got), total))
      return {rc, Site::SpoolWrite};
    total += static_cast<std::int64_t>(got);
  }
  Spools.kept.push_back({path, handle_id(f), keep_handle(temp), total});
  return {};
}

// An input already read, the same file, is not read again.
Failure spool_input(File& f, const std::string& path) {
  if (!io(f).stream) return {};
  FileId id = handle_id(f);
  const Spooled* kept = nullptr;
  for (const Spooled& s : Spools.kept)
    if (id.known && s.id == id) kept = &s;
  if (kept == nullptr) {
    if (Failure failed = fill(f, path); failed.code != 0) return failed;
    kept = &Spools.kept.back();
  }
  return {stand_for(f, *kept), kNoCopy};
}

}  // namespace

void set_spooldir(std::string_view dir) { Place.dir = std::string(dir); }

void set_spool_bound(std::int64_t bytes) { Place.bound = bytes > 0 ? bytes : kSpoolBound; }

bool spooled(File& f, const std::string& path) {
  for (const Spooled& s : Spools.kept)
    if (s.path == path) return stand_for(f, s) == 0;
  return false;
}

Result spool(File& f, std::string& why) {
  why.clear();
  if (!is_open(f)) return done_with(kNotOpen);
  Failure failed = spool_input(f, f.name);
  if (failed.code != 0) close_quietly(f);
  why = failed.why;
  return done_with(failed.code);
}

void spool_or_stop(File& f, const std::string& path) {
  Failure failed = spool_input(f, path);
  if (failed.code == 0) return;
  if (!failed.why.empty()) stop_reason(f.name, failed.why);
  if (failed.code == kBreak) breakpoint(failed.site);
  runerror(failed.site, failed.code);
}

void spools_release() {
  for (const Spooled& s : Spools.kept) close_raw(s.temp);
  Spools = SpoolState{};
}

}  // namespace tavo::host
