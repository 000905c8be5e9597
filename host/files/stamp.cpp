// A file's time as a DOS stamp: the local time of the very instant it was written, as
// the machine's zone gives it for that date, packed; or as a test's zone gives it, so the
// choice can be shown on any machine whatever its zone.
#include "host/internal.h"
#include "host/testhooks.h"

namespace tavo::host {

namespace {

struct ZoneState {
  ZoneAnswer given = nullptr;
};
ZoneState Zone;

}  // namespace

void set_zone(ZoneAnswer zone) { Zone.given = zone; }

std::uint32_t stamp_of(const CivilTime& utc, LocalTimeOf system) {
  CivilTime local;
  bool ok = Zone.given != nullptr ? Zone.given(utc, local) : system(utc, local);
  if (!ok) local = CivilTime{utc.year < 1980 ? 0 : 9999, 1, 1, 0, 0, 0};  // packed as a limit
  return pack_dostime(local.year, local.month, local.day, local.hour, local.minute, local.second);
}

}  // namespace tavo::host
