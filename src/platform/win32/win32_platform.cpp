// The real Win32 API behind the platform table: the "ZEQ WINDOW" class, the
// message pump, StretchDIBits with a cached header per depth, GetPixel.
#include "platform/win32/win32.h"

#include "common/abi.h"

#include <cstring>

namespace {

const char kClassName[] = "ZEQ WINDOW";
const DWORD kStyleFixed = 0x00CA0000;      // caption, system menu, minimise box
const DWORD kStyleSizable = 0x00CF0000;    // WS_OVERLAPPEDWINDOW

// One slot serves all windows of the class, and each open replaces it.
nzp::Proc g_proc;   // the window code's procedure for the one window class

// pass starts at 1, so a null procedure, or one that leaves pass alone, gets the system's default
// handling and its own result is dropped. Only a procedure that clears pass decides the return
// value.
NZ_REALIGN LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    int pass = 1;
    const LRESULT r = g_proc ? g_proc(hwnd, msg, wparam, lparam, &pass) : 0;
    return pass ? DefWindowProcA(hwnd, msg, wparam, lparam) : r;
}

nzp::Window open(int width, int height, const char *title, int flags, nzp::Proc proc, nzp::Window owner)
{
    // Stored before CreateWindowExA because creation itself sends messages, WM_CREATE among them,
    // which reach window_proc before the handle is returned.
    g_proc = proc;
    WNDCLASSEXA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.style = CS_VREDRAW | CS_HREDRAW | ((flags & 1) ? CS_CLASSDC : 0);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    RegisterClassExA(&wc);   // fails from the second creation on: the class exists

    // Neither style holds WS_VISIBLE, so the window stays hidden until show is called. The width
    // and height passed below are outer sizes, caption and border included.
    const DWORD style = (flags & 2) ? kStyleSizable : kStyleFixed;
    return CreateWindowExA(0, kClassName, title, style, CW_USEDEFAULT, CW_USEDEFAULT, width, height,
                           static_cast<HWND>(owner), nullptr, wc.hInstance, nullptr);
}

int destroy(nzp::Window w) { return DestroyWindow(static_cast<HWND>(w)); }

int move(nzp::Window w, int x, int y, int width, int height)
{
    return MoveWindow(static_cast<HWND>(w), x, y, width, height, TRUE);
}

// Either pointer may be null to skip that rectangle. The client rectangle starts at 0,0, while the
// outer one is in screen coordinates.
int rects(nzp::Window w, nzp::Rect *outer, nzp::Rect *client)
{
    RECT r = {0, 0, 0, 0};
    BOOL ok = TRUE;
    if (client) {
        ok = GetClientRect(static_cast<HWND>(w), &r) && ok;
        *client = nzp::Rect{r.left, r.top, r.right, r.bottom};
    }
    if (outer) {
        // Cleared again so that a failed GetWindowRect gives zeros and not the client numbers. The
        // call stands left of && so that it runs even after an earlier failure.
        r = RECT{0, 0, 0, 0};
        ok = GetWindowRect(static_cast<HWND>(w), &r) && ok;
        *outer = nzp::Rect{r.left, r.top, r.right, r.bottom};
    }
    return ok;
}

// The result depends on the request: ShowWindow tells whether the window was visible before, not
// whether the call worked.
int show(nzp::Window w, int how)
{
    HWND hwnd = static_cast<HWND>(w);
    switch (how) {
    case nzp::kHide: return ShowWindow(hwnd, SW_HIDE);
    case nzp::kShow: return ShowWindow(hwnd, SW_SHOW);
    case nzp::kShowActive: return ShowWindow(hwnd, SW_SHOWNORMAL);
    case nzp::kPaint: return UpdateWindow(hwnd);
    case nzp::kIsVisible: return IsWindowVisible(hwnd);
    default: return SetForegroundWindow(hwnd) && SetFocus(hwnd);
    }
}

int caption(nzp::Window w, const char *text) { return SetWindowTextA(static_cast<HWND>(w), text); }

int screen(int which)
{
    if (which == nzp::kFullWidth) return GetSystemMetrics(SM_CXFULLSCREEN);
    if (which == nzp::kFullHeight) return GetSystemMetrics(SM_CYFULLSCREEN);
    HDC dc = GetDC(nullptr);
    // Depth is the product of both values: 1 plane of 32 bits gives 32.
    const int bpp = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(nullptr, dc);
    return bpp;
}

int enable(nzp::Window w, int on)
{
    HWND hwnd = static_cast<HWND>(w);
    // A negative value only asks. Both returns mean "disabled": here the present state, below the
    // state before the change, as EnableWindow reports it.
    if (on < 0) return !IsWindowEnabled(hwnd);
    return EnableWindow(hwnd, on ? TRUE : FALSE);
}

// A negative wait blocks until a message comes, zero only polls, and a positive one waits up to
// that many milliseconds. One call delivers at most one posted message.
int pump(int wait_ms)
{
    MSG msg;
    // The queue is looked at before waiting because MsgWaitForMultipleObjects does not wake for
    // input that an earlier check has already seen. PM_NOREMOVE leaves the message for GetMessageA
    // to take.
    if (wait_ms >= 0 && !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (wait_ms == 0 || MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(wait_ms), QS_ALLINPUT) != WAIT_OBJECT_0)
            return nzp::kNothing;
    }
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) return nzp::kQuit;   // an error would repeat for ever
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return nzp::kDelivered;
}

std::intptr_t send(nzp::Window w, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam)
{
    return SendMessageA(static_cast<HWND>(w), msg, wparam, lparam);
}

int post(nzp::Window w, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam)
{
    // PostQuitMessage lets messages already posted come out first; after them GetMessageA returns
    // 0 and pump reports kQuit.
    if (!w && msg == WM_QUIT) {
        PostQuitMessage(static_cast<int>(wparam));
        return TRUE;
    }
    return PostMessageA(static_cast<HWND>(w), msg, wparam, lparam);
}

void *get_dc(nzp::Window w) { return GetDC(static_cast<HWND>(w)); }

int release_dc(nzp::Window w, void *dc) { return ReleaseDC(static_cast<HWND>(w), static_cast<HDC>(dc)); }

// A header record: the 40-byte header and room for three channel masks and a zero word.
struct DibHeader {
    BITMAPINFOHEADER info;
    DWORD masks[4];
};
static_assert(sizeof(DibHeader) == 56, "a header record is 56 bytes");

// The indexed record: the colour table takes the place of the mask words,
// right behind the header where the platform looks for it.
struct DibIndexed {
    BITMAPINFOHEADER info;
    RGBQUAD colors[256];
};

// Static storage starts zeroed, so biSize == 0 marks a record that has not been built yet.
DibHeader g_direct[4];   // depths 15, 16, 24, 32
DibIndexed g_indexed;    // depth 8

struct DirectFormat { int bpp; DWORD masks[3]; };
// Entry i describes g_direct[i], so the two arrays must keep the same order. Depth 24 has no masks
// because it is sent as BI_RGB.
const DirectFormat kDirect[4] = {
    {15, {0x7C00, 0x03E0, 0x001F}},
    {16, {0xF800, 0x07E0, 0x001F}},
    {24, {0, 0, 0}},
    {32, {0x00FF0000, 0x0000FF00, 0x000000FF}},
};

void build_header(BITMAPINFOHEADER &h, int bpp)
{
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biPlanes = 1;
    // Depth 15 is also stored in 16-bit pixels; only the masks behind the header tell 5-5-5 from
    // 5-6-5.
    h.biBitCount = static_cast<WORD>(bpp == 15 ? 16 : bpp);
    h.biCompression = (bpp == 24 || bpp == 8) ? BI_RGB : BI_BITFIELDS;
}

// The header for the picture's depth, built on first use; null for depths without a format.
BITMAPINFOHEADER *header_for(const nzp::Picture &pic)
{
    BITMAPINFOHEADER *h = nullptr;
    if (pic.bpp == 8) {
        h = &g_indexed.info;
        if (h->biSize == 0) {
            std::memset(&g_indexed, 0, sizeof g_indexed);
            build_header(*h, 8);
        }
        // Copied on every call, so a changed palette takes effect at the next draw. The palette
        // must hold 256 entries, and the byte order is reversed: {255, 128, 0} becomes blue 0,
        // green 128, red 255.
        for (int i = 0; i < 256; ++i)
            g_indexed.colors[i] = RGBQUAD{pic.palette[i][2], pic.palette[i][1], pic.palette[i][0], 0};
    }
    // An indexed picture has set h already and skips this loop. An unlisted depth falls through
    // with h still null.
    for (int i = 0; i < 4 && !h; ++i) {
        if (kDirect[i].bpp != pic.bpp) continue;
        DibHeader &rec = g_direct[i];
        if (rec.info.biSize == 0) {
            std::memset(&rec, 0, sizeof rec);
            build_header(rec.info, pic.bpp);
            std::memcpy(rec.masks, kDirect[i].masks, sizeof kDirect[i].masks);
        }
        h = &rec.info;
    }
    return h;
}

int draw(void *dc, int dx, int dy, int dw, int dh, const nzp::Picture *pic, int sx, int sy, int sw, int sh)
{
    BITMAPINFOHEADER *h = header_for(*pic);
    if (!h) return 0;
    // The cached header is shared by all pictures of one depth, so the size is written before each
    // draw. It has no stride field: Windows takes rows as padded to four bytes, so 5 pixels at 24
    // bits use 16 bytes.
    h->biWidth = pic->w;
    h->biHeight = -pic->h;   // top-down: row 0 on top
    return StretchDIBits(static_cast<HDC>(dc), dx, dy, dw, dh, sx, sy, sw, sh, pic->pixels,
                         reinterpret_cast<const BITMAPINFO *>(h), DIB_RGB_COLORS, SRCCOPY);
}

COLORREF read_pixel(void *dc, int x, int y) { return GetPixel(static_cast<HDC>(dc), x, y); }

// Filled by position, so the order must follow the members of nzp::Ops. Neighbours with the same
// signature, such as pause and close, could be swapped without a compile error.
const nzp::Ops kOps = {
    open, destroy, move, rects, show, caption, screen, enable,
    pump, send, post,
    get_dc, release_dc, draw, read_pixel,
    win32_prompt,
    win32_audio_open, win32_audio_play, win32_audio_pause, win32_audio_close, win32_audio_status,
};

} // namespace

const nzp::Ops &nzp::ops() { return kOps; }
