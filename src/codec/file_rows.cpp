/*
 * Turns a bitmap into padded file rows, bottom row first, using one scratch row that is refilled
 * for each line and handed to the sink. Indices are copied as they are, while other depths go
 * through the converter in the layout chosen from the depth. The sink remembers a failed write,
 * which ends the loop and becomes the result.
 */
#include "file_rows.h"

#include "codec.h"
#include "core/core.h"
#include "convert/convert.h"

#include <cstdint>
#include <cstring>

namespace {

// Reached only for depths other than 8. Whatever is not 15 or 24 falls through to four-byte
// pixels, so a new depth needs its own case here.
IFileRow file_layout(int depth)
{
    if (depth == 15) return IFileRow::le555;
    return depth == 24 ? IFileRow::bgr888 : IFileRow::bgra8888;
}

} // namespace

bool nz_write_rows_bottom_up(ByteSink &out, const IBITMAP *bmp, const IRGB *pal, int depth, int align)
{
    const int w = bmp->w;
    // Widened before multiplying, so the product cannot overflow an int.
    const long long data = static_cast<long long>(w) * nz_pixelbytes(depth);
    // Rounds up to a multiple of align: 5 pixels of 3 bytes with align 4 give (15 + 3) / 4 * 4 =
    // 16, so one padding byte.
    const int row_bytes = static_cast<int>((data + align - 1) / align * align);   // never above the pitch
    auto *row = static_cast<unsigned char *>(nz_slot_malloc(static_cast<size_t>(row_bytes)));
    if (!row) return false;
    // Clearing once is enough because the copy or conversion of each row refills only the pixel
    // bytes at the front.
    std::memset(row, 0, static_cast<size_t>(row_bytes));   // the padding stays zero
    const int swap = (bmp->mode & IMODE_SWAPRB) != 0;
    for (int y = bmp->h - 1; y >= 0 && out.ok(); --y) {
        // Copies w bytes without looking at bpp, so depth 8 requires an 8-bit bitmap; pal and swap
        // play no part here.
        if (depth == 8) std::memcpy(row, bmp->line[y], static_cast<size_t>(w));
        else iconvert_file_row(bmp->line[y], bmp->bpp, w, pal, swap, file_layout(depth), row);
        out.write(row, row_bytes);
    }
    // A failed write leaves through the loop condition, not a return, so the row is freed on that
    // path too.
    nz_slot_free(row);
    return out.ok();
}
