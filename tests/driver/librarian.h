// Fixture for whole runs of the librarian: a scratch directory, libraries written with
// the test builder, the old library stamped with a known time, and the exact text a
// run prints around its listing.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include <sys/time.h>

#include "host/testhooks.h"
#include "tests/support/builder.h"
#include "tests/support/hostrun.h"
#include "tests/support/runner.h"

namespace tavo::testing {

inline const std::string kBanner = "       TAVO   rel. 1.18,   1992.10.09\n\n";
inline const std::string kColumns =
    "      nr  kind      name          source date       version   changes\n";
inline const std::string kEndOfJob = "\n--   end of job.\n\n";

// Sets a file's modification time to 1992-10-09 14:05:30 local time. On Windows the
// fixture's runs take UTC for their zone (utc_zone), so it is that time in UTC there:
// neither the machine's zone nor TZ, which Windows does not read, moves the listing dates.
inline void stamp(const std::string& path) {
  std::tm tm{};
  tm.tm_year = 92;
  tm.tm_mon = 9;
  tm.tm_mday = 9;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 30;
  tm.tm_isdst = -1;
#ifdef _WIN32
  const auto t = static_cast<decltype(timeval::tv_sec)>(::_mkgmtime(&tm));
#else
  const auto t = static_cast<decltype(timeval::tv_sec)>(std::mktime(&tm));
#endif
  timeval tv[2] = {{t, 0}, {t, 0}};
  ::utimes(path.c_str(), tv);
}

inline std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

class Librarian : public ::testing::Test {
 protected:
#ifdef _WIN32
  Librarian() { host::set_zone(utc_zone); }
  ~Librarian() override { host::set_zone(nullptr); }
#endif
  void TearDown() override { host::clear_faults(); }

  // Writes a library (modules and end mark) and stamps it.
  void library(const std::string& name, const std::vector<ZkModule>& modules) {
    write_file(name, zk_file(modules));
    stamp(name);
  }
  void object(const std::string& name, const std::vector<ZkModule>& modules) {
    write_file(name, zk_file(modules));
  }

  // What prepare prints: the header lines after the banner.
  static std::string front(const std::string& op, const std::string& oldlib,
                           const std::string& newlib) {
    return kBanner + "\n--   TAVO  program " + op + ": \n oldlib file: " + oldlib +
           "\n newlib file: " + newlib + "\n";
  }
  // What update prints before the listing, for files in the scratch directory.
  std::string header(const std::string& mode, const std::string& oldlib,
                     const std::string& newlib) const {
    return "\n--   TAVO " + mode + " oldlib file: " + upper(dir.path + "/" + oldlib) +
           "   1992-10-9 14:5\n                   newlib file: " + upper(dir.path + "/" + newlib) +
           "\n\n" + kColumns + "\n";
  }
  // The whole output of a run that ends normally.
  std::string normal(const std::string& op, const std::string& mode, const std::string& oldlib,
                     const std::string& newlib, const std::string& listing) const {
    return front(op, oldlib, newlib) + header(mode, oldlib, newlib) + listing + kEndOfJob;
  }
  std::vector<std::string> files() const { return list_dir(dir.path); }
  // A run that ended well and left the library newlib holding exactly modules.
  static void expect_made(const RunResult& r, const std::string& newlib,
                          const std::vector<ZkModule>& modules) {
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(read_file(newlib), zk_file(modules)) << newlib;
  }

  TempDir dir;
};

}  // namespace tavo::testing
