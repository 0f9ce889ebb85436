// The Win32 calls the window tests look through. On Windows they are the real
// API; elsewhere each one is answered by the platform table, so the same
// checks run against the SDL2 module.
#pragma once

#include "platform/platform.h"

#if !defined(_WIN32)

#include <cstdint>

typedef int BOOL;
typedef unsigned UINT;
typedef unsigned short WORD;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef void *HGDIOBJ;
typedef void *HBRUSH;
struct RECT { long left, top, right, bottom; };
struct POINT { long x, y; };

#define TRUE 1
#define FALSE 0
#define WINAPI
#define CALLBACK
#define MAKELPARAM(lo, hi) \
    (static_cast<LPARAM>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(lo)) | \
                         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16)))
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int code);
BOOL GetWindowRect(HWND hwnd, RECT *r);
BOOL GetClientRect(HWND hwnd, RECT *r);
BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint);
BOOL ClientToScreen(HWND hwnd, POINT *p);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
int GetWindowTextA(HWND hwnd, char *buffer, int size);
int GetSystemMetrics(int which);
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
COLORREF GetPixel(HDC dc, int x, int y);
HGDIOBJ GetStockObject(int which);
int FillRect(HDC dc, const RECT *r, HBRUSH brush);
// Gives the window the keyboard.
HWND SetFocus(HWND hwnd);

#endif
