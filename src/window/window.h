// The application window, polled input and presentation: the entry routines.
#pragma once

#include "common/abi.h"

NZ_API int NZ_CDECL iWinCreate(int width, int height, const char *title, int flags);
NZ_API int NZ_CDECL iWinClose(void);
NZ_API int NZ_CDECL iWinSizeClient(int width, int height);
NZ_API int NZ_CDECL iWinMessage(void);
NZ_API int NZ_CDECL iWinKey(int vk);
NZ_API void NZ_CDECL iWinMouse(int *x, int *y, int *buttons);
NZ_API int NZ_CDECL iWinKeyClear(void);
NZ_API void NZ_CDECL iWinMouseClear(void);
NZ_API void *NZ_CDECL iWinHandle(void);
NZ_API int NZ_CDECL iWinShow(int show);
NZ_API int NZ_CDECL iWinDesktopBpp(void);
NZ_API int NZ_CDECL iWinExitMsg(void);
NZ_API int NZ_CDECL iWinCaption(const char *text);
NZ_API void NZ_CDECL iWinSetHandle(iwin_handler handler);
NZ_API int NZ_CDECL iWinCenterPos(void *hwnd);

// Draws `bmp`'s pixel buffer scaled into a device context. 8-bit bitmaps take
// their colours from ishared_palette as it stands at the call: the cached
// 8-bit header is followed by a 256-entry colour table (blue, green, red)
// refreshed from it on every call.
NZ_API int NZ_CDECL idraw2dc(void *hdc, int dx, int dy, int dw, int dh,
        const IBITMAP *bmp, int sx, int sy, int sw, int sh);
NZ_API void *NZ_CDECL iWinGetDC(void);
NZ_API int NZ_CDECL iWinReleaseDC(void);
