// The run's listing: one line per module that the update pass inserted, deleted,
// extracted or appended, under the column header, which returns every 60 lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objunit/modfile.h"

namespace tavo::driver {

// Written by the update pass before the walk and by listmodule every 60th line.
constexpr std::string_view kColumnHeader =
    "      nr  kind      name          source date       version   changes";
constexpr std::uint16_t kHeaderEvery = 60;

// The listing text of one module, its line ended, after an empty line, the column header
// and an empty line on every 60th; counts it in Driver.LineCount. The update pass writes
// it once the module's bytes are written.
std::string listmodule(std::uint16_t number, const objunit::ModuleHead& head,
                       std::string_view status);

}  // namespace tavo::driver
