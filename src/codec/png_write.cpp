#include "png.h"
#include "row_buffer.h"

#include "common/assert_report.h"
#include "common/threads.h"
#include "core/core.h"
#include "convert/pixel_formats.h"

#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>

namespace {

constexpr int kIdatBytes = 1 << 16;   // deflate output gathered per IDAT chunk
constexpr int kLevel = 6;

inline void put_be32(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

bool write_all(ISTREAM *s, const unsigned char *p, std::size_t n)
{
    while (n > 0) {
        const int step = n > 0x40000000u ? 0x40000000 : static_cast<int>(n);
        if (is_write(s, p, step) != step) return false;
        p += step;
        n -= static_cast<std::size_t>(step);
    }
    return true;
}

bool write_chunk(ISTREAM *s, const char *type, const unsigned char *data, std::size_t n)
{
    unsigned char head[8], tail[4];
    put_be32(head, static_cast<std::uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(crc32(0L, Z_NULL, 0), head + 4, 4);
    if (n) crc = crc32(crc, data, static_cast<uInt>(n));
    put_be32(tail, static_cast<std::uint32_t>(crc));
    return write_all(s, head, 8) && (n == 0 || write_all(s, data, n)) && write_all(s, tail, 4);
}

// The transparent index of an 8-bit bitmap exactly where the GIF writer keeps
// one: its GIF89a marks (a user flag byte, `mode`, or bit 24 of `mask`) and a
// low half of `mask` that is not -1. -1 when there is none.
int transparent_index(const IBITMAP *bmp)
{
    const bool gif89a = bmp->mode != 0 || ((bmp->mask >> 16) & 0xFF) != 0 || ((bmp->mask >> 24) & 1) != 0;
    const int t = static_cast<std::int16_t>(bmp->mask & 0xFFFF);
    return gif89a && t >= 0 ? (t & 0xFF) : -1;
}

// Depths the writer takes; a row of 4 bytes a pixel must fit a byte count.
bool png_refuses(const IBITMAP *bmp)
{
    const int bpp = bmp->bpp;
    return (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) || bmp->w <= 0 || bmp->h <= 0 ||
           static_cast<long long>(bmp->w) * 4 >= 0x7FFFFFFF;
}

// A 32-bit bitmap carries alpha when `mode` says so or any top byte is not 0.
bool carries_alpha(const IBITMAP *bmp)
{
    if (bmp->mode & IMODE_ALPHA) return true;
    for (int y = 0; y < bmp->h; ++y) {
        const unsigned char *p = bmp->line[y];
        for (int x = 0; x < bmp->w; ++x)
            if (p[4 * x + (nz_host_little_endian() ? 3 : 0)] != 0) return true;
    }
    return false;
}

inline unsigned pixel_at(const unsigned char *row, int x, int bpp)
{
    switch (bpp) {
    case 15: case 16: { std::uint16_t v; std::memcpy(&v, row + 2 * x, 2); return v; }
    case 24: return iread24(row + 3 * x);
    default: { std::uint32_t v; std::memcpy(&v, row + 4 * x, 4); return v; }
    }
}

// Bitmap row `y` as PNG samples: R G B, or R G B A.
void pack_row(const IBITMAP *bmp, int y, int channels, const IRGB *pal, unsigned char *out)
{
    const unsigned char *row = bmp->line[y];
    const int swap = static_cast<int>(bmp->mode & IMODE_SWAPRB);
    for (int x = 0; x < bmp->w; ++x, out += channels) {
        const unsigned c = ipixel_to_argb(pixel_at(row, x, bmp->bpp), bmp->bpp, swap, pal);
        out[0] = static_cast<unsigned char>(c >> 16);
        out[1] = static_cast<unsigned char>(c >> 8);
        out[2] = static_cast<unsigned char>(c);
        if (channels == 4) out[3] = static_cast<unsigned char>(c >> 24);
    }
}

// Gathers the zlib stream into IDAT chunks of kIdatBytes.
class IdatWriter {
public:
    IdatWriter(ISTREAM *s, unsigned char *buf) : s_(s), buf_(buf) {}
    bool put(const unsigned char *p, std::size_t n)
    {
        while (n > 0) {
            const std::size_t step = n < kIdatBytes - used_ ? n : kIdatBytes - used_;
            std::memcpy(buf_ + used_, p, step);
            used_ += step;
            p += step;
            n -= step;
            if (used_ == kIdatBytes && !flush()) return false;
        }
        return true;
    }
    bool flush()
    {
        const bool ok = used_ == 0 || write_chunk(s_, "IDAT", buf_, used_);
        used_ = 0;
        return ok;
    }

private:
    ISTREAM *s_;
    unsigned char *buf_;
    std::size_t used_ = 0;
};

// The filtered picture is deflated in segments, each a raw deflate stream
// primed with the 32 KiB before it and ended by a sync flush (the last by the
// final block), so that the segments join into one zlib stream and can be
// compressed side by side. The segments depend only on the picture's size, so
// the file is the same whatever the number of threads.
constexpr std::size_t kSegment = 1 << 17;
constexpr std::size_t kWindow = 1 << 15;

// A picture too small for two threads is one segment: no priming to pay for.
std::size_t segment_bytes(std::size_t size)
{
    return size < 4 * kSegment ? size : kSegment;
}

// Threads for `bytes` of filtered picture: one per two segments at least, so
// that a thread's work outweighs its start on a busy machine; at most `cap`
// when it is not 0.
unsigned png_threads(std::size_t bytes, unsigned cap)
{
    return nz::thread_count(bytes / (2 * segment_bytes(bytes)), cap);
}

// The bytes the segments compress: the filtered picture in one block or, for
// palette indices (written unfiltered, as libpng writes them), the bitmap's
// own rows read in place, each behind a filter byte None.
struct ImageBytes {
    const unsigned char *block;   // null: the rows of `bmp`
    const IBITMAP *bmp;
    std::size_t size;

    // Points `*p` at the contiguous bytes from `pos` on, at most `n` of them,
    // and returns their count.
    std::size_t piece(std::size_t pos, std::size_t n, const unsigned char **p) const
    {
        static const unsigned char none = kPngNone;
        if (block) {
            *p = block + pos;
            return n;
        }
        const std::size_t row = static_cast<std::size_t>(bmp->w) + 1, x = pos % row;
        if (x == 0) {
            *p = &none;
            return 1;
        }
        *p = bmp->line[pos / row] + (x - 1);
        return n < row - x ? n : row - x;
    }

    // The `n` bytes from `pos` on in one run: in place, or gathered into `scratch`.
    const unsigned char *run(std::size_t pos, std::size_t n, unsigned char *scratch) const
    {
        const unsigned char *p;
        if (piece(pos, n, &p) == n) return p;
        for (std::size_t done = 0; done < n;) {
            const std::size_t k = piece(pos + done, n - done, &p);
            std::memcpy(scratch + done, p, k);
            done += k;
        }
        return scratch;
    }
};

struct Segments {
    ImageBytes src;
    std::size_t segment, count;
    unsigned char *out;       // room for each segment's output, `room` bytes apart
    std::size_t room;
    unsigned char *windows;   // kWindow bytes a thread, to gather a segment's dictionary
    struct Done {
        std::size_t out_size;
        std::uint32_t adler;
    } *done;                  // one a segment
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
};

// Compresses segments until none is left, on thread `t`. Allocates nothing:
// `z` was set up by the calling thread, so a host's allocator is only ever
// called there.
void deflate_segments(Segments &sg, z_stream *z, unsigned t)
{
    for (std::size_t i; (i = sg.next.fetch_add(1)) < sg.count;) {
        const std::size_t start = i * sg.segment, end = sg.src.size - start < sg.segment ? sg.src.size : start + sg.segment;
        const bool last = i + 1 == sg.count;
        bool ok = deflateReset(z) == Z_OK;
        if (ok && start > 0) {
            const std::size_t d = start < kWindow ? start : kWindow;
            const unsigned char *dict = sg.src.run(start - d, d, sg.windows + t * kWindow);
            ok = deflateSetDictionary(z, dict, static_cast<uInt>(d)) == Z_OK;
        }
        z->next_out = sg.out + i * sg.room;
        z->avail_out = static_cast<uInt>(sg.room);
        std::uint32_t adler = 1;
        for (std::size_t pos = start; ok && pos < end;) {
            const unsigned char *p;
            const std::size_t k = sg.src.piece(pos, end - pos, &p);
            adler = png_adler32(adler, p, k);
            z->next_in = const_cast<Bytef *>(p);
            z->avail_in = static_cast<uInt>(k);
            pos += k;
            const int flush = pos < end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
            const int r = deflate(z, flush);
            ok = flush == Z_FINISH ? r == Z_STREAM_END : r == Z_OK && z->avail_in == 0 && z->avail_out > 0;
        }
        if (!ok) sg.failed = true;
        sg.done[i] = {sg.room - z->avail_out, adler};
    }
}

// Packs and filters every row into `out` (filter byte, then the row), in bands
// of rows shared by the threads; each thread has two rows of `rows` to itself.
struct FilterJob {
    const IBITMAP *bmp;
    const IRGB *pal;
    int channels;
    std::size_t rb;
    unsigned char *rows, *out;
    std::atomic<int> next{0};
};
constexpr int kBand = 32;

void filter_bands(FilterJob &job, unsigned t)
{
    unsigned char *cur = job.rows + 2 * job.rb * t, *prev = cur + job.rb;
    for (int band; (band = job.next.fetch_add(1)) * kBand < job.bmp->h;) {
        const int y0 = band * kBand, y1 = y0 + kBand < job.bmp->h ? y0 + kBand : job.bmp->h;
        if (y0 == 0) std::memset(prev, 0, job.rb);
        else pack_row(job.bmp, y0 - 1, job.channels, job.pal, prev);
        for (int y = y0; y < y1; ++y) {
            unsigned char *f = job.out + static_cast<std::size_t>(y) * (job.rb + 1);
            pack_row(job.bmp, y, job.channels, job.pal, cur);
            f[0] = static_cast<unsigned char>(png_choose_filter(cur, prev, job.rb, job.channels, f + 1));
            unsigned char *swap = prev;
            prev = cur;
            cur = swap;
        }
    }
}

// The zlib stream of `src` into IDAT chunks.
bool write_image_data(IdatWriter &idat, const ImageBytes &src, bool filtered, unsigned threads)
{
    Segments sg;
    sg.src = src;
    sg.segment = segment_bytes(src.size);
    sg.count = (src.size + sg.segment - 1) / sg.segment;

    // One deflate state per thread, made here through the allocation slot.
    z_stream zs[nz::kMaxThreads] = {};
    unsigned made = 0;
    for (; made < threads; ++made) {
        zs[made].zalloc = png_zalloc;
        zs[made].zfree = png_zfree;
        if (deflateInit2(&zs[made], kLevel, Z_DEFLATED, -15, 8, filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK) break;
    }
    sg.room = made > 0 ? deflateBound(&zs[0], static_cast<uLong>(sg.segment)) + 64 : 0;
    const long long room = static_cast<long long>(sg.room) * static_cast<long long>(sg.count);
    RowBuffer out(room <= 0x7FFFFFFF ? static_cast<std::size_t>(room) : 0), windows(kWindow * made),
            done(sizeof(Segments::Done) * sg.count);
    bool ok = made > 0 && room <= 0x7FFFFFFF && out && windows && done;
    if (ok) {
        sg.out = out.get();
        sg.windows = windows.get();
        sg.done = reinterpret_cast<Segments::Done *>(done.get());
        nz::run_shared(made, [&sg, &zs](unsigned t) { deflate_segments(sg, &zs[t], t); });
        ok = !sg.failed;
    }
    for (unsigned t = 0; t < made; ++t) deflateEnd(&zs[t]);
    if (!ok) return false;

    static const unsigned char header[2] = {0x78, 0x9C};   // deflate, 32 KiB window, default level
    if (!idat.put(header, 2)) return false;
    uLong adler = adler32(0L, Z_NULL, 0);
    for (std::size_t i = 0; i < sg.count; ++i) {
        if (!idat.put(sg.out + i * sg.room, sg.done[i].out_size)) return false;
        const std::size_t n = i + 1 == sg.count ? src.size - i * sg.segment : sg.segment;
        adler = adler32_combine(adler, sg.done[i].adler, static_cast<z_off_t>(n));
    }
    unsigned char trailer[4];
    put_be32(trailer, static_cast<std::uint32_t>(adler));
    return idat.put(trailer, 4) && idat.flush();
}

} // namespace

int isave_png(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette)
{
    return png_save_threads(stream, bmp, palette, 0);
}

int png_save_threads(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette, unsigned threads_cap)
{
    NZ_REQUIRE(bmp, "bmp", NZ_AREA_IPICTURE, -1);
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, -1);
    if (png_refuses(bmp)) return -1;
    const int bpp = bmp->bpp;
    ibyteorder_init();
    const IRGB *pal = nz_palette_or_shared(palette);

    const int channels = bpp == 8 ? 1 : bpp == 32 && carries_alpha(bmp) ? 4 : 3;
    const std::size_t rb = static_cast<std::size_t>(bmp->w) * channels;
    const long long image = (static_cast<long long>(rb) + 1) * bmp->h;
    if (image > 0x7FFFFFFF) return -1;   // the filtered picture and its compressed form are single blocks
    const bool filter = channels != 1;
    const unsigned threads = png_threads(static_cast<std::size_t>(image), threads_cap);
    if (2LL * static_cast<long long>(rb) * threads > 0x7FFFFFFF) return -1;
    RowBuffer rows(filter ? 2 * rb * threads : 0), filtered(filter ? static_cast<std::size_t>(image) : 0),
            out(kIdatBytes);
    if (!rows || !filtered || !out) return -1;
    if (filter) {
        FilterJob job;
        job.bmp = bmp;
        job.pal = pal;
        job.channels = channels;
        job.rb = rb;
        job.rows = rows.get();
        job.out = filtered.get();
        nz::run_shared(threads, [&job](unsigned t) { filter_bands(job, t); });
    }

    unsigned char ihdr[13];
    put_be32(ihdr, static_cast<std::uint32_t>(bmp->w));
    put_be32(ihdr + 4, static_cast<std::uint32_t>(bmp->h));
    ihdr[8] = 8;
    ihdr[9] = static_cast<unsigned char>(channels == 1 ? 3 : channels == 4 ? 6 : 2);
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    if (!write_all(stream, kPngSignature, 8) || !write_chunk(stream, "IHDR", ihdr, 13)) return -1;
    if (channels == 1) {
        unsigned char plte[256 * 3], trns[256];
        for (int i = 0; i < 256; ++i) {
            plte[3 * i] = pal[i].r;
            plte[3 * i + 1] = pal[i].g;
            plte[3 * i + 2] = pal[i].b;
        }
        if (!write_chunk(stream, "PLTE", plte, sizeof plte)) return -1;
        const int t = transparent_index(bmp);
        if (t >= 0) {
            std::memset(trns, 255, sizeof trns);
            trns[t] = 0;
            if (!write_chunk(stream, "tRNS", trns, static_cast<std::size_t>(t) + 1)) return -1;
        }
    }
    IdatWriter idat(stream, out.get());
    const ImageBytes src{filter ? filtered.get() : nullptr, bmp, static_cast<std::size_t>(image)};
    if (!write_image_data(idat, src, filter, threads)) return -1;
    return write_chunk(stream, "IEND", nullptr, 0) ? 0 : -1;
}

NZ_API int NZ_CDECL isave_png_file(const char *filename, const IBITMAP *bmp, const IRGB *palette)
{
    return nz_save_file(filename, bmp, palette, {png_refuses, isave_png});
}
