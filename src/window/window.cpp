// The main window: its class, creation, geometry, pump and window procedure.
#include "window/window.h"
#include "window/window_state.h"

#include <cstring>

namespace {

WindowState g_state = {nullptr, nullptr, nullptr, 0, 1, {}, 0, 0, 0};

const char kClassName[] = "ZEQ WINDOW";
const DWORD kStyleFixed = 0x00CA0000;      // caption, system menu, minimise box
const DWORD kStyleSizable = 0x00CF0000;    // WS_OVERLAPPEDWINDOW

// Halving toward minus infinity, whatever the sign.
int half_down(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

NZ_REALIGN LRESULT CALLBACK main_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    WindowState &s = g_state;
    const int handled = s.handler
        ? s.handler(static_cast<int>(msg), static_cast<int>(wparam), static_cast<int>(lparam))
        : 0;
    const unsigned lp = static_cast<unsigned>(lparam);
    switch (msg) {
    case WM_CREATE:
        std::memset(s.keys, 0, sizeof s.keys);
        s.exit = 0;
        return 0;
    case WM_CLOSE:
        s.exit = 1;
        return 0;
    case WM_ERASEBKGND:
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_KEYDOWN:
        s.keys[wparam & 0xFF] = 1;
        return 0;
    case WM_KEYUP:
        s.keys[wparam & 0xFF] = 0;
        return 0;
    case WM_MOUSEMOVE:
        s.mouse_x = static_cast<int>(lp & 0xFFFF);
        s.mouse_y = static_cast<int>(lp >> 16);
        return 0;
    case WM_LBUTTONDOWN: s.buttons |= 1; return 0;
    case WM_LBUTTONUP: s.buttons &= ~1; return 0;
    case WM_RBUTTONDOWN: s.buttons |= 2; return 0;
    case WM_RBUTTONUP: s.buttons &= ~2; return 0;
    default:
        return handled ? 0 : DefWindowProcA(hwnd, msg, wparam, lparam);
    }
}

} // namespace

WindowState &nz_window_state() { return g_state; }

NZ_API int NZ_CDECL iWinCreate(int width, int height, const char *title, int flags)
{
    WindowState &s = g_state;
    if (s.main) return 0;

    WNDCLASSEXA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.style = CS_VREDRAW | CS_HREDRAW | ((flags & 1) ? CS_CLASSDC : 0);
    wc.lpfnWndProc = main_window_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    RegisterClassExA(&wc);   // fails from the second creation on: the class exists

    const DWORD style = (flags & 2) ? kStyleSizable : kStyleFixed;
    HWND hwnd = CreateWindowExA(0, kClassName, title, style, CW_USEDEFAULT, CW_USEDEFAULT,
                                width, height, nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) return -1;

    iWinCenterPos(hwnd);
    if (s.show) ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    s.main = hwnd;
    s.dc = nullptr;
    return 0;
}

NZ_API int NZ_CDECL iWinClose(void)
{
    WindowState &s = g_state;
    if (s.main) {
        DestroyWindow(s.main);
        s.main = nullptr;
        s.dc = nullptr;   // forgotten, not released
    }
    return 0;
}

NZ_API int NZ_CDECL iWinSizeClient(int width, int height)
{
    HWND hwnd = g_state.main;
    if (!hwnd) return 0;
    RECT c = {0, 0, 0, 0}, r = {0, 0, 0, 0};
    GetClientRect(hwnd, &c);
    GetWindowRect(hwnd, &r);
    return MoveWindow(hwnd, r.left, r.top,
                      (r.right - r.left) - (c.right - c.left) + width,
                      (r.bottom - r.top) - (c.bottom - c.top) + height, TRUE);
}

NZ_API int NZ_CDECL iWinCenterPos(void *window)
{
    HWND hwnd = static_cast<HWND>(window);
    RECT r = {0, 0, 0, 0};
    GetWindowRect(hwnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    return MoveWindow(hwnd, half_down(GetSystemMetrics(SM_CXFULLSCREEN) - w),
                      half_down(GetSystemMetrics(SM_CYFULLSCREEN) - h), w, h, TRUE);
}

NZ_API int NZ_CDECL iWinMessage(void)
{
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return 0;
    if (GetMessageA(&msg, nullptr, 0, 0)) {   // WM_QUIT is taken and dropped
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 1;
}

NZ_API int NZ_CDECL iWinKey(int vk)
{
    if (vk < 0) vk = 0;
    if (vk > 255) vk = 255;
    return g_state.keys[vk];
}

NZ_API void NZ_CDECL iWinMouse(int *x, int *y, int *buttons)
{
    if (x) *x = g_state.mouse_x;
    if (y) *y = g_state.mouse_y;
    if (buttons) *buttons = g_state.buttons;
}

NZ_API int NZ_CDECL iWinKeyClear(void)
{
    std::memset(g_state.keys, 0, sizeof g_state.keys);
    return 0;
}

NZ_API void NZ_CDECL iWinMouseClear(void) { g_state.buttons = 0; }

NZ_API void *NZ_CDECL iWinHandle(void) { return g_state.main; }

NZ_API int NZ_CDECL iWinShow(int show)
{
    g_state.show = show;
    if (!g_state.main) return 0;
    return ShowWindow(g_state.main, show == 1 ? SW_SHOW : SW_HIDE);
}

NZ_API int NZ_CDECL iWinDesktopBpp(void)
{
    HDC dc = GetDC(nullptr);
    const int bpp = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(nullptr, dc);
    return bpp;
}

NZ_API int NZ_CDECL iWinExitMsg(void) { return g_state.exit; }

NZ_API int NZ_CDECL iWinCaption(const char *text) { return SetWindowTextA(g_state.main, text); }

NZ_API void NZ_CDECL iWinSetHandle(iwin_handler handler) { g_state.handler = handler; }
