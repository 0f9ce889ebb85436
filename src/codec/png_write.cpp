#include "png.h"
#include "row_buffer.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "convert/pixel_formats.h"

#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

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

// Bitmap row `y` as PNG samples: indices, R G B, or R G B A.
void pack_row(const IBITMAP *bmp, int y, int channels, const IRGB *pal, unsigned char *out)
{
    const unsigned char *row = bmp->line[y];
    if (channels == 1) {
        std::memcpy(out, row, static_cast<std::size_t>(bmp->w));
        return;
    }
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

// The filtered picture is deflated in segments of kSegment bytes, each a raw
// deflate stream primed with the 32 KiB before it and ended by a sync flush
// (the last by the final block), so that the segments join into one zlib
// stream and can be compressed side by side. The segments depend only on the
// picture, so the file is the same whatever the number of threads.
constexpr std::size_t kSegment = 1 << 18;
constexpr std::size_t kWindow = 1 << 15;
constexpr unsigned kMaxThreads = 8;

// Runs `work(t)` on `threads` threads, this one included; the work units are
// taken from a shared counter, so fewer threads (when one cannot start) only
// take longer.
template <typename Work>
void run_shared(unsigned threads, const Work &work)
{
    std::thread helpers[kMaxThreads];
    unsigned started = 0;
    for (unsigned t = 1; t < threads && t < kMaxThreads; ++t) {
        try {
            helpers[t] = std::thread([&work, t] { work(t); });
            ++started;
        } catch (...) {
            break;
        }
    }
    work(0);
    for (unsigned t = 1; t <= started; ++t) helpers[t].join();
}

// Threads for `bytes` of filtered picture: one per two segments at least, so
// that a thread's work outweighs its start on a busy machine.
unsigned thread_count(std::size_t bytes)
{
    const std::size_t wanted = bytes / (2 * kSegment);
    unsigned n = std::thread::hardware_concurrency();
    n = n < 1 ? 1 : n > kMaxThreads ? kMaxThreads : n;
    return wanted < 1 ? 1 : wanted < n ? static_cast<unsigned>(wanted) : n;
}

struct Segments {
    const unsigned char *data;
    std::size_t size, segment, count;
    unsigned char *out;   // room for each segment's output, `room` bytes apart
    std::size_t room;
    std::vector<std::size_t> out_size;
    std::vector<uLong> adler;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
};

// Compresses segments until none is left. Allocates nothing: `z` was set up
// by the calling thread, so a host's allocator is only ever called there.
void deflate_segments(Segments &sg, z_stream *z)
{
    for (std::size_t i; (i = sg.next.fetch_add(1)) < sg.count;) {
        const std::size_t start = i * sg.segment, n = sg.size - start < sg.segment ? sg.size - start : sg.segment;
        const bool last = i + 1 == sg.count;
        bool ok = deflateReset(z) == Z_OK;
        if (ok && start > 0) {
            const std::size_t d = start < kWindow ? start : kWindow;
            ok = deflateSetDictionary(z, sg.data + start - d, static_cast<uInt>(d)) == Z_OK;
        }
        z->next_in = const_cast<Bytef *>(sg.data + start);
        z->avail_in = static_cast<uInt>(n);
        z->next_out = sg.out + i * sg.room;
        z->avail_out = static_cast<uInt>(sg.room);
        const int r = ok ? deflate(z, last ? Z_FINISH : Z_SYNC_FLUSH) : Z_STREAM_ERROR;
        ok = last ? r == Z_STREAM_END : r == Z_OK && z->avail_in == 0 && z->avail_out > 0;
        if (!ok) sg.failed = true;
        sg.out_size[i] = sg.room - z->avail_out;
        sg.adler[i] = adler32(adler32(0L, Z_NULL, 0), sg.data + start, static_cast<uInt>(n));
    }
}

// Packs and filters every row into `out` (filter byte, then the row), in bands
// of rows shared by the threads; each thread has two rows of `rows` to itself.
struct FilterJob {
    const IBITMAP *bmp;
    const IRGB *pal;
    int channels;
    bool filter;   // palette indices go unfiltered, as libpng writes them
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
            if (job.filter) {
                f[0] = static_cast<unsigned char>(png_choose_filter(cur, prev, job.rb, job.channels, f + 1));
            } else {
                f[0] = kPngNone;
                std::memcpy(f + 1, cur, job.rb);
            }
            unsigned char *swap = prev;
            prev = cur;
            cur = swap;
        }
    }
}

// The zlib stream of `data` into IDAT chunks.
bool write_image_data(IdatWriter &idat, const unsigned char *data, std::size_t size, bool filtered,
        unsigned threads)
{
    Segments sg;
    sg.data = data;
    sg.size = size;
    // A picture too small for two threads is one segment: no priming to pay for.
    sg.segment = size < 4 * kSegment ? size : kSegment;
    sg.count = (size + sg.segment - 1) / sg.segment;

    // One deflate state per thread, made here through the allocation slot.
    z_stream zs[kMaxThreads] = {};
    unsigned made = 0;
    for (; made < threads; ++made) {
        zs[made].zalloc = png_zalloc;
        zs[made].zfree = png_zfree;
        if (deflateInit2(&zs[made], kLevel, Z_DEFLATED, -15, 8, filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK) break;
    }
    sg.room = made > 0 ? deflateBound(&zs[0], static_cast<uLong>(sg.segment)) + 64 : 0;
    const long long room = static_cast<long long>(sg.room) * static_cast<long long>(sg.count);
    RowBuffer out(room <= 0x7FFFFFFF ? static_cast<std::size_t>(room) : 0);
    bool ok = made > 0 && room <= 0x7FFFFFFF && out;
    if (ok) {
        sg.out = out.get();
        sg.out_size.assign(sg.count, 0);
        sg.adler.assign(sg.count, 0);
        run_shared(made, [&sg, &zs](unsigned t) { deflate_segments(sg, &zs[t]); });
        ok = !sg.failed;
    }
    for (unsigned t = 0; t < made; ++t) deflateEnd(&zs[t]);
    if (!ok) return false;

    static const unsigned char header[2] = {0x78, 0x9C};   // deflate, 32 KiB window, default level
    if (!idat.put(header, 2)) return false;
    uLong adler = adler32(0L, Z_NULL, 0);
    for (std::size_t i = 0; i < sg.count; ++i) {
        if (!idat.put(sg.out + i * sg.room, sg.out_size[i])) return false;
        const std::size_t n = i + 1 == sg.count ? size - i * sg.segment : sg.segment;
        adler = adler32_combine(adler, sg.adler[i], static_cast<z_off_t>(n));
    }
    unsigned char trailer[4];
    put_be32(trailer, static_cast<std::uint32_t>(adler));
    return idat.put(trailer, 4) && idat.flush();
}

} // namespace

int isave_png(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette)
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
    if (image > 0x7FFFFFFF) return -1;   // the filtered picture is one block
    const bool filter = channels != 1;
    const unsigned threads = thread_count(static_cast<std::size_t>(image));
    if (2LL * static_cast<long long>(rb) * threads > 0x7FFFFFFF) return -1;
    RowBuffer rows(2 * rb * threads), filtered(static_cast<std::size_t>(image)), out(kIdatBytes);
    if (!rows || !filtered || !out) return -1;
    FilterJob job;
    job.bmp = bmp;
    job.pal = pal;
    job.channels = channels;
    job.filter = filter;
    job.rb = rb;
    job.rows = rows.get();
    job.out = filtered.get();
    run_shared(threads, [&job](unsigned t) { filter_bands(job, t); });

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
    if (!write_image_data(idat, filtered.get(), static_cast<std::size_t>(image), filter, threads)) return -1;
    return write_chunk(stream, "IEND", nullptr, 0) ? 0 : -1;
}

NZ_API int NZ_CDECL isave_png_file(const char *filename, const IBITMAP *bmp, const IRGB *palette)
{
    return nz_save_file(filename, bmp, palette, {png_refuses, isave_png});
}
