// Music playback: one piece at a time, opened by path and device kind,
// played in the background; completion reaches the main window as MM_MCINOTIFY.
#pragma once

#include "common/abi.h"
#include "platform/platform.h"

NZ_API int NZ_CDECL iMidiPlay(const char *path, int kind);
NZ_API int NZ_CDECL iMidiStatus(void);
NZ_API int NZ_CDECL iMidiStop(void);
NZ_API int NZ_CDECL iMidiPause(void);
NZ_API int NZ_CDECL iMidiResume(void);
NZ_API int NZ_CDECL iMidiRestart(void);

// The window that receives the completion messages: the main window, or null.
nzp::Window music_callback_window();
