// Copies one file to a new one by one of the kernel's methods in rounds of a chosen size,
// with an optional gap in the source's middle (a deleted module: the rest of the source
// and the target then sit at different offsets within a page); and touches memory, so a
// copy can be timed after memory was freed. How the copier's method was chosen.
//
//   copyprobe splice|cfr|rw ROUND SRC DST [GAP]   copy SRC to a new DST, leaving out GAP
//                                                 bytes in the middle; ROUND bytes a call
//                                                 (splice: through a pipe of that size)
//   copyprobe prime MIB                           touch MIB MiB of anonymous memory, free it
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: copyprobe splice|cfr|rw ROUND SRC DST [GAP]\n"
               "       copyprobe prime MIB\n");
  return 2;
}

int prime(std::size_t mib) {
  std::size_t n = mib << 20;
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return 1;
  std::memset(p, 1, n);
  return ::munmap(p, n) == 0 ? 0 : 1;
}

// One stretch [from, from + n) of src to [to, to + n) of dst.
bool stretch(const std::string& how, std::size_t round, int src, int dst, off_t from, off_t to,
             off_t n, int pipe_rd, int pipe_wr, std::vector<unsigned char>& buf) {
  while (n > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<off_t>(n, static_cast<off_t>(round)));
    ssize_t k = 0;
    if (how == "cfr") {
      k = ::copy_file_range(src, &from, dst, &to, want, 0);
    } else if (how == "splice") {
      k = ::splice(src, &from, pipe_wr, nullptr, want, 0);
      for (ssize_t out = 0; k > 0 && out < k;) {
        ssize_t w = ::splice(pipe_rd, nullptr, dst, &to, static_cast<std::size_t>(k - out), 0);
        if (w <= 0) return false;
        out += w;
      }
    } else {
      k = ::pread(src, buf.data(), want, from);
      if (k > 0 && ::pwrite(dst, buf.data(), static_cast<std::size_t>(k), to) != k) return false;
      from += k;
      to += k;
    }
    if (k <= 0) return false;
    n -= k;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "prime") return prime(std::strtoull(argv[2], nullptr, 10));
  if (argc != 5 && argc != 6) return usage();
  std::string how = argv[1];
  std::size_t round = std::strtoull(argv[2], nullptr, 10);
  off_t gap = argc == 6 ? std::strtoll(argv[5], nullptr, 10) : 0;
  if ((how != "splice" && how != "cfr" && how != "rw") || round == 0) return usage();
  int src = ::open(argv[3], O_RDONLY);
  int dst = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct stat st {};
  if (src < 0 || dst < 0 || ::fstat(src, &st) != 0) return 1;
  int fds[2] = {-1, -1};
  if (how == "splice" && (::pipe(fds) != 0 || ::fcntl(fds[1], F_SETPIPE_SZ, round) < 0)) return 1;
  std::vector<unsigned char> buf(how == "rw" ? round : 0);
  off_t half = std::max<off_t>(0, st.st_size / 2 - gap / 2) & ~off_t{4095};
  off_t rest = half + gap;
  bool ok = stretch(how, round, src, dst, 0, 0, half, fds[0], fds[1], buf) &&
            stretch(how, round, src, dst, rest, half, st.st_size - rest, fds[0], fds[1], buf);
  return ok && ::close(dst) == 0 ? 0 : 1;
}
