// A work directory others may write: at each path a run touches, another user has
// planted an entry (a link to a victim, a dangling link, a hard link, a FIFO, a
// directory, a device), and the run goes as root or as an unprivileged user. Whatever
// the run does, the victim keeps its bytes and its time stamps, there is at most one
// report and no temporary file, an existing library changes only on success, and a run
// that succeeds makes exactly the library that its inputs, as planted, give.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver/entry.h"
#include "host/testhooks.h"
#include "tests/support/builder.h"
#include "tests/support/hostrun.h"
#include "tests/support/runner.h"
#include "tests/support/wholerun.h"

namespace tavo::testing {
namespace {

const ZkModule A = zk(1, "alpha").pages(1, 0, 4);
const ZkModule B = zk(2, "beta").pages(2, 8, 6);
const ZkModule C = zk(3, "gamma").pages(1, 0, 9);
const ZkModule D = zk(4, "delta").pages(1, 0, 5);  // only the victim holds it

constexpr uid_t kNobody = 65534;
constexpr const char* kShared = "s";  // sticky and writable by all, as /tmp
constexpr const char* kVictims = "v";

enum class Where { OldLib, Object, Params, NewLib, WorkData, WorkIndex, WorkDir, WorkLock };
enum class Plant { Link, Dangling, HardLink, Fifo, Directory, Device };
const char* kWhere[] = {"oldlib",   "object",    "params",  "newlib",
                        "workdata", "workindex", "workdir", "worklock"};
const char* kPlant[] = {"link", "dangling", "hardlink", "fifo", "directory", "device"};

std::string path_of(Where w) {
  const std::string s = std::string(kShared) + "/";
  switch (w) {
    case Where::OldLib: return s + "old.p22";
    case Where::Object: return s + "x.obj";
    case Where::Params: return s + "p.txt";
    case Where::NewLib: return s + "new.p22";
    case Where::WorkData: return s + "TAVOWRK.DAT";
    case Where::WorkIndex: return s + "TAVOWRK.INX";
    case Where::WorkDir: return s + "w";
    case Where::WorkLock: return s + "TAVOWRK.LCK";
  }
  return {};
}

bool is_input(Where w) { return w == Where::OldLib || w == Where::Object || w == Where::Params; }

// What the victim holds: what a run could take from the path it was linked from.
std::string victim_bytes(Where w) {
  if (w == Where::OldLib || w == Where::Object) return zk_file({D});
  if (w == Where::Params) return std::string(kShared) + "/x.obj";
  return "the victim's own bytes";
}

struct Expected {
  int code;
};

// The library a run that succeeds makes from the old library {A, B} and the object file
// {C}, all names distinct, so the object's modules are appended: a planted entry gives
// its input the victim's bytes (its own ones, for the parameter file), a device none.
std::string expected_library(Where w, Plant p) {
  const bool none = p == Plant::Device;
  std::vector<ZkModule> made = {A, B};
  std::vector<ZkModule> object = {C};
  if (w == Where::OldLib) made = none ? std::vector<ZkModule>{} : std::vector<ZkModule>{D};
  if (w == Where::Object) object = none ? std::vector<ZkModule>{} : std::vector<ZkModule>{D};
  if (w == Where::Params && none) object.clear();
  made.insert(made.end(), object.begin(), object.end());
  return zk_file(made);
}

bool protected_symlinks() {
  std::string v = read_file("/proc/sys/fs/protected_symlinks");
  return !v.empty() && v[0] != '0';
}

// The outcome each case must have. A file or a link at a work file's name is the run's
// to remove, but only a root run may remove another user's entry in a sticky directory;
// anything else there is the refused creation, reported when the work file is first
// used. A new library takes the place of a file or a link, never of anything else.
Expected expected(Where w, Plant p, bool root) {
  // Where the kernel protects links, root may not follow nobody's link in a sticky
  // directory: opening through it is refused, dangling or not.
  const bool link = p == Plant::Link || p == Plant::Dangling;
  const bool barred = link && root && protected_symlinks();
  switch (w) {
    case Where::OldLib:
    case Where::Params:  // both reported as "does not exist" / "not found"
      if (p == Plant::Dangling || p == Plant::Directory || barred) return {2};
      return {0};
    case Where::Object:
      if (p == Plant::Directory || barred) return {5};
      if (p == Plant::Dangling) return {2};
      return {0};
    case Where::NewLib:
      if (!root) return {5};
      return {p == Plant::Link || p == Plant::Dangling || p == Plant::HardLink ? 0 : 5};
    case Where::WorkData:
    case Where::WorkIndex:
    case Where::WorkLock:  // another's lock file held is refused too (dirlock_test)
      if (!root) return {103};
      return {p == Plant::Link || p == Plant::Dangling || p == Plant::HardLink ? 0 : 103};
    case Where::WorkDir:
      if (barred) return {103};
      if (p == Plant::Link || p == Plant::Directory) return {root ? 0 : 103};
      return {3};
  }
  return {-1};
}

struct Stamp {
  std::string bytes;
  struct stat st {};
};

Stamp stamp_of(const std::string& path) {
  Stamp s;
  ::lstat(path.c_str(), &s.st);
  if (S_ISREG(s.st.st_mode)) s.bytes = read_file(path);  // a FIFO would wait for a writer
  return s;
}

// A name linked to it may be taken away (its link count and change time then follow);
// nothing else of it may change.
bool same_stamp(const Stamp& a, const Stamp& b, bool linked = false) {
  const bool meta =
      linked || (a.st.st_nlink == b.st.st_nlink && a.st.st_ctim.tv_sec == b.st.st_ctim.tv_sec &&
                 a.st.st_ctim.tv_nsec == b.st.st_ctim.tv_nsec);
  return meta && a.bytes == b.bytes && a.st.st_mode == b.st.st_mode &&
         a.st.st_mtim.tv_sec == b.st.st_mtim.tv_sec && a.st.st_mtim.tv_nsec == b.st.st_mtim.tv_nsec;
}

// Runs tavo in a child process, as nobody when asked; a FIFO among the inputs is fed
// the victim's bytes from a thread of that child.
RunResult run_child(const std::vector<std::string>& args, bool as_nobody, const std::string& fifo,
                    const std::string& feed) {
  int out[2];
  if (::pipe(out) != 0) return {-1, "no pipe", ""};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    if (as_nobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(90);
    if (!fifo.empty()) {
      std::thread([fifo, feed] {
        sigset_t pipe_signal;  // a reader that closes early ends the write, not the child
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0 && ::write(fd, feed.data(), feed.size()) >= 0) ::close(fd);
      }).detach();
    }
    RunResult r = run_tavo(args);
    std::string msg =
        std::to_string(r.code) + " " + std::to_string(r.out.size()) + "\n" + r.out + r.err;
    for (std::size_t at = 0; at < msg.size();) {
      ssize_t k = ::write(out[1], msg.data() + at, msg.size() - at);
      if (k <= 0) break;
      at += static_cast<std::size_t>(k);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string msg = drain(out[0]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult r;
  r.code = -1;
  std::size_t nl = msg.find('\n');
  if (nl == std::string::npos) {
    r.out = "child ended early, status " + std::to_string(status);
    return r;
  }
  std::size_t space = msg.find(' ');
  std::size_t outlen = std::stoul(msg.substr(space + 1, nl - space - 1));
  r.code = std::stoi(msg.substr(0, space));
  r.out = msg.substr(nl + 1, outlen);
  r.err = msg.substr(nl + 1 + outlen);
  return r;
}

class Hostile : public ::testing::TestWithParam<std::tuple<int, int, bool>> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "not root: another user's entries cannot be planted, nor can the run "
                      "switch users";
    ::chmod(dir.path.c_str(), 0755);
    ::mkdir(kShared, 0777);
    ::chmod(kShared, 01777);
    ::mkdir(kVictims, 0755);
  }
  TempDir dir;
};

TEST_P(Hostile, APlantedEntryCostsNothingOutsideTheRun) {
  const Where w = static_cast<Where>(std::get<0>(GetParam()));
  const Plant p = static_cast<Plant>(std::get<1>(GetParam()));
  const bool root = std::get<2>(GetParam());
  const uid_t runner = root ? 0 : kNobody;
  const uid_t other = root ? kNobody : 0;
  const std::string victim = dir.path + "/" + kVictims + "/victim";
  write_file(victim, victim_bytes(w));
  ::chmod(victim.c_str(), 0644);

  // The run's own files, owned by whoever runs it.
  const std::string sh = std::string(kShared) + "/";
  const std::vector<std::pair<std::string, std::string>> own = {
      {sh + "old.p22", zk_file({A, B})},
      {sh + "x.obj", zk_file({C})},
      {sh + "p.txt", sh + "x.obj"},
      {sh + "new.p22", "precious: an earlier library"}};
  for (const auto& [name, bytes] : own) {
    write_file(name, bytes);
    ::chown(name.c_str(), runner, runner);
  }

  const std::string at = path_of(w);
  ::unlink(at.c_str());
  int made = 0;
  switch (p) {
    case Plant::Link:
      made = ::symlink(w == Where::WorkDir ? (dir.path + "/" + kVictims).c_str() : victim.c_str(),
                       at.c_str());
      break;
    case Plant::Dangling: made = ::symlink((dir.path + "/nothing").c_str(), at.c_str()); break;
    case Plant::HardLink: made = ::link(victim.c_str(), at.c_str()); break;
    case Plant::Fifo: made = ::mkfifo(at.c_str(), 0666); break;
    case Plant::Directory: made = ::mkdir(at.c_str(), 0755); break;
    case Plant::Device:
      made = ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3));
      if (made == 0) {
        int fd = ::open(at.c_str(), O_RDONLY);
        if (fd < 0) GTEST_SKIP() << "devices cannot be opened on this file system (nodev)";
        ::close(fd);
      }
      break;
  }
  if (made != 0) GTEST_SKIP() << "the system refuses to plant a " << kPlant[static_cast<int>(p)];
  if (p != Plant::HardLink) ::lchown(at.c_str(), other, other);  // a hard link is the victim's
  if (p == Plant::Fifo || p == Plant::Device) ::chmod(at.c_str(), 0666);

  const Stamp before = stamp_of(victim);
  const Stamp target = stamp_of(sh + "new.p22");
  const std::string work = w == Where::WorkDir ? sh + "w/" : sh;
  const std::vector<std::string> args = {"/insert", "=" + sh + "new-" + work,
                                         "lib-" + sh + "old.p22", "paramin-" + sh + "p.txt"};
  const bool fed = p == Plant::Fifo && is_input(w);
  RunResult r = run_child(args, !root, fed ? at : "", victim_bytes(w));

  const Expected want = expected(w, p, root);
  EXPECT_EQ(r.code, want.code) << r.out;
  EXPECT_EQ(reports(r.out), r.code > 1 ? 1 : 0) << r.out;
  if (r.code > 1) {  // and the system's reason, once
    EXPECT_EQ(r.err.find("tavo: "), 0u) << r.err;
    const std::string tail = "(code " + std::to_string(r.code) + ")\n";
    EXPECT_TRUE(r.err.size() > tail.size() && r.err.ends_with(tail)) << r.err;
    EXPECT_EQ(r.err.find("(code "), r.err.rfind("(code ")) << r.err;
  }
  EXPECT_TRUE(same_stamp(stamp_of(victim), before, p == Plant::HardLink)) << "the victim changed";
  EXPECT_EQ(list_dir(kVictims), std::vector<std::string>{"victim"});
  EXPECT_FALSE(file_exists(dir.path + "/nothing")) << "made through a dangling link";
  if (r.code > 1 && w != Where::NewLib) {
    EXPECT_TRUE(same_stamp(stamp_of(sh + "new.p22"), target)) << "the library changed";
  }
  for (const std::string& f : list_dir(kShared)) EXPECT_FALSE(is_temporary(f)) << f;
  if (r.code == 0) {
    for (const std::string& f : list_dir(kShared)) EXPECT_FALSE(is_work_file(f)) << f;
    EXPECT_EQ(read_file(sh + "new.p22"), expected_library(w, p)) << "the library made";
  }
}

// Started with 0-2 closed, the run's own files would take those numbers, and a listing
// longer than the console's buffer would go into the work file that has 1; the streams
// are the null device instead. The work file is kept (its removal fails) to be looked at.
TEST(Streams, ClosedStandardStreamsLeaveTheRunsFilesAlone) {
  TempDir dir;
  std::vector<ZkModule> many, kept;
  std::vector<std::string> args = {"/delete", "=new", "lib-many.lib"};
  for (int i = 0; i < 3000; ++i) {
    many.push_back(zk(6, "m" + std::to_string(i)).pages(1, 0, 20));
    if (i % 3 != 0)
      args.push_back("m" + std::to_string(i));
    else
      kept.push_back(many.back());
  }
  write_file("many.lib", zk_file(many));
  pid_t pid = ::fork();
  if (pid == 0) {
    for (int fd = 0; fd <= 2; ++fd) ::close(fd);
    host::inject_sys({host::Sys::Remove, "TAVOWRK.DAT", 1, host::kGeneralFailure, true});
    ::_exit(driver::tavo_run(args, {}, host::kStandardInput, host::kStandardOutput, SIZE_MAX,
                             host::kStandardError));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_file("new.P22"), zk_file(kept));
  EXPECT_EQ(read_file("TAVOWRK.DAT").find("DATA      m"), std::string::npos);
}

constexpr uid_t kThird = 65533;  // neither the run's user nor the planter

// Becomes user uid (root stays root) in a child; false when the system refuses.
bool become(uid_t uid) {
  return uid == 0 || (::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0);
}

// A run of tavo as uid in a child of its own, with the system call faults given; it is
// waited for by the caller.
pid_t start_run(const std::vector<std::string>& args, uid_t uid,
                const std::vector<host::SysFault>& faults) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (!become(uid)) ::_exit(90);
  for (const host::SysFault& f : faults) host::inject_sys(f);
  ::_exit(run_tavo(args).code);
}

int exit_code(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether user uid can open path for reading.
bool opens_as(uid_t uid, const std::string& path) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!become(uid)) ::_exit(90);
    ::_exit(::open(path.c_str(), O_RDONLY | O_NONBLOCK) >= 0 ? 1 : 0);
  }
  return exit_code(pid) != 0;
}

std::string temporary_in(const std::string& dir) {
  for (const std::string& f : list_dir(dir))
    if (is_temporary(f)) return dir + "/" + f;
  return {};
}

// A run held at its rename, as root or as nobody, with an unnamed temporary or (where the
// file system has none) a named one: its temporary has the mode of the 0600 library it
// replaces, so another user cannot open it; a run beside it leaves it alone while it
// lives; killed there, it leaves the library as it was, and the next run beside it
// removes what it left.
class DeadTemporary : public ::testing::TestWithParam<std::tuple<bool, bool>> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: the runs cannot switch users";
    ::chmod(dir.path.c_str(), 0755);
    ::mkdir(kShared, 0777);
    ::chmod(kShared, 01777);
  }
  TempDir dir;
};

TEST_P(DeadTemporary, NobodyElseOpensItAndTheNextRunRemovesIt) {
  const auto [root, unnamed] = GetParam();
  const uid_t runner = root ? 0 : kNobody;
  const std::string sh = std::string(kShared) + "/";
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {sh + "old.p22", zk_file({A, B})}, {sh + "new.p22", "precious"}}) {
    write_file(name, bytes);
    ::chown(name.c_str(), runner, runner);
  }
  ::chmod((sh + "new.p22").c_str(), 0600);
  ::mkdir((sh + "w").c_str(), 0777);
  ::chmod((sh + "w").c_str(), 01777);
  std::vector<host::SysFault> faults = {{host::Sys::Rename, ".tavo-", 1, 0, false, 20000}};
  if (!unnamed) faults.push_back({host::Sys::Unnamed, "", 1, host::kInvalidFunction, true});
  const pid_t held = start_run(
      {"/delete", "=" + sh + "new-" + sh, "lib-" + sh + "old.p22", "alpha"}, runner, faults);
  std::string temp;
  for (int i = 0; i < 10000 && temp.empty(); ++i, ::usleep(1000)) temp = temporary_in(kShared);
  ASSERT_FALSE(temp.empty()) << "the run never reached its rename";
  struct stat st {};
  EXPECT_EQ(::stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(opens_as(kThird, temp)) << "another user read the new library";

  const std::vector<std::string> beside = {"/delete", "=" + sh + "other-" + sh + "w",
                                           "lib-" + sh + "old.p22", "beta"};
  EXPECT_EQ(exit_code(start_run(beside, runner, {})), 0);
  EXPECT_TRUE(file_exists(temp)) << "a live run's temporary was removed";

  ::kill(held, SIGKILL);
  EXPECT_EQ(exit_code(held), -1);
  EXPECT_EQ(read_file(sh + "new.p22"), "precious");
  EXPECT_EQ(exit_code(start_run(beside, runner, {})), 0);
  EXPECT_EQ(temporary_in(kShared), "") << "a dead run's temporary stayed";
  EXPECT_EQ(read_file(sh + "other.P22"), zk_file({A}));
}

INSTANTIATE_TEST_SUITE_P(Runs, DeadTemporary,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                           return std::string(std::get<0>(info.param) ? "root" : "nobody") +
                                  (std::get<1>(info.param) ? "_unnamed" : "_named");
                         });

std::string case_name(const ::testing::TestParamInfo<std::tuple<int, int, bool>>& info) {
  return std::string(kWhere[std::get<0>(info.param)]) + "_" + kPlant[std::get<1>(info.param)] +
         (std::get<2>(info.param) ? "_root" : "_nobody");
}

INSTANTIATE_TEST_SUITE_P(Table, Hostile,
                         ::testing::Combine(::testing::Range(0, 8), ::testing::Range(0, 6),
                                            ::testing::Bool()),
                         case_name);

}  // namespace
}  // namespace tavo::testing
