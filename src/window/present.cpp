// Presenting bitmaps: a cached DIB header per depth over the bitmap's own
// pixel buffer, and the cached device context of the main window.
#include "convert/pixel_formats.h"
#include "window/window.h"
#include "window/window_state.h"

#include <cstring>

namespace {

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

DibHeader g_direct[4];   // depths 15, 16, 24, 32
DibIndexed g_indexed;    // depth 8

struct DirectFormat { int bpp; DWORD masks[3]; };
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
    h.biBitCount = static_cast<WORD>(bpp == 15 ? 16 : bpp);
    h.biCompression = (bpp == 24 || bpp == 8) ? BI_RGB : BI_BITFIELDS;
}

// The header for `bpp`, built on first use; null for depths without a pixel format.
BITMAPINFOHEADER *header_for(int bpp)
{
    BITMAPINFOHEADER *h = nullptr;
    if (bpp == 8) {
        h = &g_indexed.info;
        if (h->biSize == 0) {
            std::memset(&g_indexed, 0, sizeof g_indexed);
            build_header(*h, 8);
        }
        for (int i = 0; i < 256; ++i) {
            const IRGB &c = ishared_palette[i];
            g_indexed.colors[i] = RGBQUAD{c.b, c.g, c.r, 0};
        }
    }
    for (int i = 0; i < 4 && !h; ++i) {
        if (kDirect[i].bpp != bpp) continue;
        DibHeader &rec = g_direct[i];
        if (rec.info.biSize == 0) {
            std::memset(&rec, 0, sizeof rec);
            build_header(rec.info, bpp);
            std::memcpy(rec.masks, kDirect[i].masks, sizeof kDirect[i].masks);
        }
        h = &rec.info;
    }
    return h;
}

} // namespace

NZ_API int NZ_CDECL idraw2dc(void *hdc, int dx, int dy, int dw, int dh,
        const IBITMAP *bmp, int sx, int sy, int sw, int sh)
{
    if (!bmp) return 0;
    BITMAPINFOHEADER *h = header_for(bmp->bpp);
    if (!h) return 0;   // no DIB format for this depth: nothing is drawn
    h->biWidth = bmp->w;
    h->biHeight = -bmp->h;   // top-down: row 0 on top
    return StretchDIBits(static_cast<HDC>(hdc), dx, dy, dw, dh, sx, sy, sw, sh, bmp->pixel,
                         reinterpret_cast<const BITMAPINFO *>(h), DIB_RGB_COLORS, SRCCOPY);
}

NZ_API void *NZ_CDECL iWinGetDC(void)
{
    WindowState &s = nz_window_state();
    if (!s.dc) s.dc = GetDC(s.main);
    return s.dc;
}

NZ_API int NZ_CDECL iWinReleaseDC(void)
{
    WindowState &s = nz_window_state();
    if (!s.dc) return 0;
    const int released = ReleaseDC(s.main, s.dc);
    s.dc = nullptr;
    return released;
}
