// Names on Windows: the file system matches them without regard to case itself, so a
// name is looked up as it is spelled and no directory is ever listed for it.
#include <string>

#include "host/internal.h"
#include "host/win32/win.h"

namespace tavo::host {

bool entry_exists(const std::string& path) {
  return ::GetFileAttributesW(sys_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string match_entry(const std::string&, const std::string& comp, int&) { return comp; }

void note_created(const std::string&) {}
void listings_begin() {}
void listings_end() {}
void set_listing_cap(std::size_t) {}

}  // namespace tavo::host
