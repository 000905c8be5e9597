// Child processes for tests of the real program: fork, exec, collect output and status.
#include "tests/support/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace tavo::testing {

namespace {

// The pointers borrow the characters of program and args, so both must outlive the vector; exec
// replaces the image without writing through them. Program becomes word 0, hence args holds just
// the words after it.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

int wait_code(int pid) {
  int status = 0;
  // A signal caught in the test process can interrupt the wait, which is then begun again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives -1, which no normal exit can give, since those are 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program on a terminal that has not ended a minute after the test is done with it is
// killed, with its process group, so that the test fails on its code instead of hanging.
int wait_code_bounded(int pid) {
  // 60000 rounds with a sleep of 1 ms after each make the minute; WNOHANG returns 0 while the
  // child still runs.
  for (int i = 0; i < 60000; ++i, ::usleep(1000)) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (ended < 0 && errno != EINTR) return -1;
  }
  ::kill(-pid, SIGKILL);
  // The kill reaches the whole group because the child's setsid made its pid the group's id. This
  // wait reaps the child; its status is dropped.
  wait_code(pid);
  return -1;
}

// Reads until end of file or an error other than EINTR, so on a non-blocking descriptor it stops
// at EAGAIN once nothing is buffered.
void read_all(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const ProcessOptions& options) {
  int out[2];
  if (::pipe(out) != 0) return {};
  std::vector<char*> argv = argv_of(program, args);
  // The child keeps the test's time zone, in which the old library was stamped.
  std::vector<std::string> given = env;
  const char* tz = std::getenv("TZ");
  // A TZ entry in env wins; the test's own is added just when there is none.
  if (tz != nullptr && std::none_of(given.begin(), given.end(),
                                    [](const std::string& e) { return e.rfind("TZ=", 0) == 0; }))
    given.push_back(std::string("TZ=") + tz);
  // Taken after the last push_back on given, which could move the strings and leave these pointers
  // dangling.
  std::vector<char*> envp;
  for (const auto& e : given) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Shut before the fork, so neither process holds a read end and the child's first write already
  // finds no reader.
  if (options.stdout_closed) ::close(out[0]);
  int pid = ::fork();
  if (pid == 0) {
    // Set between fork and exec: the limits survive exec but never touch the test process.
    if (options.file_size_limit >= 0) {
      rlimit lim{static_cast<rlim_t>(options.file_size_limit),
                 static_cast<rlim_t>(options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (options.address_space >= 0) {
      rlimit lim{static_cast<rlim_t>(options.address_space),
                 static_cast<rlim_t>(options.address_space)};
      ::setrlimit(RLIMIT_AS, &lim);
    }
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(out[1], 1);
    if (options.stderr_too) ::dup2(out[1], 2);
    if (!options.stdout_closed) ::close(out[0]);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ProcessResult r;
  if (!options.stdout_closed) {
    // Reading comes before waiting, since a child that fills the pipe blocks until someone reads.
    // End of file needs the parent's own write end closed, as done above.
    read_all(out[0], r.out);
    ::close(out[0]);
  }
  r.code = wait_code(pid);
  return r;
}

bool Terminal::wait_for(const std::string& text, int timeout_ms) {
  // The whole of seen is searched, so a text that arrived earlier matches at once, and one split
  // over two reads is still found. The timeout applies to each poll, not to the sum of them.
  while (seen.find(text) == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[1024];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

ProcessResult run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                              const std::function<void(Terminal&)>& interact) {
  Terminal t;
  t.master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0) return {};
  // Copied at once, because ptsname returns a buffer that a later call may overwrite.
  std::string slave = ::ptsname(t.master);
  std::vector<char*> argv = argv_of(program, args);
  t.pid = ::fork();
  if (t.pid == 0) {
    ::setsid();
    int s = ::open(slave.c_str(), O_RDWR);
    ::ioctl(s, TIOCSCTTY, 0);
    ::dup2(s, 0);
    ::dup2(s, 1);
    ::dup2(s, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  interact(t);
  ProcessResult r;
  r.code = wait_code_bounded(t.pid);
  // Whatever is still buffered on the master side.
  int flags = ::fcntl(t.master, F_GETFL);
  ::fcntl(t.master, F_SETFL, flags | O_NONBLOCK);
  // Appends to what wait_for already took, so out holds the session from its start.
  read_all(t.master, t.seen);
  r.out = t.seen;
  ::close(t.master);
  return r;
}

}  // namespace tavo::testing
