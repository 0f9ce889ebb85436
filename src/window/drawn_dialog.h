// The text prompt drawn by the library itself, for platforms without one of
// their own: a window of its own with the prompt, a one-line edit field and
// a button, drawn with the library's 8x16 font.
#pragma once

#include "platform/platform.h"

// Runs the dialog over the platform's window operations until the button or
// Enter ends it; the typed text (at most size - 1 bytes) then goes to `text`.
void drawn_dialog_run(nzp::Window parent, const char *title, char *text, int size, const char *caption);

// The open dialog's window, null when none (tests aim their input at it).
nzp::Window drawn_dialog_window();

// Its parts, in the dialog's client coordinates, and their colours (0xRRGGBB).
struct DialogBox { int x, y, w, h; };
constexpr DialogBox kDialogPrompt = {3, 15, 1024, 20};
constexpr DialogBox kDialogEdit = {5, 45, 280, 20};
constexpr DialogBox kDialogButton = {294, 45, 78, 20};
constexpr int kDialogWidth = 380, kDialogHeight = 85;
constexpr int kEditMargin = 2;   // pixels between the field's inner edge and its text
constexpr unsigned kDialogFace = 0xF0F0F0, kDialogPaper = 0xFFFFFF, kDialogInk = 0x000000,
                   kDialogFrame = 0x808080;
