// The thin platform layer. Its functions are named after the Win32 calls they
// stand for and keep their Win32 meanings and message numbers on every platform:
// on Windows this header is the real SDK; elsewhere the sdl2/ or none/ layer
// implements the same calls.
#pragma once

#if defined(_WIN32)
#  include <windows.h>
#else
#  include "platform/win32_types.h"
#endif
