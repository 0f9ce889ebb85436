// Win32 types, constants and calls as our own non-Windows layers provide them
// (sdl2/ on Linux, none/ where there is no display). Numbers are Win32's, so a
// host's message handler is portable. Only what the library uses is declared.
#pragma once

#include <cstdint>

typedef int BOOL;
typedef unsigned int UINT;
typedef std::uint32_t DWORD;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef const char *LPCSTR;
typedef char *LPSTR;

struct nz_window;
struct nz_dc;
typedef nz_window *HWND;
typedef nz_dc *HDC;

#ifndef TRUE
#  define TRUE 1
#  define FALSE 0
#endif

// Messages used by the library (Win32 numbers).
#define WM_NULL        0x0000
#define WM_CREATE      0x0001
#define WM_DESTROY     0x0002
#define WM_CLOSE       0x0010
#define WM_QUIT        0x0012
#define WM_KEYDOWN     0x0100
#define WM_KEYUP       0x0101
#define WM_CHAR        0x0102
#define WM_SYSKEYDOWN  0x0104
#define WM_SYSKEYUP    0x0105
#define MM_MCINOTIFY   0x03B9

#define MCI_NOTIFY_SUCCESSFUL 0x0001
#define MCI_NOTIFY_SUPERSEDED 0x0002
#define MCI_NOTIFY_ABORTED    0x0004
#define MCI_NOTIFY_FAILURE    0x0008

// Posts a message to a window's queue; safe from any thread.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
