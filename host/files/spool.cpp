// Where inputs that are not files are kept while a run reads them, and how much one may
// bring; the system's part (posix/spool.cpp) reads them there.
#include <string>

#include "host/internal.h"
#include "host/testhooks.h"

namespace tavo::host {

namespace {

// Beyond the largest library the format can hold: an endless input (/dev/zero) stops
// here, or where the disk is full, never goes on for good.
constexpr std::int64_t kSpoolBound = std::int64_t{4} << 30;

struct SpoolPlace {
  std::string dir;  // the work directory, as given
  std::int64_t bound = kSpoolBound;
};
SpoolPlace Place;

}  // namespace

void set_spooldir(std::string_view dir) { Place.dir = std::string(dir); }
const std::string& spool_dir() { return Place.dir; }

void set_spool_bound(std::int64_t bytes) { Place.bound = bytes > 0 ? bytes : kSpoolBound; }
std::int64_t spool_bound() { return Place.bound; }

}  // namespace tavo::host
