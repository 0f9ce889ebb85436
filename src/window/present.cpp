// Presenting bitmaps: the bitmap's own pixel buffer handed to the platform,
// and the cached device context of the main window.
#include "convert/pixel_formats.h"
#include "window/window.h"
#include "window/window_state.h"

namespace {

bool has_pixel_format(int bpp) { return bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32; }

} // namespace

NZ_API int NZ_CDECL idraw2dc(void *hdc, int dx, int dy, int dw, int dh,
        const IBITMAP *bmp, int sx, int sy, int sw, int sh)
{
    if (!bmp || !has_pixel_format(bmp->bpp)) return 0;   // nothing is drawn for other depths
    static_assert(sizeof(IRGB) == 4, "a palette entry is red, green, blue and one unused byte");
    const nzp::Picture pic = {bmp->pixel, bmp->w, bmp->h, static_cast<int>(bmp->pitch), bmp->bpp,
                              reinterpret_cast<const unsigned char (*)[4]>(ishared_palette)};
    return nzp::ops().draw(hdc, dx, dy, dw, dh, &pic, sx, sy, sw, sh);
}

NZ_API void *NZ_CDECL iWinGetDC(void)
{
    WindowState &s = nz_window_state();
    if (!s.dc) s.dc = nzp::ops().get_dc(s.main);
    return s.dc;
}

NZ_API int NZ_CDECL iWinReleaseDC(void)
{
    WindowState &s = nz_window_state();
    if (!s.dc) return 0;
    const int released = nzp::ops().release_dc(s.main, s.dc);
    s.dc = nullptr;
    return released;
}
