// Resource limits for the tests' Windows build, where there are none: asking for one
// fails, and the cases that need one are skipped there (tests/windows.cmake).
#pragma once

#include <errno.h>

#define RLIMIT_FSIZE 1
#define RLIMIT_NOFILE 7

typedef unsigned long long rlim_t;
struct rlimit {
  rlim_t rlim_cur;
  rlim_t rlim_max;
};

inline int getrlimit(int, struct rlimit*) {
  errno = ENOSYS;
  return -1;
}
inline int setrlimit(int, const struct rlimit*) {
  errno = ENOSYS;
  return -1;
}
