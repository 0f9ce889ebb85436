// The drawn text prompt: its own window and modal loop over the platform's
// operations. Typed characters arrive as WM_CHAR (Windows-1252 bytes); the
// field scrolls to keep the caret in sight, so a line may be longer than it.
#include "window/drawn_dialog.h"
#include "window/window.h"
#include "window/window_state.h"

#include "core/core.h"
#include "font/font.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kTextLimit = 30000;   // characters an edit field takes by default
constexpr int kGlyphW = 8, kGlyphH = 16;

struct Dialog {
    nzp::Window window = nullptr;
    bool running = false;
    std::string typed;
    std::size_t caret = 0, scroll = 0;   // scroll: the first character in view
    bool button_down = false;
    char *text = nullptr;
    int size = 0;
    const char *caption = nullptr;
    IBITMAP *canvas = nullptr;
};

Dialog g_dialog;   // the thread that runs the dialog owns it

bool inside(const DialogBox &b, int x, int y) { return x >= b.x && y >= b.y && x < b.x + b.w && y < b.y + b.h; }

// Characters in view: the field inside its border, less room for the caret after the last.
std::size_t columns() { return static_cast<std::size_t>((kDialogEdit.w - 2 - 2 * kEditMargin) / kGlyphW - 1); }

void keep_caret_in_view(Dialog &d)
{
    if (d.caret < d.scroll) d.scroll = d.caret;
    if (d.caret > d.scroll + columns()) d.scroll = d.caret - columns();
}

void fill(IBITMAP *b, int x, int y, int w, int h, unsigned colour) { ibitmap_fill(b, x, y, w, h, colour, 0); }

void frame(IBITMAP *b, const DialogBox &r, unsigned colour)
{
    fill(b, r.x, r.y, r.w, 1, colour);
    fill(b, r.x, r.y + r.h - 1, r.w, 1, colour);
    fill(b, r.x, r.y, 1, r.h, colour);
    fill(b, r.x + r.w - 1, r.y, 1, r.h, colour);
}

void text_at(IBITMAP *b, int x, int y, const char *s, int n, unsigned colour)
{
    if (n > 0) ipixel_font_put(b, x, y, colour, IFONT_TRANSPARENT, s, n);
}

void paint(Dialog &d)
{
    IBITMAP *b = d.canvas;
    fill(b, 0, 0, b->w, b->h, kDialogFace);
    // The prompt: one line, cut off by the dialog's right edge.
    text_at(b, kDialogPrompt.x, kDialogPrompt.y + (kDialogPrompt.h - kGlyphH) / 2, d.text,
            static_cast<int>(std::strlen(d.text)), kDialogInk);

    const DialogBox &e = kDialogEdit;
    fill(b, e.x, e.y, e.w, e.h, kDialogPaper);
    frame(b, e, kDialogInk);
    const int tx = e.x + 1 + kEditMargin, ty = e.y + 1 + (e.h - 2 - kGlyphH) / 2;
    const std::size_t first = std::min(d.scroll, d.typed.size());
    const std::size_t shown = std::min(d.typed.size() - first, columns() + 1);
    text_at(b, tx, ty, d.typed.c_str() + first, static_cast<int>(shown), kDialogInk);
    fill(b, tx + static_cast<int>(d.caret - first) * kGlyphW, ty, 1, kGlyphH, kDialogInk);

    const DialogBox &k = kDialogButton;
    frame(b, k, kDialogFrame);
    const int n = static_cast<int>(std::strlen(d.caption));
    const int shift = d.button_down ? 1 : 0;
    text_at(b, k.x + 1 + (k.w - 2 - n * kGlyphW) / 2 + shift, k.y + 1 + (k.h - 2 - kGlyphH) / 2 + shift,
            d.caption, n, kDialogInk);

    const nzp::Ops &p = nzp::ops();
    void *dc = p.get_dc(d.window);
    const nzp::Picture pic = {b->pixel, b->w, b->h, static_cast<int>(b->pitch), 32, nullptr};
    p.draw(dc, 0, 0, b->w, b->h, &pic, 0, 0, b->w, b->h);
    p.release_dc(d.window, dc);
}

void on_char(Dialog &d, unsigned char c)
{
    d.caret = std::min(d.caret, d.typed.size());
    if (c == '\b') {
        if (d.caret == 0) return;
        d.typed.erase(--d.caret, 1);
    } else if (c >= 0x20 && c != 0x7F) {
        if (d.typed.size() >= kTextLimit) return;
        d.typed.insert(d.caret++, 1, static_cast<char>(c));
    } else {
        return;   // Enter, Escape, Tab and other controls are not text here
    }
    keep_caret_in_view(d);
    paint(d);
}

void close(Dialog &d)
{
    const std::size_t n = std::min(d.typed.size(), static_cast<std::size_t>(d.size - 1));
    std::memcpy(d.text, d.typed.data(), n);
    d.text[n] = '\0';
    d.running = false;
}

void on_key(Dialog &d, std::uintptr_t vk, std::intptr_t lparam)
{
    // A press made while the dialog is open: neither the auto-repeat nor the
    // release of the Enter that opened it (lParam bits 30 and 31).
    if (vk == VK_RETURN && (static_cast<unsigned>(lparam) & 0xC0000000u) == 0) {
        close(d);
        return;
    }
    switch (vk) {
    case VK_LEFT: if (d.caret > 0) --d.caret; break;
    case VK_RIGHT: if (d.caret < d.typed.size()) ++d.caret; break;
    case VK_HOME: d.caret = 0; break;
    case VK_END: d.caret = d.typed.size(); break;
    case VK_DELETE: if (d.caret < d.typed.size()) d.typed.erase(d.caret, 1); break;
    default: return;
    }
    keep_caret_in_view(d);
    paint(d);
}

void on_button(Dialog &d, unsigned msg, std::intptr_t lparam)
{
    const int x = static_cast<short>(lparam & 0xFFFF), y = static_cast<short>((lparam >> 16) & 0xFFFF);
    if (msg == WM_LBUTTONDOWN && inside(kDialogEdit, x, y)) {
        const int column = std::max(0, x - (kDialogEdit.x + 1 + kEditMargin) + kGlyphW / 2) / kGlyphW;
        d.caret = std::min(d.scroll + static_cast<std::size_t>(column), d.typed.size());
    } else if (msg == WM_LBUTTONDOWN && inside(kDialogButton, x, y)) {
        d.button_down = true;
    } else if (msg == WM_LBUTTONUP && d.button_down) {
        d.button_down = false;
        if (inside(kDialogButton, x, y)) {
            close(d);
            return;
        }
    } else {
        return;
    }
    keep_caret_in_view(d);
    paint(d);
}

std::intptr_t dialog_proc(nzp::Window, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam, int *pass)
{
    Dialog &d = g_dialog;
    *pass = 0;
    switch (msg) {
    case WM_CREATE: break;
    case WM_ERASEBKGND: return 1;   // the paint covers every pixel
    case WM_PAINT: if (d.window) paint(d); break;
    case WM_CHAR: on_char(d, static_cast<unsigned char>(wparam)); break;
    case WM_KEYDOWN: on_key(d, wparam, lparam); break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: on_button(d, msg, lparam); break;
    case WM_CLOSE: close(d); break;
    default: *pass = 1; break;
    }
    return 0;
}

} // namespace

nzp::Window drawn_dialog_window() { return g_dialog.window; }

void drawn_dialog_run(nzp::Window parent, const char *title, char *text, int size, const char *caption)
{
    Dialog &d = g_dialog;
    d = Dialog{};
    d.text = text;
    d.size = size;
    d.caption = caption;
    d.canvas = ibitmap_create(kDialogWidth, kDialogHeight, 32);
    if (!d.canvas) return;
    const nzp::Ops &p = nzp::ops();
    nzp::Window w = p.open(kDialogWidth, 120, title, nzp::kDialogFrame, dialog_proc, parent);
    if (w) {
        if (parent) p.enable(parent, 0);
        nz_size_client(w, kDialogWidth, kDialogHeight);
        iWinCenterPos(w);
        d.window = w;
        d.running = true;
        p.show(w, nzp::kShowActive);
        p.show(w, nzp::kPaint);
        while (d.running && p.pump(-1) != nzp::kQuit) {
        }
        if (parent) p.enable(parent, 1);
        p.destroy(w);
        // Without a window manager nobody else gives the keyboard back to the parent.
        if (parent) p.show(parent, nzp::kActivate);
    }
    ibitmap_release(d.canvas);
    d = Dialog{};
}
