// The standard controls of our SDL2 layer, drawn with the library's 8x16 font:
// each paints its client area into a bitmap and puts it on the paint DC at once.
#pragma once

#include "platform/platform.h"
#include "nzanth.h"

#include <string>

LRESULT CALLBACK nz_edit_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK nz_button_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK nz_static_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Frames, and the text of a disabled control.
const COLORREF kControlGrey = RGB(128, 128, 128);

// What every control does alike: a new text, focus or enabled state repaints
// it, and there is no background to erase; the rest is DefWindowProcA's.
LRESULT nz_control_default(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The window's text, whole.
std::string nz_window_text(HWND hwnd);

// One WM_PAINT of a control: begun on construction, shown on destruction.
class ControlCanvas {
public:
    ControlCanvas(HWND hwnd, COLORREF background);
    ~ControlCanvas();
    ControlCanvas(const ControlCanvas &) = delete;
    ControlCanvas &operator=(const ControlCanvas &) = delete;

    int width() const { return bmp_ ? bmp_->w : 0; }
    int height() const { return bmp_ ? bmp_->h : 0; }
    void fill(int x, int y, int w, int h, COLORREF color);
    void frame(COLORREF color);   // a one-pixel line along the edges
    void text(int x, int y, const char *text, int length, COLORREF color);

    static constexpr int kGlyphW = 8, kGlyphH = 16;

private:
    HWND hwnd_;
    PAINTSTRUCT paint_;
    HDC dc_;
    IBITMAP *bmp_ = nullptr;
};
