// Memory kept from a program's start: given back at the first refusal, so that the
// std::bad_alloc thrown for it and the report of it find room even where the run time's
// own emergency store could not be had (a tiny address-space limit); and the fixed report
// of memory refused where no run can report it.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "host/system.h"

namespace tavo::host {

namespace {

// Below malloc's threshold for a mapping of its own, so that freed it stays in the heap.
constexpr std::size_t kReserve = 64 * 1024;

std::atomic<void*> Reserve{nullptr};

// Any thread may be the first refused; the refusal is thrown all the same.
void give_back() {
  std::free(Reserve.exchange(nullptr));
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

bool keep_reserve() {
  void* r = std::malloc(kReserve);
  if (r == nullptr) return false;
  Reserve.store(r);
  std::set_new_handler(give_back);
  return true;
}

int report_no_memory(const char* program) {
  console_attach(kStandardInput, kStandardOutput, kStandardError);
  const SitePlace at = place_of(Site::StartMemory);
  char line[96];
  int n = std::snprintf(line, sizeof line, "Runtime error %u at %04X:%04X.\n", kHeapOverflow,
                        at.seg, at.ofs);
  if (n > 0) console_put(line, static_cast<std::size_t>(n));
  n = std::snprintf(line, sizeof line, "%s: not enough memory to start (code %u)\n", program,
                    kHeapOverflow);
  if (n > 0) console_err(std::string_view(line, static_cast<std::size_t>(n)));
  return kHeapOverflow;
}

}  // namespace tavo::host
