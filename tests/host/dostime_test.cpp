// DOS date and time stamps, checked against a second, independent encoder: the date and
// time fields that Python's zipfile writes into a ZIP local file header.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "host/host.h"
#include "tests/support/hostrun.h"

namespace tavo::host {
namespace {

// Prints date << 16 | time for each argument: "y,m,d,h,mi,s" packs those fields, a
// path packs the file's modification time as zipfile takes it (local time, clamped).
// The fields are read back from the local header of a ZIP that zipfile wrote.
constexpr const char* kZipScript = R"(import io, struct, sys, zipfile
for a in sys.argv[1:]:
    if a.startswith('@'):
        zi = zipfile.ZipInfo('x', tuple(int(v) for v in a[1:].split(',')))
    else:
        zi = zipfile.ZipInfo.from_file(a, 'x', strict_timestamps=False)
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w') as z:
        z.writestr(zi, b'')
    t, d = struct.unpack('<HH', buf.getvalue()[10:14])
    print(d << 16 | t)
)";

bool have_python() { return std::system("command -v python3 >/dev/null 2>&1") == 0; }

std::vector<std::uint32_t> zip_stamps(const std::vector<std::string>& args) {
  testing::write_file("zipstamp.py", kZipScript);
  std::string cmd = "python3 zipstamp.py";
  for (const std::string& a : args) cmd += " '" + a + "'";
  std::vector<std::uint32_t> out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  for (unsigned long v; std::fscanf(p, "%lu", &v) == 1;)
    out.push_back(static_cast<std::uint32_t>(v));
  ::pclose(p);
  return out;
}

struct Stamp {
  int y, mo, d, h, mi, s;
};

TEST(DosTime, PackingAgreesWithZipfile) {
  if (!have_python()) FAIL() << "python3 is missing (apt-get install python3)";
  testing::TempDir dir;
  const Stamp in_range[] = {{1980, 1, 1, 0, 0, 0},
                            {1992, 10, 9, 13, 45, 31},
                            {2000, 2, 29, 23, 59, 59},
                            {2038, 1, 19, 3, 14, 8},
                            {2107, 12, 31, 23, 59, 58}};
  std::vector<std::string> args;
  for (const Stamp& t : in_range)
    args.push_back("@" + std::to_string(t.y) + "," + std::to_string(t.mo) + "," +
                   std::to_string(t.d) + "," + std::to_string(t.h) + "," + std::to_string(t.mi) +
                   "," + std::to_string(t.s));
  std::vector<std::uint32_t> want = zip_stamps(args);
  ASSERT_EQ(want.size(), std::size(in_range));
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Stamp& t = in_range[i];
    EXPECT_EQ(pack_dostime(t.y, t.mo, t.d, t.h, t.mi, t.s), want[i]) << args[i];
  }
  // Outside 1980..2107 the stamp is clamped to the first or last one a DOS date holds.
  EXPECT_EQ(pack_dostime(1979, 12, 31, 23, 59, 59), 0x00210000u);
  EXPECT_EQ(pack_dostime(2108, 1, 1, 0, 0, 0), 0xFF9FBF7Du);
}

// Modification times around the clamps and a daylight-saving change, in a zone given
// by rule so that no time-zone database is needed.
TEST(DosTime, FileTimeIsTheLocalModificationTime) {
  if (!have_python()) FAIL() << "python3 is missing (apt-get install python3)";
  testing::TempDir dir;
  const char* old_tz = std::getenv("TZ");
  std::string saved = old_tz ? old_tz : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  const long long mtimes[] = {
      157766400,   // 1975: before the first DOS date
      315532799,   // 1979-12-31 23:59:59 UTC, already 1980 in local time
      951831931,   // 2000-02-29 13:45:31 UTC, an odd second
      1719835201,  // summer time
      1729990799,  // the last second before winter time comes back
      4354732798,  // 2107-12-31 23:59:58 UTC, 2108 in local time
      5000000000,  // 2128
  };
  std::vector<std::string> names;
  for (long long t : mtimes) {
    names.push_back("f" + std::to_string(t));
    testing::write_file(names.back(), "x");
    struct timespec times[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, names.back().c_str(), times, 0), 0);
  }
  std::vector<std::uint32_t> want = zip_stamps(names);
  ASSERT_EQ(want.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    File f;
    std::uint32_t stamp = 0;
    ASSERT_EQ(open_read(f, names[i]), 0);
    EXPECT_EQ(filetime(f, stamp), 0);
    EXPECT_EQ(stamp, want[i]) << names[i];
  }
  if (old_tz)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tavo::host
