#include "png.h"
#include "row_buffer.h"

#include "common/assert_report.h"
#include "core/core.h"
#include "convert/pixel_formats.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

namespace {

constexpr std::uint32_t chunk_type(const char (&t)[5])
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[3]));
}

constexpr std::uint32_t kIHDR = chunk_type("IHDR"), kPLTE = chunk_type("PLTE"), kIDAT = chunk_type("IDAT"),
                        kIEND = chunk_type("IEND"), kTRNS = chunk_type("tRNS");
constexpr std::int64_t kMaxBlock = 0x7FFFFFFF;
constexpr int kScratch = 32768;   // copy buffer for streams that cannot hand out bytes in place

inline std::uint32_t be32(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
inline unsigned be16(const unsigned char *p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

// The chunk being read: its type, the data bytes not yet taken, the running CRC.
struct Chunks {
    ISTREAM *s;
    unsigned char *scratch;
    std::uint32_t type = 0, left = 0;
    uLong crc = 0;

    // The next chunk's length and type. The type's letters must be ASCII letters.
    bool open()
    {
        unsigned char h[8];
        if (is_read(s, h, 8) != 8) return false;
        const std::uint32_t length = be32(h);
        if (length > kMaxBlock) return false;
        for (int i = 4; i < 8; ++i) {
            const unsigned char c = static_cast<unsigned char>(h[i] | 0x20);
            if (c < 'a' || c > 'z') return false;
        }
        type = be32(h + 4);
        left = length;
        crc = crc32(crc32(0L, Z_NULL, 0), h + 4, 4);
        return true;
    }

    // Up to `max` bytes of the chunk's data, in place where the stream allows;
    // 0 at the chunk's end or when the stream ends.
    int take(int max, const unsigned char **out)
    {
        const int want = static_cast<int>(left < static_cast<std::uint32_t>(max) ? left : static_cast<std::uint32_t>(max));
        if (want == 0) return 0;
        const int got = nz_read_view(s, scratch, want, out);
        left -= static_cast<std::uint32_t>(got);
        crc = crc32(crc, *out, static_cast<uInt>(got));
        return got == want ? got : 0;
    }

    // Exactly `n` bytes (at most kScratch) into `buf`.
    bool read(unsigned char *buf, int n)
    {
        for (int done = 0; done < n;) {
            const unsigned char *p;
            const int got = take(n - done, &p);
            if (got == 0) return false;
            std::memcpy(buf + done, p, static_cast<std::size_t>(got));
            done += got;
        }
        return true;
    }

    // The rest of the data, then the CRC, which must match.
    bool close()
    {
        while (left > 0) {
            const unsigned char *p;
            if (take(kScratch, &p) == 0) return false;
        }
        unsigned char c[4];
        return is_read(s, c, 4) == 4 && be32(c) == crc;
    }
};

struct Header {
    std::uint32_t w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    int channels() const { return colour == 0 || colour == 3 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : 4; }
    int bits_per_pixel() const { return depth * channels(); }
    int filter_bpp() const { return bits_per_pixel() < 8 ? 1 : bits_per_pixel() / 8; }
    std::int64_t row_bytes(std::int64_t pixels) const { return (pixels * bits_per_pixel() + 7) / 8; }
};

bool valid_header(const Header &hd)
{
    if (hd.w == 0 || hd.h == 0 || hd.w > kMaxBlock || hd.h > kMaxBlock || hd.interlace > 1) return false;
    switch (hd.colour) {
    case 0: return hd.depth == 1 || hd.depth == 2 || hd.depth == 4 || hd.depth == 8 || hd.depth == 16;
    case 3: return hd.depth == 1 || hd.depth == 2 || hd.depth == 4 || hd.depth == 8;
    case 2: case 4: case 6: return hd.depth == 8 || hd.depth == 16;
    default: return false;
    }
}

// What the picture becomes, fixed before its first IDAT.
struct Layout {
    int bpp = 8;                  // 8, 24 or 32
    bool key = false;             // grey or truecolour tRNS: a colour made transparent
    unsigned key_value[3] = {};   // its samples at full precision
    int transparent = -1;         // indexed, 8-bit result: the one fully transparent entry
    std::uint32_t argb[256] = {}; // indexed: each entry with its alpha
};

struct Pass {
    int x0, y0, dx, dy;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass kWhole = {0, 0, 1, 1};

inline std::uint32_t pass_count(std::uint32_t size, int start, int step)
{
    return size > static_cast<std::uint32_t>(start) ? (size - start + step - 1) / step : 0;
}

// Sample `i` of a row of samples below 8 bits, most significant first.
inline unsigned small_sample(const unsigned char *row, std::uint32_t i, int depth)
{
    const std::uint64_t bit = static_cast<std::uint64_t>(i) * static_cast<std::uint64_t>(depth);
    return (row[static_cast<std::size_t>(bit >> 3)] >> (8 - depth - static_cast<int>(bit & 7))) & ((1u << depth) - 1);
}

inline unsigned char grey8(unsigned v, int depth)
{
    switch (depth) {
    case 1: return static_cast<unsigned char>(v * 255);
    case 2: return static_cast<unsigned char>(v * 85);
    case 4: return static_cast<unsigned char>(v * 17);
    default: return static_cast<unsigned char>(v);
    }
}

inline void put32(unsigned char *p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline std::uint32_t argb(unsigned a, unsigned r, unsigned g, unsigned b) { return a << 24 | r << 16 | g << 8 | b; }

// One unfiltered row of `n` pixels into `n` bitmap pixels at `out`.
void convert_row(const Header &hd, const Layout &lay, const unsigned char *src, std::uint32_t n, unsigned char *out)
{
    const int d = hd.depth;
    const bool wide = d == 16;
    switch (hd.colour) {
    case 0:
        for (std::uint32_t i = 0; i < n; ++i) {
            const unsigned v = d < 8 ? small_sample(src, i, d) : wide ? be16(src + 2 * i) : src[i];
            const unsigned char g = wide ? static_cast<unsigned char>(v >> 8) : grey8(v, d);
            if (lay.bpp == 8) out[i] = g;
            else put32(out + 4 * i, argb(lay.key && v == lay.key_value[0] ? 0 : 255, g, g, g));
        }
        break;
    case 3:
        if (lay.bpp == 8 && d == 8) {
            std::memcpy(out, src, n);
            break;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            const unsigned v = d < 8 ? small_sample(src, i, d) : src[i];
            if (lay.bpp == 8) out[i] = static_cast<unsigned char>(v);
            else put32(out + 4 * i, lay.argb[v]);
        }
        break;
    case 2:
        if (!wide && lay.bpp == 24 && nz_host_little_endian()) {
            for (std::uint32_t i = 0; i < n; ++i, src += 3, out += 3) {
                out[0] = src[2];
                out[1] = src[1];
                out[2] = src[0];
            }
            break;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            unsigned s[3];
            for (int k = 0; k < 3; ++k) s[k] = wide ? be16(src + 6 * i + 2 * k) : src[3 * i + k];
            const unsigned sh = wide ? 8 : 0;
            const std::uint32_t c = argb(0, s[0] >> sh, s[1] >> sh, s[2] >> sh);
            if (lay.bpp == 24) {
                iwrite24(out + 3 * i, c);
            } else {
                const bool clear = lay.key && s[0] == lay.key_value[0] && s[1] == lay.key_value[1] &&
                                   s[2] == lay.key_value[2];
                put32(out + 4 * i, c | (clear ? 0u : 0xFF000000u));
            }
        }
        break;
    case 4:
        for (std::uint32_t i = 0; i < n; ++i) {
            const unsigned g = wide ? src[4 * i] : src[2 * i], a = wide ? src[4 * i + 2] : src[2 * i + 1];
            put32(out + 4 * i, argb(a, g, g, g));
        }
        break;
    case 6:
        if (!wide && nz_host_little_endian()) {
            png_rgba_to_argb(src, out, n);
        } else if (!wide) {
            for (std::uint32_t i = 0; i < n; ++i, src += 4, out += 4)
                put32(out, argb(src[3], src[0], src[1], src[2]));
        } else {
            for (std::uint32_t i = 0; i < n; ++i, src += 8, out += 4)
                put32(out, argb(src[6], src[0], src[2], src[4]));
        }
        break;
    }
}

// Inflates the IDAT sequence as one zlib stream, feeding it chunk by chunk.
class Inflater {
public:
    Inflater(Chunks &c) : c_(c)
    {
        z_.zalloc = png_zalloc;
        z_.zfree = png_zfree;
        z_.opaque = nullptr;
        z_.next_in = Z_NULL;
        z_.avail_in = 0;
        ok_ = inflateInit(&z_) == Z_OK;
        // The checksum is taken here with a faster row and compared with the
        // stream's last four bytes.
        if (ok_) inflateValidate(&z_, 0);
    }
    ~Inflater()
    {
        if (ok_) inflateEnd(&z_);
    }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;
    bool ok() const { return ok_; }

    // Exactly `n` bytes of image data, or false (damaged or short stream).
    bool fill(unsigned char *out, std::size_t n)
    {
        z_.next_out = out;
        while (n > 0) {
            const uInt step = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
            z_.avail_out = step;
            while (z_.avail_out > 0)
                if (!step_into()) return false;
            adler_ = png_adler32(adler_, out, step);
            out += step;
            n -= step;
        }
        return true;
    }

    // After the last row: the zlib stream must end inside the IDAT sequence
    // (surplus data is dropped); then the IDAT sequence is read to its end.
    bool finish()
    {
        unsigned char sink[256];
        while (!ended_) {
            z_.next_out = sink;
            z_.avail_out = sizeof sink;
            if (!step_into() && !ended_) return false;
            adler_ = png_adler32(adler_, sink, sizeof sink - z_.avail_out);
        }
        if (tail_ != adler_) return false;
        while (!done_) {
            z_.avail_in = 0;
            if (!feed() && !done_) return false;
        }
        return true;
    }

private:
    // One inflate step into the output set up, fetching input when it needs some.
    // False once the stream has ended or cannot go on.
    bool step_into()
    {
        if (ended_) return false;
        const Bytef *in = z_.next_in;
        const int r = inflate(&z_, Z_NO_FLUSH);
        for (const Bytef *p = z_.next_in - in > 4 ? z_.next_in - 4 : in; p < z_.next_in; ++p) tail_ = tail_ << 8 | *p;
        if (r == Z_STREAM_END) {
            ended_ = true;
            return z_.avail_out == 0;
        }
        if (r != Z_OK && r != Z_BUF_ERROR) return false;
        if (r == Z_BUF_ERROR && z_.avail_in > 0) return false;
        return z_.avail_out == 0 || z_.avail_in > 0 || feed();
    }

    // Makes input available: the current chunk's next piece, or the next IDAT's.
    // `done_` once a chunk other than IDAT follows (left open for the caller).
    bool feed()
    {
        while (z_.avail_in == 0) {
            if (done_) return false;
            if (c_.left == 0) {
                if (!c_.close() || !c_.open()) return false;
                if (c_.type != kIDAT) {
                    done_ = true;
                    return false;
                }
                continue;
            }
            const unsigned char *p;
            const int got = c_.take(kScratch, &p);
            if (got == 0) return false;
            z_.next_in = const_cast<Bytef *>(p);
            z_.avail_in = static_cast<uInt>(got);
        }
        return true;
    }

    Chunks &c_;
    z_stream z_{};
    bool ok_ = false, ended_ = false, done_ = false;
    std::uint32_t adler_ = 1, tail_ = 0;   // the checksum so far; the last four bytes inflated from
};

// Decodes every pass of the image data into `bmp`.
bool read_image(Chunks &chunks, const Header &hd, const Layout &lay, IBITMAP *bmp)
{
    Inflater inf(chunks);
    if (!inf.ok()) return false;
    const int ob = lay.bpp / 8;
    const int fbpp = hd.filter_bpp();
    const std::int64_t full_row = hd.row_bytes(hd.w);
    // Rows are inflated in batches of about 128 KiB, after a copy of the row above.
    const std::int64_t stride = full_row + 1;
    std::int64_t batch = (std::int64_t(1) << 17) / stride;
    if (batch < 1) batch = 1;
    if (batch > hd.h) batch = hd.h;
    const bool scatter = hd.interlace != 0;
    const std::int64_t work_bytes = full_row + batch * stride + 16;
    const std::int64_t line_bytes = scatter ? static_cast<std::int64_t>(hd.w) * ob : 0;
    if (stride > kMaxBlock || work_bytes > kMaxBlock || line_bytes > kMaxBlock) return false;
    RowBuffer work(static_cast<std::size_t>(work_bytes)), line(static_cast<std::size_t>(line_bytes));
    if (!work || !line) return false;
    unsigned char *prev = work.get(), *rows = work.get() + full_row;

    for (int pass = 0; pass < (scatter ? 7 : 1); ++pass) {
        const Pass &ps = scatter ? kAdam7[pass] : kWhole;
        const std::uint32_t pw = pass_count(hd.w, ps.x0, ps.dx), ph = pass_count(hd.h, ps.y0, ps.dy);
        if (pw == 0 || ph == 0) continue;
        const std::size_t rb = static_cast<std::size_t>(hd.row_bytes(pw));
        std::memset(prev, 0, rb);
        for (std::uint32_t y = 0; y < ph;) {
            const std::uint32_t k = static_cast<std::uint32_t>(ph - y < batch ? ph - y : batch);
            if (!inf.fill(rows, static_cast<std::size_t>(k) * (rb + 1))) return false;
            const unsigned char *above = prev;
            for (std::uint32_t i = 0; i < k; ++i, ++y) {
                unsigned char *r = rows + i * (rb + 1);
                if (r[0] > kPngPaeth) return false;
                png_unfilter_row(r[0], r + 1, above, rb, fbpp);
                above = r + 1;
                const int by = static_cast<int>(ps.y0 + y * static_cast<std::uint32_t>(ps.dy));
                if (!scatter) {
                    convert_row(hd, lay, r + 1, pw, bmp->line[by]);
                    continue;
                }
                convert_row(hd, lay, r + 1, pw, line.get());
                unsigned char *dst = bmp->line[by] + ps.x0 * ob;
                for (std::uint32_t x = 0; x < pw; ++x) std::memcpy(dst + x * ps.dx * ob, line.get() + x * ob, ob);
            }
            std::memcpy(prev, above, rb);
        }
    }
    return inf.finish();
}

// The output depth and colour tables from the chunks before the image data.
void plan_layout(const Header &hd, const unsigned char (*plte)[3], int plte_n, const unsigned char *trns,
        int trns_n, Layout &lay)
{
    switch (hd.colour) {
    case 0:
        lay.key = trns_n == 2;
        lay.key_value[0] = be16(trns);
        lay.bpp = lay.key ? 32 : 8;
        break;
    case 2:
        lay.key = trns_n == 6;
        for (int k = 0; k < 3; ++k) lay.key_value[k] = be16(trns + 2 * k);
        lay.bpp = lay.key ? 32 : 24;
        break;
    case 3: {
        int clear = 0, partial = 0, which = -1;
        for (int i = 0; i < trns_n; ++i) {
            if (trns[i] == 0) {
                ++clear;
                which = i;
            } else if (trns[i] != 255) {
                ++partial;
            }
        }
        lay.bpp = clear + partial == 0 ? 8 : clear == 1 && partial == 0 ? 8 : 32;
        lay.transparent = lay.bpp == 8 ? which : -1;
        for (int i = 0; i < 256; ++i) {
            const unsigned a = i < trns_n ? trns[i] : 255;
            lay.argb[i] = i < plte_n ? argb(a, plte[i][0], plte[i][1], plte[i][2]) : argb(a, 0, 0, 0);
        }
        break;
    }
    default:
        lay.bpp = 32;
        break;
    }
}

void fill_palette(const Header &hd, const Layout &lay, const unsigned char (*plte)[3], int plte_n, IRGB *pal)
{
    if (lay.bpp != 8) {
        idefault_palette(pal);
        return;
    }
    // A grey ramp, or the file's entries (the rest stay as they were, as with GIF).
    const bool grey = hd.colour == 0;
    for (int i = 0; i < (grey ? 256 : plte_n); ++i) {
        pal[i].r = grey ? static_cast<unsigned char>(i) : plte[i][0];
        pal[i].g = grey ? static_cast<unsigned char>(i) : plte[i][1];
        pal[i].b = grey ? static_cast<unsigned char>(i) : plte[i][2];
    }
}

// The chunks after the signature, up to and including IEND.
IBITMAP *read_chunks(ISTREAM *stream, IRGB *palette)
{
    RowBuffer scratch(kScratch);
    if (!scratch) return nullptr;
    Chunks chunks{stream, scratch.get()};

    Header hd;
    if (!chunks.open() || chunks.type != kIHDR || chunks.left != 13) return nullptr;
    unsigned char ih[13];
    if (!chunks.read(ih, 13) || !chunks.close()) return nullptr;
    hd.w = be32(ih);
    hd.h = be32(ih + 4);
    hd.depth = ih[8];
    hd.colour = ih[9];
    hd.interlace = ih[12];
    if (ih[10] != 0 || ih[11] != 0 || !valid_header(hd)) return nullptr;

    unsigned char plte[256][3] = {};
    unsigned char trns[256] = {};
    int plte_n = -1, trns_n = -1;
    IBITMAP *bmp = nullptr;
    bool image_read = false;
    Layout lay;

    if (!chunks.open()) return nullptr;
    for (;;) {
        const std::uint32_t t = chunks.type;
        bool ok = true;
        if (t == kIEND) {
            ok = image_read && chunks.left == 0 && chunks.close();
            if (ok) break;
        } else if (t == kIDAT) {
            if (image_read || (hd.colour == 3 && plte_n < 0)) {
                ok = false;
            } else {
                plan_layout(hd, plte, plte_n, trns, trns_n, lay);
                bmp = nz_picture_create(static_cast<int>(hd.w), static_cast<int>(hd.h), lay.bpp);
                ok = bmp && read_image(chunks, hd, lay, bmp);
                image_read = true;
                if (ok) continue;   // the chunk after the IDAT sequence is open already
            }
        } else if (t == kPLTE) {
            const std::uint32_t n = chunks.left / 3;
            ok = !bmp && plte_n < 0 && hd.colour != 0 && hd.colour != 4 && chunks.left % 3 == 0 && n >= 1 &&
                 n <= 256 && chunks.read(plte[0], static_cast<int>(chunks.left)) && chunks.close();
            plte_n = static_cast<int>(n);
        } else if (t == kTRNS && !bmp && trns_n < 0) {
            // Kept where it fits the colour type; any other is skipped like an unknown chunk.
            const std::uint32_t n = chunks.left;
            const bool fits = (hd.colour == 0 && n == 2) || (hd.colour == 2 && n == 6) ||
                              (hd.colour == 3 && plte_n >= 0 && n <= static_cast<std::uint32_t>(plte_n));
            if (fits && n > 0) {
                ok = chunks.read(trns, static_cast<int>(n));
                trns_n = static_cast<int>(n);
            }
            ok = ok && chunks.close();
        } else {
            // Unknown critical chunks cannot be skipped safely; ancillary ones are.
            ok = (t & 0x20000000u) != 0 && chunks.close();
        }
        if (!ok || !chunks.open()) {
            if (bmp) ibitmap_release(bmp);
            return nullptr;
        }
    }
    if (palette) fill_palette(hd, lay, plte, plte_n, palette);
    // The transparent index where the GIF reader puts its own, with the mark that
    // makes the GIF and PNG writers keep it; 32-bit results carry alpha.
    bmp->mask = lay.bpp == 8 ? (lay.transparent >= 0 ? 0x01000000u | static_cast<unsigned>(lay.transparent) : 0xFFFFu)
                             : 0u;
    bmp->mode = lay.bpp == 32 ? IMODE_ALPHA : 0u;
    return bmp;
}

} // namespace

IBITMAP *iload_png(ISTREAM *stream, IRGB *palette)
{
    NZ_REQUIRE(stream, "stream", NZ_AREA_IPICTURE, nullptr);
    unsigned char sig[8];
    if (is_read(stream, sig, 8) != 8 || std::memcmp(sig, kPngSignature, 8) != 0) return nullptr;
    return read_chunks(stream, palette);
}

namespace {

// Hands the TGA reader the two bytes already taken, then the rest of the stream.
struct Replay {
    ISTREAM s;
    ISTREAM *inner;
    int bytes[2];
    int n, next;
};

NZ_REALIGN int NZ_CDECL replay_read(ISTREAM *s)
{
    Replay *r = static_cast<Replay *>(s->data);
    return r->next < r->n ? r->bytes[r->next++] : is_getc(r->inner);
}

NZ_REALIGN int NZ_CDECL replay_write(ISTREAM *, int) { return -1; }

} // namespace

IBITMAP *nz_load_after_0x89(ISTREAM *stream, IRGB *palette)
{
    const int first = is_getc(stream);
    const int second = is_getc(stream);
    if (second == kPngSignature[1]) {
        unsigned char rest[6];
        if (first != kPngSignature[0] || is_read(stream, rest, 6) != 6 || std::memcmp(rest, kPngSignature + 2, 6) != 0)
            return nullptr;
        return read_chunks(stream, palette);
    }
    // A TGA whose image ID is 137 bytes long (its second byte is never 'P').
    Replay r{};
    r.inner = stream;
    r.bytes[0] = first;
    r.bytes[1] = second;
    r.n = second < 0 ? 1 : 2;
    r.s.readbyte = replay_read;
    r.s.writebyte = replay_write;
    r.s.unget = -1;
    r.s.data = &r;
    return iload_tga(&r.s, palette);
}
