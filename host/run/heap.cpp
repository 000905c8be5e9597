// The program heap: every block the program keeps (copy buffer, page pool, record
// buffer, parameter nodes) comes from one budget, so tests can make memory run out.
// Blocks still held when a run ends are released, as DOS did at process end.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "host/internal.h"
#include "host/testhooks.h"

namespace tavo::host {

namespace {

struct HeapState {
  std::size_t budget = SIZE_MAX;
  std::size_t in_use = 0;
  std::unordered_map<void*, std::size_t> blocks;
};
HeapState Heap;

}  // namespace

void heap_reset(std::size_t budget) {
  heap_release_all();
  Heap.budget = budget;
}

void heap_release_all() {
  for (auto& [p, n] : Heap.blocks) std::free(p);
  Heap.blocks.clear();
  Heap.in_use = 0;
}

void set_heap_budget(std::size_t bytes) { Heap.budget = bytes; }

std::size_t maxavail() { return Heap.budget > Heap.in_use ? Heap.budget - Heap.in_use : 0; }

void* getmem(std::size_t n) {
  if (n > maxavail()) return nullptr;
  void* p = std::calloc(1, n == 0 ? 1 : n);
  if (p == nullptr) return nullptr;
  Heap.blocks.emplace(p, n);
  Heap.in_use += n;
  return p;
}

void freemem(void* p) {
  auto it = Heap.blocks.find(p);
  if (it == Heap.blocks.end()) return;
  Heap.in_use -= it->second;
  Heap.blocks.erase(it);
  std::free(p);
}

}  // namespace tavo::host
