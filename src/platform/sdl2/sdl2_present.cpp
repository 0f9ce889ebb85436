// Presentation through SDL's renderer: the picture's rectangle goes into a
// streaming texture as it lies in memory, is scaled nearest-neighbour into
// the window's canvas, so partial draws add up as on a Win32 window, and the
// canvas is shown. The canvas is a target texture on a GPU, which scales;
// the software renderer draws straight into the window's buffer.
#include "platform/sdl2/sdl2_layer.h"

#include <algorithm>

namespace {

// The texture format holding the picture's pixels unchanged: 24 and 32 bits.
// 8-bit pixels, and 15- and 16-bit ones (whose channels Win32 widens by
// repeating their top bits, as SDL's renderers do not all), are turned into
// 32-bit colours first.
Uint32 texture_format(int bpp) { return bpp == 24 ? SDL_PIXELFORMAT_BGR24 : SDL_PIXELFORMAT_RGB888; }

Uint32 widen(unsigned v, int bits, int shift)
{
    const unsigned c = v >> shift & ((1u << bits) - 1);
    return (c << (8 - bits) | c >> (2 * bits - 8)) & 0xFF;
}

// One row of `n` pixels as 32-bit colours.
void widen_row(const nzp::Picture &pic, const unsigned char *row, Uint32 *out, int n)
{
    if (pic.bpp == 8) {
        for (int x = 0; x < n; ++x) {
            const unsigned char *c = pic.palette[row[x]];
            out[x] = static_cast<Uint32>(c[0]) << 16 | static_cast<Uint32>(c[1]) << 8 | c[2];
        }
        return;
    }
    const int green_bits = pic.bpp == 15 ? 5 : 6, red_shift = pic.bpp == 15 ? 10 : 11;
    for (int x = 0; x < n; ++x) {
        const unsigned v = static_cast<unsigned>(row[2 * x]) | static_cast<unsigned>(row[2 * x + 1]) << 8;
        out[x] = widen(v, 5, red_shift) << 16 | widen(v, green_bits, 5) << 8 | widen(v, 5, 0);
    }
}

bool ensure_upload(SdlWindow *w, Uint32 format, int width, int height)
{
    if (w->upload && w->upload_format == format && w->upload_w >= width && w->upload_h >= height) return true;
    if (w->upload) SDL_DestroyTexture(w->upload);
    w->upload_w = std::max(width, w->upload_format == format ? w->upload_w : 0);
    w->upload_h = std::max(height, w->upload_format == format ? w->upload_h : 0);
    w->upload_format = format;
    w->upload = SDL_CreateTexture(w->renderer, format, SDL_TEXTUREACCESS_STREAMING, w->upload_w, w->upload_h);
    if (w->upload) SDL_SetTextureScaleMode(w->upload, SDL_ScaleModeNearest);
    return w->upload != nullptr;
}

// Uploads rows top..top+height of columns left..left+width of the picture.
bool upload(SdlWindow *w, const nzp::Picture &pic, int left, int top, int width, int height)
{
    const Uint32 format = texture_format(pic.bpp);
    if (!ensure_upload(w, format, width, height)) return false;
    const int bytes = pic.bpp == 15 ? 2 : pic.bpp / 8;
    const unsigned char *first = static_cast<const unsigned char *>(pic.pixels) + static_cast<std::ptrdiff_t>(top) * pic.pitch +
                                 left * bytes;
    const SDL_Rect area = {0, 0, width, height};
    if (pic.bpp == 24 || pic.bpp == 32) return SDL_UpdateTexture(w->upload, &area, first, pic.pitch) == 0;
    w->widened.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const unsigned char *row = first + static_cast<std::ptrdiff_t>(y) * pic.pitch;
        widen_row(pic, row, &w->widened[static_cast<std::size_t>(y) * width], width);
    }
    return SDL_UpdateTexture(w->upload, &area, w->widened.data(), width * 4) == 0;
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
    const SDL_Rect from = {0, 0, right - left, lower - upper};
    const int x0 = static_cast<int>(dx + (left - sx) * fx + 0.5), x1 = static_cast<int>(dx + (right - sx) * fx + 0.5);
    const int y0 = static_cast<int>(dy + (upper - top) * fy + 0.5), y1 = static_cast<int>(dy + (lower - top) * fy + 0.5);
    const SDL_Rect to = {x0, y0, x1 - x0, y1 - y0};
    if (!upload(w, *pic, left, upper, from.w, from.h)) return 0;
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
