// Music playback: one piece at a time under the media alias "MUSIC", driven
// by command strings; completion reaches the main window as MM_MCINOTIFY.
#pragma once

#include "common/abi.h"
#include "platform/mci.h"

NZ_API int NZ_CDECL iMidiPlay(const char *path, int kind);
NZ_API int NZ_CDECL iMidiStatus(void);
NZ_API int NZ_CDECL iMidiStop(void);
NZ_API int NZ_CDECL iMidiPause(void);
NZ_API int NZ_CDECL iMidiResume(void);
NZ_API int NZ_CDECL iMidiRestart(void);

// The call every command goes through: the platform's mciSendStringA unless
// replaced (tests record the commands this way). Returns the previous one; a
// null argument puts the platform's call back.
typedef MCIERROR (WINAPI *MciSendFn)(LPCSTR command, LPSTR ret, UINT retlen, HWND callback);
MciSendFn music_set_sender(MciSendFn send);

// The window that receives the completion messages: the main window, or null.
HWND music_callback_window();
