// Presentation through SDL's renderer: the picture's rectangle goes into a
// streaming texture as 32-bit colours, is scaled nearest-neighbour into
// the window's canvas, so partial draws add up as on a Win32 window, and the
// canvas is shown. The canvas is a target texture on a GPU, which scales;
// the software renderer draws straight into the window's buffer.
#include "platform/sdl2/sdl2_layer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The texture holds 32-bit colours. 8-bit pixels go through the palette, 24-bit
// ones gain a fourth byte, and 15- and 16-bit ones have their channels widened
// by repeating their top bits, as Win32 shows them (and SDL's renderers do not
// all); 32-bit pixels are copied as they are.
template <int GreenBits>
inline Uint32 widen16(unsigned v)
{
    const unsigned r = v >> (5 + GreenBits) & 31, g = v >> 5 & ((1u << GreenBits) - 1), b = v & 31;
    const unsigned g8 = GreenBits == 6 ? (g << 2 | g >> 4) : (g << 3 | g >> 2);
    return (r << 3 | r >> 2) << 16 | g8 << 8 | (b << 3 | b >> 2);
}

// Pixel x of a row as a 32-bit colour.
struct Pixel8 {
    const unsigned char (*palette)[4];
    Uint32 operator()(const unsigned char *row, int x) const
    {
        const unsigned char *c = palette[row[x]];
        return static_cast<Uint32>(c[0]) << 16 | static_cast<Uint32>(c[1]) << 8 | c[2];
    }
};
// 15- and 16-bit pixels through a table of all 65536 values, built on first use.
template <int GreenBits>
struct Pixel16 {
    const Uint32 *table = colours();
    static const Uint32 *colours()
    {
        static const std::vector<Uint32> all = [] {
            std::vector<Uint32> t(65536);
            for (unsigned v = 0; v < 65536; ++v) t[v] = widen16<GreenBits>(v);
            return t;
        }();
        return all.data();
    }
    Uint32 operator()(const unsigned char *row, int x) const
    {
        Uint16 v;
        std::memcpy(&v, row + 2 * x, 2);
        return table[v];
    }
};
struct Pixel24 {
    Uint32 operator()(const unsigned char *row, int x) const
    {
        const unsigned char *p = row + 3 * x;
        return static_cast<Uint32>(p[2]) << 16 | static_cast<Uint32>(p[1]) << 8 | p[0];
    }
};
struct Pixel32 {
    Uint32 operator()(const unsigned char *row, int x) const
    {
        Uint32 v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
};

// Rows of `n` pixels, each repeated `kx` times across and the row `ky` times
// down: a whole-factor scale done while the colours are written.
template <class Pixel>
void spread(const Pixel &pixel, const unsigned char *first, int pitch, int n, int rows, int kx, int ky,
            unsigned char *out, int out_pitch)
{
    const std::size_t row_bytes = static_cast<std::size_t>(n) * kx * 4;
    for (int y = 0; y < rows; ++y, first += pitch) {
        Uint32 *o = reinterpret_cast<Uint32 *>(out);
        if (kx == 1) {
            for (int x = 0; x < n; ++x) o[x] = pixel(first, x);
        } else if (kx == 2) {
            for (int x = 0; x < n; ++x) o[2 * x] = o[2 * x + 1] = pixel(first, x);
        } else {
            for (int x = 0; x < n; ++x, o += kx) std::fill(o, o + kx, pixel(first, x));
        }
        for (int k = 1; k < ky; ++k) std::memcpy(out + static_cast<std::ptrdiff_t>(k) * out_pitch, out, row_bytes);
        out += static_cast<std::ptrdiff_t>(ky) * out_pitch;
    }
}

bool ensure_upload(SdlWindow *w, int width, int height)
{
    if (w->upload && w->upload_w >= width && w->upload_h >= height) return true;
    if (w->upload) SDL_DestroyTexture(w->upload);
    // A pixel more per row than asked: SDL copies rows a multiple of 16 bytes
    // apart with non-temporal stores, which send the frame out to memory just
    // before the X server reads it back.
    w->upload_w = std::max(width + 1, w->upload_w);
    w->upload_h = std::max(height, w->upload_h);
    w->upload = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w->upload_w,
                                  w->upload_h);
    if (w->upload) SDL_SetTextureScaleMode(w->upload, SDL_ScaleModeNearest);
    return w->upload != nullptr;
}

// Writes rows top..top+height of columns left..left+width of the picture into
// the texture's top left corner, scaled by kx across and ky down.
bool upload(SdlWindow *w, const nzp::Picture &pic, int left, int top, int width, int height, int kx, int ky)
{
    const SDL_Rect area = {0, 0, width * kx, height * ky};
    void *memory = nullptr;
    int out_pitch = 0;
    if (!ensure_upload(w, area.w, area.h) || SDL_LockTexture(w->upload, &area, &memory, &out_pitch) != 0) return false;
    const int bytes = pic.bpp == 15 ? 2 : pic.bpp / 8;
    const unsigned char *first = static_cast<const unsigned char *>(pic.pixels) + static_cast<std::ptrdiff_t>(top) * pic.pitch +
                                 left * bytes;
    unsigned char *out = static_cast<unsigned char *>(memory);
    switch (pic.bpp) {
    case 8: spread(Pixel8{pic.palette}, first, pic.pitch, width, height, kx, ky, out, out_pitch); break;
    case 15: spread(Pixel16<5>{}, first, pic.pitch, width, height, kx, ky, out, out_pitch); break;
    case 16: spread(Pixel16<6>{}, first, pic.pitch, width, height, kx, ky, out, out_pitch); break;
    case 24: spread(Pixel24{}, first, pic.pitch, width, height, kx, ky, out, out_pitch); break;
    default: spread(Pixel32{}, first, pic.pitch, width, height, kx, ky, out, out_pitch); break;
    }
    SDL_UnlockTexture(w->upload);
    return true;
}

bool software_renderer(SDL_Renderer *renderer)
{
    SDL_RendererInfo info;
    return SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
}

} // namespace

bool sdl_make_canvas(SdlWindow *w)
{
    // The software renderer keeps what is drawn in the window's own buffer:
    // it is the canvas where it holds 32-bit colours, as Win32's would.
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(w->renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) &&
        SDL_BYTESPERPIXEL(SDL_GetWindowPixelFormat(w->sdl)) == 4)
        return true;
    SDL_Texture *canvas = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                            w->client_w, w->client_h);
    if (!canvas) return false;
    SDL_SetRenderTarget(w->renderer, canvas);
    SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
    SDL_RenderClear(w->renderer);
    if (w->canvas) {
        int ow = 0, oh = 0;
        SDL_QueryTexture(w->canvas, nullptr, nullptr, &ow, &oh);
        const SDL_Rect kept = {0, 0, std::min(ow, w->client_w), std::min(oh, w->client_h)};
        SDL_RenderCopy(w->renderer, w->canvas, &kept, &kept);
        SDL_DestroyTexture(w->canvas);
    }
    w->canvas = canvas;
    return true;
}

void sdl_present(SdlWindow *w)
{
    if (!w->visible) return;
    if (w->canvas) {
        SDL_SetRenderTarget(w->renderer, nullptr);
        SDL_RenderCopy(w->renderer, w->canvas, nullptr, nullptr);
    }
    SDL_RenderPresent(w->renderer);
}

// A window's device context is the window itself; there is none for the screen.
void *sdl_get_dc(nzp::Window w) { return sdl_live(w); }

int sdl_release_dc(nzp::Window, void *dc) { return sdl_live(dc) ? 1 : 0; }

// StretchDIBits' rules: the source rectangle's y counts from the bottom row
// even for a top-down picture; a negative size mirrors, a destination width
// of -4 at x 10 covering x 7..10; the result is the picture's row count.
int sdl_draw(void *dc, int dx, int dy, int dw, int dh, const nzp::Picture *pic, int sx, int sy, int sw, int sh)
{
    SdlWindow *w = sdl_live(dc);
    if (!w || !pic || sw == 0 || sh == 0) return 0;
    if (dw == 0 || dh == 0) return pic->h;
    int flip = SDL_FLIP_NONE;
    if (dw < 0) { dx += dw + 1; dw = -dw; flip ^= SDL_FLIP_HORIZONTAL; }
    if (dh < 0) { dy += dh + 1; dh = -dh; flip ^= SDL_FLIP_VERTICAL; }
    if (sw < 0) { sx += sw; sw = -sw; flip ^= SDL_FLIP_HORIZONTAL; }
    if (sh < 0) { sy += sh; sh = -sh; flip ^= SDL_FLIP_VERTICAL; }
    const int top = pic->h - sy - sh;
    // Only what lies inside the picture is read; the destination shrinks with it.
    const int left = std::max(sx, 0), right = std::min(sx + sw, pic->w);
    const int upper = std::max(top, 0), lower = std::min(top + sh, pic->h);
    if (left >= right || upper >= lower) return pic->h;
    const double fx = static_cast<double>(dw) / sw, fy = static_cast<double>(dh) / sh;
    SDL_Rect from = {0, 0, right - left, lower - upper};
    const int x0 = static_cast<int>(dx + (left - sx) * fx + 0.5), x1 = static_cast<int>(dx + (right - sx) * fx + 0.5);
    const int y0 = static_cast<int>(dy + (upper - top) * fy + 0.5), y1 = static_cast<int>(dy + (lower - top) * fy + 0.5);
    const SDL_Rect to = {x0, y0, x1 - x0, y1 - y0};
    // SDL's software stretch is slow: a whole factor inside the window is
    // scaled here as the colours are written, and the renderer copies 1:1.
    // A GPU scales by itself.
    const int kx = dw / sw, ky = dh / sh;
    const bool whole = flip == SDL_FLIP_NONE && kx * sw == dw && ky * sh == dh && x0 >= 0 && y0 >= 0 &&
                       x1 <= w->client_w && y1 <= w->client_h && software_renderer(w->renderer);
    if (whole) from = {0, 0, to.w, to.h};
    if (!upload(w, *pic, left, upper, right - left, lower - upper, whole ? kx : 1, whole ? ky : 1)) return 0;
    SDL_SetRenderTarget(w->renderer, w->canvas);
    if (flip == SDL_FLIP_NONE) SDL_RenderCopy(w->renderer, w->upload, &from, &to);
    else SDL_RenderCopyEx(w->renderer, w->upload, &from, &to, 0, nullptr, static_cast<SDL_RendererFlip>(flip));
    sdl_present(w);
    return pic->h;
}

COLORREF sdl_read_pixel(void *dc, int x, int y)
{
    SdlWindow *w = sdl_live(dc);
    if (!w || x < 0 || y < 0 || x >= w->client_w || y >= w->client_h) return CLR_INVALID;
    Uint32 v = 0;
    const SDL_Rect one = {x, y, 1, 1};
    SDL_SetRenderTarget(w->renderer, w->canvas);
    if (SDL_RenderReadPixels(w->renderer, &one, SDL_PIXELFORMAT_RGB888, &v, 4) != 0) return CLR_INVALID;
    return RGB(v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF);
}
