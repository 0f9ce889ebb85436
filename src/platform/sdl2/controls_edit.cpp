// The single-line edit control: text entry at a caret, Backspace and Delete,
// the cursor keys, Home and End, a click to place the caret, and a view that
// scrolls to keep the caret in sight, so a line may be longer than the field.
#include "platform/sdl2/controls.h"

#include <algorithm>

namespace {

constexpr size_t kTextLimit = 30000;   // characters an edit control takes by default
constexpr int kMargin = 2;              // pixels between the edge and the text

struct EditState {
    size_t caret = 0;
    size_t scroll = 0;   // the first character in view
    bool focused = false;
};

// The window owns its EditState through GWLP_USERDATA. The result is null until WM_NCCREATE has
// stored one and again after WM_NCDESTROY.
EditState *state_of(HWND hwnd)
{
    return reinterpret_cast<EditState *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

// Counts the whole glyphs that fit and keeps one back for the caret. If a glyph were 8 pixels
// wide, a 100-pixel client would give 96 / 8 = 12, so 11 is returned. A very narrow field still
// yields 1.
size_t columns(HWND hwnd)
{
    RECT r = {0, 0, 0, 0};
    GetClientRect(hwnd, &r);
    const int n = (r.right - 2 * kMargin) / ControlCanvas::kGlyphW;
    return n > 1 ? static_cast<size_t>(n) - 1 : 1;   // room for the caret after the last one
}

// Moves the view by the least amount that shows the caret. With 11 columns and scroll 0, caret 11
// still fits in the spare column, while caret 12 moves scroll to 1.
void keep_caret_in_view(HWND hwnd, EditState &s)
{
    const size_t n = columns(hwnd);
    if (s.caret < s.scroll) s.scroll = s.caret;
    if (s.caret > s.scroll + n) s.scroll = s.caret - n;
}

// A null text means that just the caret moved. New text goes straight to DefWindowProcA, because a
// WM_SETTEXT sent to the window would reach nz_edit_proc and put caret and scroll back to 0.
void changed(HWND hwnd, EditState &s, const std::string *text)
{
    if (text) DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text->c_str()));
    keep_caret_in_view(hwnd, s);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void on_char(HWND hwnd, EditState &s, unsigned char c)
{
    std::string text = nz_window_text(hwnd);
    // The text lives in the window and the caret here, so the caret is brought within the text
    // before it serves as an index.
    s.caret = std::min(s.caret, text.size());
    if (c == '\b') {
        if (s.caret == 0) return;
        // Steps back first, then erases at the new caret: "abc" with caret 2 becomes "ac" with
        // caret 1.
        text.erase(--s.caret, 1);
    } else if (c >= 0x20 && c != 0x7F) {
        if (text.size() >= kTextLimit) return;
        text.insert(s.caret++, 1, static_cast<char>(c));
    } else {
        return;   // Enter, Escape, Tab and other controls are not text here
    }
    changed(hwnd, s, &text);
}

void on_key(HWND hwnd, EditState &s, WPARAM vk)
{
    std::string text = nz_window_text(hwnd);
    s.caret = std::min(s.caret, text.size());
    switch (vk) {
    case VK_LEFT: if (s.caret > 0) --s.caret; break;
    case VK_RIGHT: if (s.caret < text.size()) ++s.caret; break;
    case VK_HOME: s.caret = 0; break;
    case VK_END: s.caret = text.size(); break;
    case VK_DELETE:
        // Nothing follows the caret at the end of the text, so Delete leaves without storing or
        // repainting.
        if (s.caret == text.size()) return;
        text.erase(s.caret, 1);
        changed(hwnd, s, &text);
        return;
    default: return;
    }
    changed(hwnd, s, nullptr);
}

void on_click(HWND hwnd, EditState &s, LPARAM lparam)
{
    SetFocus(hwnd);
    // The cast to short keeps the sign of a position left of the window. Half a glyph is added so
    // that the nearer gap between characters wins: with 8-pixel glyphs, x = 15 gives 15 - 2 + 4 =
    // 17, hence column 2.
    const int x = static_cast<short>(LOWORD(lparam)) - kMargin + ControlCanvas::kGlyphW / 2;
    const size_t column = x > 0 ? static_cast<size_t>(x / ControlCanvas::kGlyphW) : 0;
    s.caret = std::min(s.scroll + column, nz_window_text(hwnd).size());
    changed(hwnd, s, nullptr);
}

void paint(HWND hwnd, const EditState &s)
{
    ControlCanvas canvas(hwnd, GetSysColor(COLOR_WINDOW));
    const std::string text = nz_window_text(hwnd);
    const int y = (canvas.height() - ControlCanvas::kGlyphH) / 2;
    // Limits scroll to the text length so that the pointer and the count passed to the canvas stay
    // within the string.
    const size_t first = std::min(s.scroll, text.size());
    const COLORREF ink = IsWindowEnabled(hwnd) ? GetSysColor(COLOR_WINDOWTEXT) : kControlGrey;
    canvas.text(kMargin, y, text.c_str() + first, static_cast<int>(text.size() - first), ink);
    if (s.focused && s.caret >= first) {
        const int x = kMargin + static_cast<int>(s.caret - first) * ControlCanvas::kGlyphW;
        canvas.fill(x, y, 1, ControlCanvas::kGlyphH, GetSysColor(COLOR_WINDOWTEXT));
    }
}

} // namespace

LRESULT CALLBACK nz_edit_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    EditState *s = state_of(hwnd);
    switch (msg) {
    case WM_NCCREATE:
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new EditState));
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_NCDESTROY:
        delete s;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    default:
        break;
    }
    // Messages that arrive before the state exists or after it is deleted get plain default
    // handling, so the cases below can dereference it.
    if (!s) return DefWindowProcA(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_CHAR:
        on_char(hwnd, *s, static_cast<unsigned char>(wparam));
        return 0;
    case WM_KEYDOWN:
        on_key(hwnd, *s, wparam);
        return 0;
    case WM_LBUTTONDOWN:
        on_click(hwnd, *s, lparam);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = msg == WM_SETFOCUS;
        return nz_control_default(hwnd, msg, wparam, lparam);
    case WM_SETTEXT:
        // Text set from outside starts again at its first character; a caret kept from the old
        // text could lie past the new end.
        s->caret = s->scroll = 0;
        return nz_control_default(hwnd, msg, wparam, lparam);
    case WM_PAINT:
        paint(hwnd, *s);
        return 0;
    default:
        return nz_control_default(hwnd, msg, wparam, lparam);
    }
}
