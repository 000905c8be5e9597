// For a Windows build: standard output and error write "\n" as it is, as on Linux, so
// that listings match and build's "-" gives the file's bytes. Included before each source.
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

[[maybe_unused]] static const int zkobj_binary_streams =
    (_setmode(1, _O_BINARY), _setmode(2, _O_BINARY), 0);
#endif
