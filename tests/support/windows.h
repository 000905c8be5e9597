// The Windows header as the Windows parts of the tests take it: without the rarely used
// parts, and without the min and max macros that would stand in std's way.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
