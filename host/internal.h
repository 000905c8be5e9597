// What the host layer's own files share and nobody else calls: the resets a run
// needs and the bookkeeping of open files.
#pragma once

#include <cstddef>

#include "host/host.h"

namespace tavo::host {

void console_reset(int in_fd, int out_fd);
void heap_reset(std::size_t budget);
void heap_release_all();
void files_reset();
void files_close_all();

constexpr std::uint16_t kUnitHost = 0x0100;

}  // namespace tavo::host
