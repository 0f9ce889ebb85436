// The main window: creation, geometry, the pump and the window procedure that
// keeps the key and mouse state and gives the host's handler its turn.
#include "window/window.h"
#include "window/window_state.h"

#include <cstring>

namespace {

// Members in WindowState order: no window, device context or handler yet, and show starts at 1, so
// the first window opens visible unless iWinShow(0) came before.
WindowState g_state = {nullptr, nullptr, nullptr, 0, 1, {}, 0, 0, 0};

// Halving toward minus infinity, whatever the sign.
int half_down(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// The handler runs first and so still sees the polled state from before this message. Its result
// counts only in the default case, where nonzero keeps the message from being passed on; tracked
// keys, mouse and close update the state regardless.
std::intptr_t main_window_proc(nzp::Window, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam,
        int *pass)
{
    WindowState &s = g_state;
    const int handled = s.handler
        ? s.handler(static_cast<int>(msg), static_cast<int>(wparam), static_cast<int>(lparam))
        : 0;
    // Unsigned, so the shift below brings in no sign bits: 0x00320064 gives x 100 and y 50.
    const unsigned lp = static_cast<unsigned>(lparam);
    *pass = 0;
    switch (msg) {
    // Arrives while iWinCreate is still inside open, so a new window starts with no keys down and
    // no exit request left from the last one.
    case WM_CREATE:
        std::memset(s.keys, 0, sizeof s.keys);
        s.exit = 0;
        break;
    // Only raises the flag; the host polls iWinExitMsg and calls iWinClose itself.
    case WM_CLOSE: s.exit = 1; break;
    case WM_ERASEBKGND: *pass = 1; break;   // the black class brush, whatever the handler said
    case WM_KEYDOWN: s.keys[wparam & 0xFF] = 1; break;
    case WM_KEYUP: s.keys[wparam & 0xFF] = 0; break;
    case WM_MOUSEMOVE:
        s.mouse_x = static_cast<int>(lp & 0xFFFF);
        s.mouse_y = static_cast<int>(lp >> 16);
        break;
    case WM_LBUTTONDOWN: s.buttons |= 1; break;
    case WM_LBUTTONUP: s.buttons &= ~1; break;
    case WM_RBUTTONDOWN: s.buttons |= 2; break;
    case WM_RBUTTONUP: s.buttons &= ~2; break;
    default: *pass = !handled; break;
    }
    return 0;
}

} // namespace

WindowState &nz_window_state() { return g_state; }

int nz_size_client(nzp::Window w, int width, int height)
{
    nzp::Rect c = {0, 0, 0, 0}, r = {0, 0, 0, 0};
    nzp::ops().rects(w, &r, &c);
    // Outer size minus client size is the frame, kept as it is: outer 416x339 around client
    // 400x300, asked for 640x480, becomes 656x519.
    return nzp::ops().move(w, r.left, r.top, (r.right - r.left) - (c.right - c.left) + width,
                           (r.bottom - r.top) - (c.bottom - c.top) + height);
}

NZ_API int NZ_CDECL iWinCreate(int width, int height, const char *title, int flags)
{
    WindowState &s = g_state;
    // A second call while a window exists succeeds and leaves that window unchanged.
    if (s.main) return 0;
    const nzp::Ops &p = nzp::ops();
    nzp::Window w = p.open(width, height, title, flags & 3, main_window_proc, nullptr);
    if (!w) return -1;
    iWinCenterPos(w);
    if (s.show) p.show(w, nzp::kShow);
    p.show(w, nzp::kPaint);
    // Set last, so iWinHandle still returns null to a handler called during the steps above.
    s.main = w;
    s.dc = nullptr;
    return 0;
}

NZ_API int NZ_CDECL iWinClose(void)
{
    WindowState &s = g_state;
    if (s.main) {
        nzp::ops().destroy(s.main);
        s.main = nullptr;
        s.dc = nullptr;   // forgotten, not released
    }
    return 0;
}

NZ_API int NZ_CDECL iWinSizeClient(int width, int height)
{
    if (!g_state.main) return 0;
    return nz_size_client(g_state.main, width, height);
}

NZ_API int NZ_CDECL iWinCenterPos(void *window)
{
    const nzp::Ops &p = nzp::ops();
    nzp::Rect r = {0, 0, 0, 0};
    p.rects(window, &r, nullptr);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // A window larger than the screen gets a negative corner: 1024 - 1101 = -77 gives -39.
    return p.move(window, half_down(p.screen(nzp::kFullWidth) - w), half_down(p.screen(nzp::kFullHeight) - h),
                  w, h);
}

NZ_API int NZ_CDECL iWinMessage(void)
{
    return nzp::ops().pump(0) != nzp::kNothing;   // a quit is taken and dropped
}

NZ_API int NZ_CDECL iWinKey(int vk)
{
    // Out-of-range codes are clamped: -5 reads entry 0, 300 reads entry 255.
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
    // A key still held reads as up until its next WM_KEYDOWN.
    std::memset(g_state.keys, 0, sizeof g_state.keys);
    return 0;
}

NZ_API void NZ_CDECL iWinMouseClear(void) { g_state.buttons = 0; }

NZ_API void *NZ_CDECL iWinHandle(void) { return g_state.main; }

NZ_API int NZ_CDECL iWinShow(int show)
{
    // Stored even without a window, for the next iWinCreate.
    g_state.show = show;
    if (!g_state.main) return 0;
    return nzp::ops().show(g_state.main, show == 1 ? nzp::kShow : nzp::kHide);
}

NZ_API int NZ_CDECL iWinDesktopBpp(void) { return nzp::ops().screen(nzp::kBitsPerPixel); }

NZ_API int NZ_CDECL iWinExitMsg(void) { return g_state.exit; }

NZ_API int NZ_CDECL iWinCaption(const char *text) { return nzp::ops().caption(g_state.main, text); }

NZ_API void NZ_CDECL iWinSetHandle(iwin_handler handler) { g_state.handler = handler; }
