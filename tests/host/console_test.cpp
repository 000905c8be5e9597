// The console: output waits in one buffer until a key wait or the stop, and the key
// reader reads only a terminal, without echo, and on a Ctrl-C during the wait puts the
// terminal back and stops the run with 250.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "host/testhooks.h"
#include "tests/support/hostrun.h"

namespace tavo::host {
namespace {

std::string fd_contents(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t n, at = 0; (n = ::pread(fd, buf, sizeof buf, at)) > 0; at += n)
    out.append(buf, static_cast<std::size_t>(n));
  return out;
}

struct KeyRun {
  int code = 0;
  std::string out;
};

int console_out = -1;

// One run with the given descriptor as standard input and a memory file as output.
KeyRun run_with_input(int in_fd, void (*body)()) {
  console_out = ::memfd_create("console-out", 0);
  RunConfig cfg;
  cfg.input = in_fd;
  cfg.output = console_out;
  begin_run(cfg);
  execute(body);
  KeyRun r;
  r.code = end_run();
  r.out = fd_contents(console_out);
  ::close(console_out);
  return r;
}

void write_then_wait() {
  con_write("prompt ");
  std::string before = fd_contents(console_out);
  int key = con_readbyte();
  std::string after = fd_contents(console_out);
  con_writeln("[" + before + "|" + after + "] " + std::to_string(key));
}

// Input that is no terminal is never read: a batch job's idle pipe must not hold the
// run, and what waits in a pipe or file is left there.
TEST(Console, InputThatIsNoTerminalIsNotReadAndOutputIsFlushedFirst) {
  int in = ::memfd_create("console-in", 0);
  ASSERT_EQ(::write(in, "k", 1), 1);
  ::lseek(in, 0, SEEK_SET);
  KeyRun r = run_with_input(in, write_then_wait);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "prompt [|prompt ] -1\n");
  char c = 0;
  EXPECT_EQ(::read(in, &c, 1), 1);
  ::close(in);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);  // the write end stays open: a wait would never end
  ASSERT_EQ(::write(pipe_fds[1], "k", 1), 1);
  r = run_with_input(pipe_fds[0], [] { con_write(std::to_string(con_readbyte())); });
  EXPECT_EQ(r.out, "-1");
  EXPECT_EQ(::read(pipe_fds[0], &c, 1), 1);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  r = run_with_input(-1, [] { con_write(std::to_string(con_readbyte())); });
  EXPECT_EQ(r.out, "-1");
}

TEST(Console, ABreakAlreadyPendingStopsWithoutWaiting) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);  // the write end stays open: a wait would never end
  KeyRun r = run_with_input(pipe_fds[0], [] {
    raise_break();
    con_readbyte();
    con_write("not reached");
  });
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  EXPECT_EQ(r.code, 250);
  EXPECT_EQ(r.out.rfind("^C\nRuntime error 250 at 0102:", 0), 0u) << r.out;
}

// A pseudo-terminal whose slave end the test keeps open, so that its mode can be
// looked at after the program is done with it.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  int master = -1;
  int slave = -1;
};

// Waits (bounded) until the terminal has left canonical mode: the key wait has begun.
bool key_wait_begun(int fd) {
  for (int i = 0; i < 500; ++i) {
    termios t{};
    if (::tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string drain_master(int master) {
  int flags = ::fcntl(master, F_GETFL);
  ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ::fcntl(master, F_SETFL, flags);
  return out;
}

void read_one_key() { con_write("key " + std::to_string(con_readbyte())); }

// Runs read_one_key in a child whose controlling terminal is the pty, as a shell runs
// a foreground job: what is typed on the master after the wait began reaches it, and
// Ctrl-C becomes SIGINT. Returns the child's exit code and output.
KeyRun key_wait_on_terminal(Pty& pty, const std::string& typed) {
  int result[2];
  if (::pipe(result) != 0) return {-1, "pipe"};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(result[0]);
    ::setsid();
    ::ioctl(pty.slave, TIOCSCTTY, 0);
    KeyRun r = run_with_input(pty.slave, read_one_key);
    std::string msg = std::to_string(r.code) + "\n" + r.out;
    ssize_t ignored = ::write(result[1], msg.data(), msg.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(result[1]);
  KeyRun r{-1, "the key wait did not begin"};
  if (key_wait_begun(pty.slave)) {
    ssize_t ignored = ::write(pty.master, typed.data(), typed.size());
    (void)ignored;
    std::string msg;
    char buf[256];
    for (ssize_t n; (n = ::read(result[0], buf, sizeof buf)) > 0;)
      msg.append(buf, static_cast<std::size_t>(n));
    std::size_t nl = msg.find('\n');
    if (nl != std::string::npos) r = {std::atoi(msg.c_str()), msg.substr(nl + 1)};
  } else {
    ::kill(pid, SIGKILL);
  }
  ::close(result[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return r;
}

constexpr tcflag_t kModeBits = ICANON | ECHO | ISIG;

TEST(Console, AKeyOnATerminalIsReadWithoutEchoAndTheModeIsRestored) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  KeyRun r = key_wait_on_terminal(pty, "k");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "key 107");
  EXPECT_EQ(drain_master(pty.master), "");  // no echo
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag & kModeBits, before.c_lflag & kModeBits);
}

TEST(Console, CtrlCDuringTheKeyWaitRestoresTheTerminalAndStopsWith250) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  KeyRun r = key_wait_on_terminal(pty, std::string(1, static_cast<char>(before.c_cc[VINTR])));
  EXPECT_EQ(r.code, 250);
  EXPECT_EQ(r.out.rfind("^C\nRuntime error 250 at 0102:", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("key"), std::string::npos);
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag & kModeBits, before.c_lflag & kModeBits);
}

}  // namespace
}  // namespace tavo::host
