// An input that is not a file, under a name a run can open: on Windows a named pipe
// that gives its bytes to the first that opens it and then ends, on POSIX a pipe that
// holds them already (fewer than a pipe holds), closed for writing, named as /proc
// names it.
#pragma once

#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <gtest/gtest.h>
#include <unistd.h>
#endif

namespace tavo::testing {

#ifdef _WIN32
struct PipeInput {
  // leaf ends the pipe's name (an extension, say), after a part that makes it unique.
  explicit PipeInput(const std::string& bytes, const std::string& leaf = {}) {
    static int count = 0;
    name = "\\\\.\\pipe\\tavo-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(++count) + leaf;
    HANDLE h = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                  1 << 16, 1 << 16, 0, nullptr);
    feeder = std::thread([h, bytes] {
      if (::ConnectNamedPipe(h, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED) {
        DWORD n = 0;
        ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        ::FlushFileBuffers(h);
      }
      ::CloseHandle(h);
    });
  }
  ~PipeInput() { feeder.join(); }
  PipeInput(const PipeInput&) = delete;
  PipeInput& operator=(const PipeInput&) = delete;
  std::string name;
  std::thread feeder;
};
#else
struct PipeInput {
  explicit PipeInput(const std::string& bytes, const std::string& = {}) {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    EXPECT_EQ(::write(p[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(p[1]);
    fd = p[0];
    name = "/proc/self/fd/" + std::to_string(fd);
  }
  ~PipeInput() { ::close(fd); }
  PipeInput(const PipeInput&) = delete;
  PipeInput& operator=(const PipeInput&) = delete;
  std::string name;
  int fd;
};
#endif

}  // namespace tavo::testing
