#include "file_rows.h"

#include "codec.h"
#include "core/core.h"
#include "convert/convert.h"

#include <cstdint>
#include <cstring>

namespace {

// Pixels of the converted row into the file's byte order, in place. The
// conversion stores host-order values; files are little-endian throughout.
void to_file_order(unsigned char *row, int depth, int w)
{
    if (nz_host_little_endian()) return;
    const int pb = nz_pixelbytes(depth);
    for (int x = 0; x < w; ++x) {
        unsigned char *p = row + x * pb;
        for (int i = 0, j = pb - 1; i < j; ++i, --j) {
            const unsigned char t = p[i];
            p[i] = p[j];
            p[j] = t;
        }
    }
}

} // namespace

bool nz_write_rows_bottom_up(ByteSink &out, const IBITMAP *bmp, const IRGB *pal, int depth, int align)
{
    const int w = bmp->w;
    const long long data = static_cast<long long>(w) * nz_pixelbytes(depth);
    const int row_bytes = static_cast<int>((data + align - 1) / align * align);   // never above the pitch
    IBITMAP *row = ibitmap_create(w, 1, depth);
    if (!row) return false;
    std::memset(row->pixel, 0, static_cast<size_t>(row->pitch));   // the padding stays zero
    const bool swap = (bmp->mode & IMODE_SWAPRB) != 0;
    unsigned char *dst = row->line[0];
    for (int y = bmp->h - 1; y >= 0 && out.ok(); --y) {
        const unsigned char *src = bmp->line[y];
        if (depth == 8) {
            std::memcpy(dst, src, static_cast<size_t>(w));
        } else {
            iconvert_slow(row, 0, 0, bmp, 0, y, w, 1, pal, swap ? ICONV_SWAPRB : 0);
            if (depth == 15 && bmp->bpp == 15 && !swap) {
                // A plain copy keeps the unused top bit; the file's is zero.
                for (int x = 0; x < w; ++x) dst[2 * x + (nz_host_little_endian() ? 1 : 0)] &= 0x7F;
            } else if (depth == 32 && swap) {
                // Exchanging the colours packs alpha 0; the file keeps the bitmap's alpha.
                const nz::Store<4> px;
                for (int x = 0; x < w; ++x)
                    px.put(dst + 4 * x, (px.load(dst + 4 * x) & 0xFFFFFFu) | (px.load(src + 4 * x) & 0xFF000000u));
            }
            to_file_order(dst, depth, w);
        }
        out.write(dst, row_bytes);
    }
    ibitmap_release(row);
    return out.ok();
}
