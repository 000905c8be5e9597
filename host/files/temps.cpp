// A temporary's name, its making beside the file it is to replace and its taking that
// file's place, whatever the system (whose calls are in host/posix/temps.cpp or
// host/win32/temps.cpp).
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
  // The process in the name lets a later run tell a dead run's temporary from a live one.
  char tag[64];
  std::snprintf(tag, sizeof tag, "%llu-%012llx", static_cast<unsigned long long>(process_id()),
                static_cast<unsigned long long>(gen() & 0xFFFFFFFFFFFFull));
  return dir + std::string(kTempPrefix) + tag + std::string(kTempSuffix);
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

Result replace(std::string_view from, std::string_view to) {
  std::string src, dst;
  if (Result rc = resolve_rename(from, to, src, dst)) return done_with(rc);
  drain_all();
  // Only a file that takes an existing one's place is synced: a crash must not cost the
  // earlier library. A new name has nothing to lose, and the sync would cost more than
  // the whole copy.
  Standing was = standing_at(dst);
  if (was.refusal != 0) return done_with(was.refusal);
  if (was.exists) {
    if (Result rc = sync_file(src)) return done_with(rc);
  }
  take_mode(src, was);  // while nobody else can open it
  if (Result rc = move_onto(src, dst)) return done_with(rc);
  untrack_temp(src);
  if (was.exists) sync_moved(dst);
  return done_with(0);
}

}  // namespace tavo::host
