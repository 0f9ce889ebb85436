// The process-wide window state, shared by the window, presentation, dialog
// and music code. Belongs to the thread that created the main window.
#pragma once

#include "nzanth.h"
#include "platform/platform.h"

struct WindowState {
    nzp::Window main;       // the one window of iWinCreate, null when none
    void *dc;               // the cached device context of iWinGetDC
    iwin_handler handler;   // the host's message handler, sees every message first
    int exit;               // 1 once a close request arrived
    int show;               // whether iWinCreate shows the window
    int keys[256];          // 1 while the virtual key is down
    int mouse_x, mouse_y;
    int buttons;            // bit 0 left, bit 1 right
};

WindowState &nz_window_state();

// Makes the client area of `w` exactly width by height, its top-left corner
// staying; the platform's move result.
int nz_size_client(nzp::Window w, int width, int height);
