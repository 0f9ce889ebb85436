// StretchDIBits: a device-independent bitmap scaled (nearest pixel, as
// COLORONCOLOR stretching does) into the surface behind a window DC.
#include "platform/sdl2/sdl_layer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

inline Uint32 load16(const Uint8 *row, int x)
{
    Uint16 v;
    std::memcpy(&v, row + 2 * x, 2);
    return v;
}

inline Uint32 load32(const Uint8 *row, int x)
{
    Uint32 v;
    std::memcpy(&v, row + 4 * x, 4);
    return v;
}

// Widens the top `bits` bits of a channel to 8 by repeating them.
inline Uint32 widen(Uint32 v, int bits)
{
    if (bits >= 8) return v >> (bits - 8);
    Uint32 out = 0;
    for (int filled = 0; filled < 8; filled += bits) out |= (v << 8 >> bits) >> filled;
    return out & 0xFF;
}

// Sources: pixel x of a DIB row as 0x00RRGGBB.
struct SrcIndexed {
    const Uint32 *colors;
    Uint32 operator()(const Uint8 *row, int x) const { return colors[row[x]]; }
};
struct Src555 {
    Uint32 operator()(const Uint8 *row, int x) const
    {
        const Uint32 v = load16(row, x);
        const Uint32 r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        return (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
    }
};
struct Src565 {
    Uint32 operator()(const Uint8 *row, int x) const
    {
        const Uint32 v = load16(row, x);
        const Uint32 r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    }
};
struct SrcBgr24 {
    Uint32 operator()(const Uint8 *row, int x) const
    {
        const Uint8 *p = row + 3 * x;
        return static_cast<Uint32>(p[2]) << 16 | static_cast<Uint32>(p[1]) << 8 | p[0];
    }
};
struct SrcXrgb32 {
    Uint32 operator()(const Uint8 *row, int x) const { return load32(row, x) & 0xFFFFFF; }
};
// Any other channel masks of a 16- or 32-bit DIB.
struct SrcMasked {
    int bytes;
    Uint32 mask[3];
    int shift[3], bits[3];
    Uint32 operator()(const Uint8 *row, int x) const
    {
        const Uint32 v = bytes == 2 ? load16(row, x) : load32(row, x);
        Uint32 out = 0;
        for (int c = 0; c < 3; ++c)
            if (bits[c]) out |= widen((v & mask[c]) >> shift[c], bits[c]) << (16 - 8 * c);
        return out;
    }
};

// Destinations: a surface pixel from 0x00RRGGBB.
struct DstXrgb32 {
    Uint32 alpha;
    void operator()(Uint8 *row, int x, Uint32 rgb) const { reinterpret_cast<Uint32 *>(row)[x] = rgb | alpha; }
};
struct DstRgb565 {
    void operator()(Uint8 *row, int x, Uint32 rgb) const
    {
        reinterpret_cast<Uint16 *>(row)[x] =
            static_cast<Uint16>((rgb >> 8 & 0xF800) | (rgb >> 5 & 0x07E0) | (rgb >> 3 & 0x001F));
    }
};
struct DstMapped {
    const SDL_PixelFormat *format;
    void operator()(Uint8 *row, int x, Uint32 rgb) const
    {
        const Uint32 v = SDL_MapRGB(format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                                    static_cast<Uint8>(rgb));
        Uint8 *p = row + x * format->BytesPerPixel;
        switch (format->BytesPerPixel) {
        case 1: *p = static_cast<Uint8>(v); break;
        case 2: *reinterpret_cast<Uint16 *>(p) = static_cast<Uint16>(v); break;
        case 3: p[0] = static_cast<Uint8>(v); p[1] = static_cast<Uint8>(v >> 8); p[2] = static_cast<Uint8>(v >> 16); break;
        default: *reinterpret_cast<Uint32 *>(p) = v; break;
        }
    }
};

// One scaling: for each destination column and row of the visible part, the
// source column and the source row in memory, -1 where it falls outside the DIB.
struct Job {
    const Uint8 *bits;
    int stride;
    Uint8 *dst;          // the first visible destination pixel
    int dst_pitch, dst_bytes;
    std::vector<int> xmap, ymap;
    bool all_columns;    // no -1 in xmap
};

template <class Src, class Dst>
void scale(const Job &job, const Src &src, const Dst &dst)
{
    const int cols = static_cast<int>(job.xmap.size());
    const int *xmap = job.xmap.data();
    for (size_t j = 0; j < job.ymap.size(); ++j) {
        const int sy = job.ymap[j];
        if (sy < 0) continue;
        Uint8 *out = job.dst + j * job.dst_pitch;
        if (j > 0 && job.all_columns && job.ymap[j - 1] == sy) {   // the same source row again
            std::memcpy(out, out - job.dst_pitch, static_cast<size_t>(cols) * job.dst_bytes);
            continue;
        }
        const Uint8 *in = job.bits + static_cast<std::ptrdiff_t>(sy) * job.stride;
        if (job.all_columns) {
            for (int i = 0; i < cols; ++i) dst(out, i, src(in, xmap[i]));
        } else {
            for (int i = 0; i < cols; ++i)
                if (xmap[i] >= 0) dst(out, i, src(in, xmap[i]));
        }
    }
}

template <class Src>
void scale_to_surface(const Job &job, const Src &src, const SDL_PixelFormat *f)
{
    if (f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF)
        scale(job, src, DstXrgb32{f->Amask});
    else if (f->BytesPerPixel == 2 && f->Rmask == 0xF800 && f->Gmask == 0x07E0 && f->Bmask == 0x001F)
        scale(job, src, DstRgb565{});
    else
        scale(job, src, DstMapped{f});
}

void describe_mask(Uint32 m, Uint32 &mask, int &shift, int &bits)
{
    mask = m;
    shift = bits = 0;
    if (!m) return;
    while (!(m & 1)) {
        m >>= 1;
        ++shift;
    }
    while (m & 1) {
        m >>= 1;
        ++bits;
    }
}

// Nearest-pixel map of `count` destination positions starting at `first`
// (relative to the destination rectangle of `dst_len`) into a source span.
// Rows are mapped through the DIB's bottom-up row numbers, which the source
// rectangle is given in whatever the DIB's orientation (Win32 does so), and
// then to memory rows.
void build_map(std::vector<int> &map, int first, int count, int dst_len, int src_start, int src_len,
               bool flip, int limit, bool rows, bool top_down)
{
    map.resize(static_cast<size_t>(std::max(0, count)));
    for (int n = 0; n < count; ++n) {
        long long k = first + n;
        if (flip) k = dst_len - 1 - k;
        long long s = (2 * k + 1) * src_len / (2LL * dst_len);
        if (rows) {
            s = src_start + src_len - 1 - s;   // the top of the destination shows the rectangle's top row
            if (top_down) s = limit - 1 - s;
        } else {
            s += src_start;
        }
        map[static_cast<size_t>(n)] = (s < 0 || s >= limit) ? -1 : static_cast<int>(s);
    }
}

} // namespace

int WINAPI StretchDIBits(HDC dc, int xdst, int ydst, int wdst, int hdst, int xsrc, int ysrc,
        int wsrc, int hsrc, const void *bits, const BITMAPINFO *info, UINT usage, DWORD rop)
{
    // Plain copies of colour DIBs; other raster operations and palette-index tables are not provided.
    if (!bits || !info || usage != DIB_RGB_COLORS || rop != SRCCOPY) return 0;
    const BITMAPINFOHEADER &h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == INT32_MIN)
        return 0;
    if (!wsrc || !hsrc || wsrc == INT32_MIN || hsrc == INT32_MIN || wdst == INT32_MIN || hdst == INT32_MIN)
        return 0;
    const int bpp = h.biBitCount;
    const bool fields = h.biCompression == BI_BITFIELDS;
    if (!(h.biCompression == BI_RGB || (fields && (bpp == 16 || bpp == 32)))) return 0;
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
    DcTarget t;
    if (!nz_dc_target(dc, t)) return 0;

    const int width = h.biWidth, height = std::abs(h.biHeight);
    const bool top_down = h.biHeight < 0;
    const long long stride = (static_cast<long long>(width) * bpp + 31) / 32 * 4;
    if (stride > INT32_MAX) return 0;
    const Uint8 *extra = reinterpret_cast<const Uint8 *>(info) + h.biSize;
    const int lines = height;   // what Win32 reports for any accepted call

    // Rectangles as left/top and positive extents; a negative extent runs back
    // from its origin pixel, and opposite signs mirror.
    const bool flip_x = (wdst < 0) != (wsrc < 0), flip_y = (hdst < 0) != (hsrc < 0);
    const int dl = wdst < 0 ? xdst + wdst + 1 : xdst, dw = std::abs(wdst);
    const int dt = hdst < 0 ? ydst + hdst + 1 : ydst, dh = std::abs(hdst);
    const int sl = wsrc < 0 ? xsrc + wsrc + 1 : xsrc, sw = std::abs(wsrc);
    const int st = hsrc < 0 ? ysrc + hsrc + 1 : ysrc, sh = std::abs(hsrc);

    // The visible part of the destination, in DC coordinates.
    const long long vx0 = std::max<long long>(dl, t.clip.x - t.ox);
    const long long vy0 = std::max<long long>(dt, t.clip.y - t.oy);
    const long long vx1 = std::min<long long>(static_cast<long long>(dl) + dw, t.clip.x + t.clip.w - t.ox);
    const long long vy1 = std::min<long long>(static_cast<long long>(dt) + dh, t.clip.y + t.clip.h - t.oy);
    if (!wdst || !hdst || vx0 >= vx1 || vy0 >= vy1) return lines;   // nothing to draw

    Job job;
    job.bits = static_cast<const Uint8 *>(bits);
    job.stride = static_cast<int>(stride);
    job.dst_bytes = t.surface->format->BytesPerPixel;
    job.dst_pitch = t.surface->pitch;
    job.dst = static_cast<Uint8 *>(t.surface->pixels) + (t.oy + vy0) * job.dst_pitch + (t.ox + vx0) * job.dst_bytes;
    build_map(job.xmap, static_cast<int>(vx0 - dl), static_cast<int>(vx1 - vx0), dw, sl, sw, flip_x, width, false,
              false);
    build_map(job.ymap, static_cast<int>(vy0 - dt), static_cast<int>(vy1 - vy0), dh, st, sh, flip_y, height, true,
              top_down);
    job.all_columns = std::find(job.xmap.begin(), job.xmap.end(), -1) == job.xmap.end();

    const SDL_PixelFormat *f = t.surface->format;
    if (bpp == 8) {
        Uint32 colors[256] = {};
        const int count = h.biClrUsed ? static_cast<int>(std::min<DWORD>(h.biClrUsed, 256)) : 256;
        const RGBQUAD *table = reinterpret_cast<const RGBQUAD *>(extra);
        for (int i = 0; i < count; ++i)
            colors[i] = static_cast<Uint32>(table[i].rgbRed) << 16 | static_cast<Uint32>(table[i].rgbGreen) << 8 |
                        table[i].rgbBlue;
        scale_to_surface(job, SrcIndexed{colors}, f);
    } else if (bpp == 24) {
        scale_to_surface(job, SrcBgr24{}, f);
    } else {
        // Masks follow a 40-byte header, or sit at that place inside a longer one.
        Uint32 m[3] = {0x7C00, 0x03E0, 0x001F};
        if (bpp == 32) m[0] = 0xFF0000, m[1] = 0xFF00, m[2] = 0xFF;
        if (fields) std::memcpy(m, reinterpret_cast<const Uint8 *>(info) + sizeof(BITMAPINFOHEADER), sizeof m);
        if (bpp == 16 && m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) scale_to_surface(job, Src555{}, f);
        else if (bpp == 16 && m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) scale_to_surface(job, Src565{}, f);
        else if (bpp == 32 && m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF) scale_to_surface(job, SrcXrgb32{}, f);
        else {
            SrcMasked src;
            src.bytes = bpp / 8;
            for (int c = 0; c < 3; ++c) describe_mask(m[c], src.mask[c], src.shift[c], src.bits[c]);
            scale_to_surface(job, src, f);
        }
    }
    nz_present(t, SDL_Rect{static_cast<int>(t.ox + vx0), static_cast<int>(t.oy + vy0), static_cast<int>(vx1 - vx0),
                           static_cast<int>(vy1 - vy0)});
    return lines;
}
