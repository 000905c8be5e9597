// A temporary's name and its making beside the file it is to replace, whatever the system
// (which makes it, in host/posix/temps.cpp or host/win32/temps.cpp).
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "host/system.h"

namespace tavo::host {

std::string temp_name(const std::string& dir) {
  static std::mt19937_64 gen(
      std::random_device{}() ^ process_id() << 32 ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  char tag[32];
  std::snprintf(tag, sizeof tag, ".tavo-%012llx.tmp",
                static_cast<unsigned long long>(gen() & 0xFFFFFFFFFFFFull));
  return dir + tag;
}

Result create_unique(File& f, std::string_view near) {
  if (is_open(f)) close_quietly(f);
  std::string path;
  Result unlisted = resolve(near, Op::Create, path);
  std::string dir = host_dir(path);
  f.name = temp_name(dir);
  Injected inj = check_fault(Op::Create, f.name);
  if (inj.code != 0) return done_with(inj.code);
  if (unlisted != 0) return done_with(unlisted);
  return done_with(make_temp(f, dir));
}

}  // namespace tavo::host
