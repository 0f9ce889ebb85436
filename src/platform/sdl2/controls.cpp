// Registration of the standard controls, their shared drawing, and the two
// simple ones: the static text and the push button.
#include "platform/controls.h"
#include "platform/sdl2/controls.h"

#include "font/font.h"
#include "core/core.h"

#include <cstring>

namespace {

// Swaps red and blue, since a COLORREF keeps red in the low byte while the 32-bit bitmap wants it
// in bits 16 to 23: 0x00030201 becomes 0x00010203.
unsigned int pixel_of(COLORREF c)
{
    return (static_cast<unsigned>(GetRValue(c)) << 16) | (static_cast<unsigned>(GetGValue(c)) << 8) | GetBValue(c);
}

} // namespace

void nz_register_controls()
{
    static bool registered = false;
    if (registered) return;
    static const struct { const char *name; WNDPROC proc; } kClasses[] = {
        {"edit", nz_edit_proc}, {"button", nz_button_proc}, {"static", nz_static_proc},
    };
    for (const auto &k : kClasses) {
        WNDCLASSEXA wc;
        // Every field not set below stays zero, so the classes have no background brush; the
        // controls paint their own.
        std::memset(&wc, 0, sizeof wc);
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = k.proc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = k.name;
        RegisterClassExA(&wc);
    }
    registered = true;
}

std::string nz_window_text(HWND hwnd)
{
    // One byte more than the length leaves room for the terminating zero, and the resize then
    // drops it: "OK" needs 3 bytes and ends as a string of 2.
    std::string text(static_cast<size_t>(GetWindowTextLengthA(hwnd)) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(hwnd, &text[0], static_cast<int>(text.size()))));
    return text;
}

// Without a paint DC or with an empty client area bmp_ stays null. The drawing methods then do
// nothing and width() and height() give 0, so callers need no check of their own.
ControlCanvas::ControlCanvas(HWND hwnd, COLORREF background) : hwnd_(hwnd)
{
    dc_ = BeginPaint(hwnd, &paint_);
    RECT r = {0, 0, 0, 0};
    GetClientRect(hwnd, &r);
    if (dc_ && r.right > 0 && r.bottom > 0) bmp_ = ibitmap_create(r.right, r.bottom, 32);
    if (bmp_) fill(0, 0, bmp_->w, bmp_->h, background);
}

ControlCanvas::~ControlCanvas()
{
    if (bmp_) {
        BITMAPINFO info;
        std::memset(&info, 0, sizeof info);
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = bmp_->w;
        info.bmiHeader.biHeight = -bmp_->h;   // row 0 on top
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // Copies one to one, without scaling. The pixels are read straight from the bitmap, so it
        // can be released only afterwards.
        StretchDIBits(dc_, 0, 0, bmp_->w, bmp_->h, 0, 0, bmp_->w, bmp_->h, bmp_->pixel, &info,
                      DIB_RGB_COLORS, SRCCOPY);
        ibitmap_release(bmp_);
    }
    // Runs even when there was no bitmap, because each BeginPaint needs its EndPaint.
    EndPaint(hwnd_, &paint_);
}

void ControlCanvas::fill(int x, int y, int w, int h, COLORREF color)
{
    if (bmp_) ibitmap_fill(bmp_, x, y, w, h, pixel_of(color), 0);
}

void ControlCanvas::frame(COLORREF color)
{
    const int w = width(), h = height();
    fill(0, 0, w, 1, color);
    fill(0, h - 1, w, 1, color);
    fill(0, 0, 1, h, color);
    fill(w - 1, 0, 1, h, color);
}

void ControlCanvas::text(int x, int y, const char *text, int length, COLORREF color)
{
    if (bmp_) ipixel_font_put(bmp_, x, y, pixel_of(color), IFONT_TRANSPARENT, text, length);
}

LRESULT nz_control_default(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_SETTEXT: {
        // The new text has to be stored before the repaint is asked for, as painting reads it back
        // from the window.
        LRESULT r = DefWindowProcA(hwnd, msg, wparam, lparam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_ERASEBKGND:
        return 1;   // WM_PAINT covers every pixel
    default:
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
}

// ---- static -----------------------------------------------------------------

LRESULT CALLBACK nz_static_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_PAINT: {
        // The canvas reaches the screen when it goes out of scope, after the text has been drawn.
        ControlCanvas canvas(hwnd, GetSysColor(COLOR_BTNFACE));
        const std::string text = nz_window_text(hwnd);
        // One line, never wrapped: what passes the right edge is cut there.
        canvas.text(0, (canvas.height() - ControlCanvas::kGlyphH) / 2, text.c_str(),
                    static_cast<int>(text.size()), GetSysColor(COLOR_WINDOWTEXT));
        return 0;
    }
    default:
        return nz_control_default(hwnd, msg, wparam, lparam);
    }
}

// ---- button -----------------------------------------------------------------

namespace {

// Kept in GWLP_USERDATA.
enum ButtonFlags : LONG_PTR { kPressed = 1, kInside = 2, kSpaceDown = 4 };

LONG_PTR button_flags(HWND hwnd) { return GetWindowLongPtrA(hwnd, GWLP_USERDATA); }

void set_button_flags(HWND hwnd, LONG_PTR flags)
{
    // SetWindowLongPtrA returns the previous value, so only a real change repaints. Moving the
    // mouse about inside a pressed button causes no redraw.
    if (SetWindowLongPtrA(hwnd, GWLP_USERDATA, flags) != flags) InvalidateRect(hwnd, nullptr, TRUE);
}

void click(HWND hwnd)
{
    // The control id goes in the low word and the notification in the high word. The WORD cast
    // keeps a negative id from spilling into the notification.
    const WPARAM command = (static_cast<WPARAM>(BN_CLICKED) << 16) | static_cast<WORD>(GetDlgCtrlID(hwnd));
    // The parent handles this before the call returns and may destroy the button, so callers do
    // not touch the window after click.
    SendMessageA(GetParent(hwnd), WM_COMMAND, command, reinterpret_cast<LPARAM>(hwnd));
}

bool inside_client(HWND hwnd, LPARAM lparam)
{
    RECT r = {0, 0, 0, 0};
    GetClientRect(hwnd, &r);
    // The coordinates are signed 16-bit values: with the mouse captured, a point left of the
    // button arrives as 0xFFFB, meaning -5, and must not be read as 65531.
    const int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
    return x >= 0 && y >= 0 && x < r.right && y < r.bottom;
}

void paint_button(HWND hwnd)
{
    const LONG_PTR flags = button_flags(hwnd);
    // A button held by the mouse looks raised again while the pointer is outside it; one held by
    // the space bar ignores the pointer.
    const bool down = (flags & kSpaceDown) || ((flags & kPressed) && (flags & kInside));
    ControlCanvas canvas(hwnd, GetSysColor(COLOR_BTNFACE));
    canvas.frame(kControlGrey);
    if (GetFocus() == hwnd) {
        // The focus mark is two lines, each two pixels in from the edges. On a button 80 wide they
        // start at x = 2 and are 76 long.
        canvas.fill(2, 2, canvas.width() - 4, 1, kControlGrey);
        canvas.fill(2, canvas.height() - 3, canvas.width() - 4, 1, kControlGrey);
    }
    const std::string text = nz_window_text(hwnd);
    const int shift = down ? 1 : 0;
    // Centres the text: "OK" on a button 80 wide starts at (80 - 16) / 2 = 32, or at 33 while
    // pressed. Text wider than the button gives a negative x.
    const int x = (canvas.width() - static_cast<int>(text.size()) * ControlCanvas::kGlyphW) / 2 + shift;
    const int y = (canvas.height() - ControlCanvas::kGlyphH) / 2 + shift;
    canvas.text(x, y, text.c_str(), static_cast<int>(text.size()),
                IsWindowEnabled(hwnd) ? GetSysColor(COLOR_BTNTEXT) : kControlGrey);
}

} // namespace

LRESULT CALLBACK nz_button_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    const LONG_PTR flags = button_flags(hwnd);
    switch (msg) {
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        // Capture keeps the moves and the release coming here even when the pointer leaves the
        // button.
        SetCapture(hwnd);
        set_button_flags(hwnd, flags | kPressed | kInside);
        return 0;
    case WM_MOUSEMOVE:
        if (flags & kPressed)
            set_button_flags(hwnd, inside_client(hwnd, lparam) ? flags | kInside : flags & ~kInside);
        return 0;
    case WM_LBUTTONUP:
        // A release whose press began elsewhere is not a click.
        if (!(flags & kPressed)) return 0;
        // The pressed state and the capture are both given up before click, so the parent's
        // handler runs with the button already back at rest.
        set_button_flags(hwnd, flags & ~(kPressed | kInside));
        ReleaseCapture();
        // Letting go outside the button cancels the click.
        if (inside_client(hwnd, lparam)) click(hwnd);
        return 0;
    case WM_KEYDOWN:
        // Key repeat sets the same bit again, which changes nothing and repaints nothing.
        if (wparam == VK_SPACE) set_button_flags(hwnd, flags | kSpaceDown);
        return 0;
    case WM_KEYUP:
        // The space bar must have gone down on this button; a release after the focus moved here
        // does not click.
        if (wparam == VK_SPACE && (flags & kSpaceDown)) {
            set_button_flags(hwnd, flags & ~kSpaceDown);
            click(hwnd);
        }
        return 0;
    case WM_KILLFOCUS:
        // The key-up will go to another window, so a held space bar is forgotten without a click.
        // The default handling then repaints to remove the focus mark.
        set_button_flags(hwnd, flags & ~kSpaceDown);
        return nz_control_default(hwnd, msg, wparam, lparam);
    case WM_PAINT:
        paint_button(hwnd);
        return 0;
    default:
        return nz_control_default(hwnd, msg, wparam, lparam);
    }
}
