// The Win32 layer's parts, gathered into its table by win32_platform.cpp.
#pragma once

#include "platform/platform.h"

void win32_prompt(nzp::Window parent, const char *title, char *text, int size, const char *caption);

int win32_audio_open(const char *path, int kind);
int win32_audio_play(int from_start, nzp::Window notify);
int win32_audio_pause(void);
int win32_audio_close(void);
void win32_audio_status(char *reply, int size);
