// Runs a piece of code as one whole program run, the way the in-process entry does:
// fresh host state, the exit chain after it, output captured. Also small file helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/kinds.h"

namespace tavo::testing {

// Whether a seek is a system call of its own, beside transfers that carry their offset:
// on Windows (and under Wine) one form of transfer seeks first; POSIX never does.
#ifdef _WIN32
inline constexpr bool kSeeksAreCalls = true;
#else
inline constexpr bool kSeeksAreCalls = false;
#endif

struct Outcome {
  int code = 0;     // exit code of the run
  std::string out;  // everything written to standard output
  std::string err;  // ... and to standard error
};

struct HostOptions {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string input;  // standard input (not a terminal)
  std::size_t heap_budget = SIZE_MAX;
};

// Runs `run` with standard input, output and error as memory files (input holding
// `input`): its exit code and what it wrote on the two others.
Outcome with_streams(const std::string& input,
                     const std::function<int(int in, int out, int err)>& run);

// A zone that is UTC all year, for host::set_zone: stamps shown as no machine's zone
// would move them.
bool utc_zone(const host::CivilTime& utc, host::CivilTime& local);

// fn runs as the program body: a stop (halt, runerror, a report) ends it and the exit
// chain runs as at any stop.
Outcome run_hosted(const std::function<void()>& fn, const HostOptions& options = {});

// A fresh directory that is the current directory while the object lives.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  std::string old_cwd;
};

// A memory file holding bytes, positioned at its start; and what a memory file holds.
int memfd_with(const std::string& bytes);
std::string drain(int fd);
void close_memfd(int fd);

// Everything written to file descriptor 2 while the object lives (the runners capture a
// run's standard error themselves).
struct StderrCapture {
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  std::string text() const;
  int file;
  int saved;
};

// While the object lives, regular files cannot grow past `bytes`: a write beyond fails
// with EFBIG, a real full disk without touching a device (SIGXFSZ ignored meanwhile).
struct FileSizeLimit {
  explicit FileSizeLimit(long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  long saved_cur;
  void (*saved_handler)(int);
};

// The calling thread's id, and whether the thread tid of this process sleeps: a thread of
// a test waits for that event (the run's thread has begun a wait) before it acts.
int thread_id();
bool thread_asleep(int tid);

// n bytes of a repeatable random sequence.
std::string pattern(std::size_t n, unsigned seed);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);
// Every entry below dir by relative name ("sub/" for a directory) with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir);
// Empties dir, then makes the entries of a snapshot in it (and the directories on their
// way), every one stamped 1992-10-09 14:05:30 UTC.
void lay_out(const std::string& dir, const std::map<std::string, std::string>& files);

}  // namespace tavo::testing
