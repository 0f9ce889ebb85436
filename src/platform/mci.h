// The media control interface: one call, mciSendStringA, taking command
// strings. On Windows it is WINMM's; on Linux the sdl2/ layer interprets the
// commands over SDL2_mixer and the none/ layer refuses every one.
#pragma once

#include "platform/platform.h"

#if defined(_WIN32)
#  include <mmsystem.h>
#else

typedef DWORD MCIERROR;

// Sends one command string. `ret` (may be null) receives the reply text, at
// most `retlen` bytes with the terminating zero; `callback` receives
// MM_MCINOTIFY for a command carrying "notify". 0 means success.
MCIERROR WINAPI mciSendStringA(LPCSTR command, LPSTR ret, UINT retlen, HWND callback);

// Error codes (Win32 numbers) our layers answer with.
#define MCIERR_BASE                    256
#define MCIERR_UNRECOGNIZED_KEYWORD    (MCIERR_BASE + 3)
#define MCIERR_UNRECOGNIZED_COMMAND    (MCIERR_BASE + 5)
#define MCIERR_HARDWARE                (MCIERR_BASE + 6)
#define MCIERR_INVALID_DEVICE_NAME     (MCIERR_BASE + 7)
#define MCIERR_DEVICE_OPEN             (MCIERR_BASE + 9)
#define MCIERR_CANNOT_LOAD_DRIVER      (MCIERR_BASE + 10)
#define MCIERR_MISSING_COMMAND_STRING  (MCIERR_BASE + 11)
#define MCIERR_PARAM_OVERFLOW          (MCIERR_BASE + 12)
#define MCIERR_BAD_INTEGER             (MCIERR_BASE + 14)
#define MCIERR_MISSING_PARAMETER       (MCIERR_BASE + 17)
#define MCIERR_FILE_NOT_FOUND          (MCIERR_BASE + 19)
#define MCIERR_OUTOFRANGE              (MCIERR_BASE + 26)
#define MCIERR_DEVICE_TYPE_REQUIRED    (MCIERR_BASE + 31)
#define MCIERR_DUPLICATE_ALIAS         (MCIERR_BASE + 33)
#define MCIERR_MISSING_DEVICE_NAME     (MCIERR_BASE + 36)
#define MCIERR_NO_CLOSING_QUOTE        (MCIERR_BASE + 38)
#define MCIERR_INVALID_FILE            (MCIERR_BASE + 40)
#endif
