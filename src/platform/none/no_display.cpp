// The platform of a system without display: every window and drawing call
// fails the way Win32 fails it when there is nothing to draw on.
#include "platform/platform.h"

HMODULE WINAPI GetModuleHandleA(LPCSTR) { return nullptr; }
// A zero atom is how Win32 reports a failed registration.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA *) { return 0; }
BOOL WINAPI UnregisterClassA(LPCSTR, HINSTANCE) { return FALSE; }
HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }
HGDIOBJ WINAPI GetStockObject(int) { return nullptr; }
DWORD WINAPI GetSysColor(int) { return 0; }
// Win32 thread ids are nonzero, so this must not be 0. Every thread gets the same id here.
DWORD WINAPI GetCurrentThreadId(void) { return 1; }

// No window procedure ever runs from here: the call fails before WM_NCCREATE or WM_CREATE would be
// sent.
HWND WINAPI CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID)
{
    return nullptr;
}
BOOL WINAPI DestroyWindow(HWND) { return FALSE; }
BOOL WINAPI IsWindow(HWND) { return FALSE; }
BOOL WINAPI IsWindowVisible(HWND) { return FALSE; }
BOOL WINAPI ShowWindow(HWND, int) { return FALSE; }
BOOL WINAPI UpdateWindow(HWND) { return FALSE; }
BOOL WINAPI MoveWindow(HWND, int, int, int, int, BOOL) { return FALSE; }
// The rectangle is left unwritten, as it is in GetClientRect, so a caller must set it beforehand
// or test the result.
BOOL WINAPI GetWindowRect(HWND, LPRECT) { return FALSE; }
BOOL WINAPI GetClientRect(HWND, LPRECT) { return FALSE; }
BOOL WINAPI ClientToScreen(HWND, POINT *) { return FALSE; }
BOOL WINAPI ScreenToClient(HWND, POINT *) { return FALSE; }
int WINAPI GetSystemMetrics(int) { return 0; }
BOOL WINAPI SetWindowTextA(HWND, LPCSTR) { return FALSE; }
// An empty string is stored even though the call fails, so a caller that ignores the result still
// finds a terminated buffer. Nothing is written when the buffer is null or the size is not
// positive.
int WINAPI GetWindowTextA(HWND, LPSTR buffer, int size)
{
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
}
int WINAPI GetWindowTextLengthA(HWND) { return 0; }
HWND WINAPI GetParent(HWND) { return nullptr; }
HWND WINAPI GetDlgItem(HWND, int) { return nullptr; }
int WINAPI GetDlgCtrlID(HWND) { return 0; }
LRESULT WINAPI SendDlgItemMessageA(HWND, int, UINT, WPARAM, LPARAM) { return 0; }
// Same rule as GetWindowTextA: the buffer ends up empty but terminated.
UINT WINAPI GetDlgItemTextA(HWND, int, LPSTR buffer, int size)
{
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
}
BOOL WINAPI SetDlgItemTextA(HWND, int, LPCSTR) { return FALSE; }
BOOL WINAPI EnableWindow(HWND, BOOL) { return FALSE; }
BOOL WINAPI IsWindowEnabled(HWND) { return FALSE; }
HWND WINAPI SetFocus(HWND) { return nullptr; }
HWND WINAPI GetFocus(void) { return nullptr; }
HWND WINAPI SetCapture(HWND) { return nullptr; }
BOOL WINAPI ReleaseCapture(void) { return FALSE; }
HWND WINAPI GetCapture(void) { return nullptr; }
// Zero can also be a stored value in Win32, so the result alone does not tell failure from an
// empty slot.
LONG_PTR WINAPI GetWindowLongPtrA(HWND, int) { return 0; }
LONG_PTR WINAPI SetWindowLongPtrA(HWND, int, LONG_PTR) { return 0; }
// Zero reads as a key that is up and not toggled.
short WINAPI GetKeyState(int) { return 0; }

LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }
// The procedure passed in is not called.
LRESULT WINAPI CallWindowProcA(WNDPROC, HWND, UINT, WPARAM, LPARAM) { return 0; }
// FALSE means an empty queue, so a polling loop simply carries on; the message structure stays
// unwritten.
BOOL WINAPI PeekMessageA(LPMSG, HWND, UINT, UINT, UINT) { return FALSE; }
// The error result is nonzero: a loop has to test for a value above 0, because a plain truth test
// would take -1 for a message.
BOOL WINAPI GetMessageA(LPMSG, HWND, UINT, UINT) { return -1; }   // nothing will ever arrive
BOOL WINAPI TranslateMessage(const MSG *) { return FALSE; }
LRESULT WINAPI DispatchMessageA(const MSG *) { return 0; }
BOOL WINAPI PostMessageA(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
LRESULT WINAPI SendMessageA(HWND, UINT, WPARAM, LPARAM) { return 0; }
// The quit is not recorded, and GetMessageA never answers 0 afterwards.
void WINAPI PostQuitMessage(int) {}
HHOOK WINAPI SetWindowsHookExA(int, HOOKPROC, HINSTANCE, DWORD) { return nullptr; }
BOOL WINAPI UnhookWindowsHookEx(HHOOK) { return FALSE; }
LRESULT WINAPI CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

HDC WINAPI GetDC(HWND) { return nullptr; }
int WINAPI ReleaseDC(HWND, HDC) { return 0; }
// The paint structure is not filled in, so its fields mean nothing after this call.
HDC WINAPI BeginPaint(HWND, PAINTSTRUCT *) { return nullptr; }
BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT *) { return FALSE; }
BOOL WINAPI InvalidateRect(HWND, const RECT *, BOOL) { return FALSE; }
int WINAPI FillRect(HDC, const RECT *, HBRUSH) { return 0; }
// Returning 0 would read as a black pixel, hence the distinct failure value.
COLORREF WINAPI GetPixel(HDC, int, int) { return CLR_INVALID; }
int WINAPI GetDeviceCaps(HDC, int) { return 0; }
// The result counts scan lines copied, so 0 means nothing was drawn.
int WINAPI StretchDIBits(HDC, int, int, int, int, int, int, int, int, const void *, const BITMAPINFO *, UINT, DWORD)
{
    return 0;
}
