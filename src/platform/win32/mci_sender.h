// Every media command of the Win32 layer goes through one call: WINMM's
// mciSendStringA unless replaced (tests record the commands this way).
#pragma once

#include "platform/platform.h"

typedef MCIERROR (WINAPI *MciSendFn)(LPCSTR command, LPSTR ret, UINT retlen, HWND callback);
// Returns the previous call; a null argument puts WINMM's back.
MciSendFn music_set_sender(MciSendFn send);
