// The library update pass: walks the old library, writes the new one, appends.
#include "driver/driver.h"

namespace tavo::driver {

void update(std::string_view, std::string_view, std::uint16_t, keyed::RecordFile&,
            keyed::KeyIndex&) {}

}  // namespace tavo::driver
