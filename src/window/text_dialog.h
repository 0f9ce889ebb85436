// The modal one-line text-input dialog.
#pragma once

#include "common/abi.h"

// Shows the dialog and runs its own message loop until the button or Enter
// ends it; returns the library's text buffer, reused by the next call.
NZ_API char *NZ_CDECL iWinTextDialog(void *parent, const char *title, const char *prompt,
        const char *button);
