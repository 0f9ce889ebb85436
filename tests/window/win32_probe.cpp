// The probe calls over the platform table.
#include "win32_probe.h"

namespace {

const nzp::Ops &p() { return nzp::ops(); }

RECT to_rect(const nzp::Rect &r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// The two stock brushes the tests paint with, told apart by address.
const COLORREF kBrushes[5] = {RGB(255, 255, 255), 0, 0, 0, RGB(0, 0, 0)};

} // namespace

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) { return p().send(hwnd, msg, wparam, lparam); }
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) { return p().post(hwnd, msg, wparam, lparam); }
// Quit is addressed to the queue rather than to a window, hence the null handle; the exit code
// travels in wparam.
void PostQuitMessage(int code) { p().post(nullptr, WM_QUIT, static_cast<WPARAM>(code), 0); }

BOOL GetWindowRect(HWND hwnd, RECT *r)
{
    nzp::Rect o;
    const BOOL ok = p().rects(hwnd, &o, nullptr);
    *r = to_rect(o);
    // The rectangle is written even when the lookup fails, so callers must check this result
    // before using it.
    return ok;
}

BOOL GetClientRect(HWND hwnd, RECT *r)
{
    nzp::Rect c;
    const BOOL ok = p().rects(hwnd, nullptr, &c);
    *r = to_rect(c);
    return ok;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL) { return p().move(hwnd, x, y, w, h); }

// The frame is even on the left, right and bottom; the top holds the caption too.
BOOL ClientToScreen(HWND hwnd, POINT *pt)
{
    nzp::Rect o, c;
    if (!p().rects(hwnd, &o, &c)) return FALSE;
    // The client rectangle starts at 0, so its right and bottom are its size. An outer 656 by 519
    // around a client 640 by 480 gives edge 8 and a top of 519 - 480 - 8 = 31.
    const long edge = ((o.right - o.left) - c.right) / 2;
    pt->x += o.left + edge;
    pt->y += o.top + ((o.bottom - o.top) - c.bottom - edge);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return p().rects(hwnd, nullptr, nullptr); }
BOOL IsWindowVisible(HWND hwnd) { return p().show(hwnd, nzp::kIsVisible); }
// Here -1 asks for the state without changing it, and nonzero means disabled. The IsWindow test
// keeps a missing window from counting as enabled.
BOOL IsWindowEnabled(HWND hwnd) { return IsWindow(hwnd) && !p().enable(hwnd, -1); }

int GetWindowTextA(HWND hwnd, char *buffer, int size)
{
    // Leaves an empty string if the message writes nothing; with size 0 there is no byte to clear.
    if (size > 0) buffer[0] = '\0';
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetSystemMetrics(int which) { return p().screen(which == SM_CXFULLSCREEN ? nzp::kFullWidth : nzp::kFullHeight); }

HDC GetDC(HWND hwnd) { return p().get_dc(hwnd); }
int ReleaseDC(HWND hwnd, HDC dc) { return p().release_dc(hwnd, dc); }
COLORREF GetPixel(HDC dc, int x, int y) { return p().read_pixel(dc, x, y); }

// The handle is the address of a colour, which FillRect reads back through the pointer. Anything
// but WHITE_BRUSH gives black.
HGDIOBJ GetStockObject(int which) { return const_cast<COLORREF *>(&kBrushes[which == WHITE_BRUSH ? 0 : 4]); }

// One pixel of the brush's colour, stretched over the rectangle.
int FillRect(HDC dc, const RECT *r, HBRUSH brush)
{
    const COLORREF c = *static_cast<const COLORREF *>(brush);
    // COLORREF keeps red in the low byte while the pixel has it in bits 16 to 23, so red and blue
    // swap: 0x0000FF becomes 0xFF0000.
    const std::uint32_t pixel = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    const nzp::Picture one = {&pixel, 1, 1, 4, 32, nullptr};
    return p().draw(dc, static_cast<int>(r->left), static_cast<int>(r->top), static_cast<int>(r->right - r->left),
                    static_cast<int>(r->bottom - r->top), &one, 0, 0, 1, 1) != 0;
}

HWND SetFocus(HWND hwnd)
{
    // The previous focus window is not tracked, so callers always get null.
    p().show(hwnd, nzp::kActivate);
    return nullptr;
}
