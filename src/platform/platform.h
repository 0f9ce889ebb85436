// The platform under the window, dialog and music code: the dozen operations
// the library needs, as one table of functions. win32/ is the real API, sdl2/
// a module loaded on first use, none/ refuses everything. Messages keep their
// Win32 numbers everywhere; the rules of the routines stay above this table.
#pragma once

#include "platform/messages.h"

#include <cstdint>

namespace nzp {

typedef void *Window;   // an HWND on Windows

struct Rect { int left, top, right, bottom; };

// Sees every message of a window; returns its result and sets *pass to ask
// for the platform's default processing of the message.
typedef std::intptr_t (*Proc)(Window w, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam, int *pass);

// A bitmap as the platform reads it: rows top-down `pitch` bytes apart;
// `palette` (256 entries of red, green, blue, unused) for depth 8 only.
struct Picture {
    const void *pixels;
    int w, h, pitch, bpp;
    const unsigned char (*palette)[4];
};

// kPaint paints the window now; kActivate gives it the keyboard; kIsVisible only asks.
enum Show { kHide = 0, kShow = 1, kShowActive = 2, kPaint = 3, kActivate = 4, kIsVisible = 5 };
enum ScreenValue { kFullWidth = 0, kFullHeight = 1, kBitsPerPixel = 2 };
enum Pumped { kNothing = 0, kDelivered = 1, kQuit = 2 };
// Window flags beyond iWinCreate's bits 0 (class DC) and 1 (sizable).
const int kDialogFrame = 0x100;

struct Ops {
    // The window: created hidden with its outer size; WM_CREATE reaches the
    // procedure before open returns.
    Window (*open)(int width, int height, const char *title, int flags, Proc proc, Window owner);
    int (*destroy)(Window w);
    int (*move)(Window w, int x, int y, int width, int height);           // the outer rectangle
    int (*rects)(Window w, Rect *outer, Rect *client);
    int (*show)(Window w, int how);                                      // a Show; the previous visibility
    int (*caption)(Window w, const char *text);
    int (*screen)(int which);                                            // a ScreenValue
    int (*enable)(Window w, int enable);                                 // -1 asks; the previous disabled state

    // Messages: pump waits up to wait_ms (-1: until one comes) and delivers
    // at most one; post may be called from any thread (a null window posts the quit).
    int (*pump)(int wait_ms);
    std::intptr_t (*send)(Window w, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam);
    int (*post)(Window w, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam);

    // Presentation: a device context of a window (null: the screen), a
    // picture's rectangle scaled into it (Win32's arguments and result), and
    // the colour of one of its pixels as 0x00BBGGRR (CLR_INVALID outside).
    void *(*get_dc)(Window w);
    int (*release_dc)(Window w, void *dc);
    int (*draw)(void *dc, int dx, int dy, int dw, int dh, const Picture *pic, int sx, int sy, int sw, int sh);
    COLORREF (*read_pixel)(void *dc, int x, int y);

    // The system's own modal text prompt, or null where the window code
    // draws its own. Writes the typed text into `text` (at most size - 1
    // bytes) when it ends normally.
    void (*prompt)(Window parent, const char *title, char *text, int size, const char *caption);

    // Audio, one piece at a time: open closes whatever was open first;
    // play(from_start) posts MM_MCINOTIFY to `notify` when that play ends;
    // status writes the mode word ("playing", "stopped", ...) into reply.
    int (*audio_open)(const char *path, int kind);
    int (*audio_play)(int from_start, Window notify);
    int (*audio_pause)(void);
    int (*audio_close)(void);
    void (*audio_status)(char *reply, int size);
};

// The table of this build, loaded on first use.
const Ops &ops();

} // namespace nzp
