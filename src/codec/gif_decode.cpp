#include "gif.h"

#include "common/assert_report.h"
#include "common/cpu_features.h"
#include "core/core.h"
#include "convert/pixel_formats.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace gif_bytes;

namespace {

// Colour table entries (red, green, blue) into `palette` from entry 0, or skipped.
void read_colour_table(ISTREAM *s, IRGB *palette, int entries)
{
    if (!palette) {
        is_skip(s, 3 * entries);
        return;
    }
    unsigned char buf[256 * 3];
    nz_read_units(s, buf, 3 * entries, 1);
    for (int i = 0; i < entries; ++i) {
        palette[i].r = buf[3 * i];
        palette[i].g = buf[3 * i + 1];
        palette[i].b = buf[3 * i + 2];
    }
}

// Skips data sub-blocks through their zero terminator (or the end of the stream).
void skip_sub_blocks(ISTREAM *s)
{
    for (int size = is_getc(s); size > 0; size = is_getc(s))
        if (!nz_skip_until_end(s, size)) return;
}

// The bytes of one image's data sub-blocks gathered into one run, so that a
// code at any bit position is one unaligned load. Never reads past the data:
// a zero-size sub-block (or the end of the stream) ends it. Own streams are
// read whole sub-blocks ahead, and what was taken past the last code used
// goes back when decoding stops early; host streams a byte at a time, as the
// codes need them.
class DataBytes {
public:
    static constexpr int kCap = 2048;   // bytes held at most
    static constexpr int kSlack = 8;    // readable bytes past them, for the loads at the end

    DataBytes(ISTREAM *s, unsigned char *buf) : s_(s), own_(nz_stream_is_own(s)), buf_(buf)
    {
        std::memset(buf_, 0, kCap + kSlack);
    }

    const unsigned char *bytes() const { return buf_; }
    unsigned bits() const { return 8u * static_cast<unsigned>(have_); }

    // True when bit `pos` has so few bits after it that gather() should run
    // before codes of `size` bits are read.
    bool low(unsigned pos, unsigned size) const { return bits() - pos < (own_ ? 256u : size); }

    // Drops the bytes wholly before bit `pos`, then gathers: own streams as
    // many sub-blocks as fit, host streams until `want` bits from `pos` on are
    // held. Returns `pos` counted in what is held now.
    unsigned gather(unsigned pos, unsigned want)
    {
        const int drop = static_cast<int>(pos >> 3);
        if (drop > 0) {
            std::memmove(buf_, buf_ + drop, static_cast<size_t>(have_ - drop));
            have_ -= drop;
            int kept = 0;
            for (int i = 0; i < starts_; ++i)
                if (start_[i] >= drop) start_[kept++] = static_cast<short>(start_[i] - drop);
            starts_ = kept;
            pos &= 7;
        }
        const int need = static_cast<int>((pos + want + 7) >> 3);
        while (!ended_ && (own_ ? have_ <= kCap - 255 : have_ < need)) {
            if (left_ == 0) {
                if (starts_ == kMaxStarts) break;   // many tiny sub-blocks: enough for now
                const int size = is_getc(s_);
                if (size <= 0) {
                    ended_ = true;
                    terminator_ = size == 0;
                    break;
                }
                left_ = size;
                start_[starts_++] = static_cast<short>(have_);
            }
            const unsigned char *p;
            const int got = nz_read_view(s_, buf_ + have_, own_ ? left_ : 1, &p);
            if (got == 0) {
                ended_ = true;
                break;
            }
            if (p != buf_ + have_) std::memcpy(buf_ + have_, p, static_cast<size_t>(got));
            have_ += got;
            left_ -= got;
        }
        return pos;
    }

    // After the end code: the rest of the data, through the terminator.
    void skip_rest()
    {
        if (ended_) return;
        if (left_ > 0 && !nz_skip_until_end(s_, left_)) return;
        skip_sub_blocks(s_);
    }

    // Reading stops early after bit `pos`: the bytes read past it go back, with
    // the sub-block sizes among them. When the data ended under a code every byte was needed.
    void stop(unsigned pos, bool data_ended)
    {
        if (data_ended) return;
        const int used = static_cast<int>((pos + 7) >> 3);
        int back = have_ - used + (terminator_ ? 1 : 0);
        for (int i = 0; i < starts_; ++i) back += start_[i] >= used;
        nz_stream_giveback(s_, back);
    }

private:
    static constexpr int kMaxStarts = 64;

    ISTREAM *s_;
    bool own_;
    bool ended_ = false;       // the terminator or the stream's end was met
    bool terminator_ = false;  // ... and it was a size byte of 0, read
    int left_ = 0;             // bytes of the current sub-block not yet read
    int have_ = 0;
    int starts_ = 0;           // where the sub-blocks begun in what is held start
    short start_[kMaxStarts];
    unsigned char *buf_;
};

#define NZ_HOT inline __attribute__((always_inline))

NZ_HOT std::uint32_t load_le32(const unsigned char *p)
{
    if (nz_host_little_endian()) {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Every string but a root's is an earlier string followed by the first byte
// drawn after it, so it already stands whole in the output: the code table
// keeps only where and how long, and drawing a string copies earlier output.
struct CodeEntry {
    const unsigned char *at;
    std::uint32_t tail;   // the length less 1; kSpecial for the clear and end codes
};
constexpr std::uint32_t kSpecial = ~0u;

// The strings of the roots: byte i at i, with room for wide loads after the last.
struct RootBytes {
    unsigned char b[256 + 16];
    constexpr RootBytes() : b()
    {
        for (int i = 0; i < 256; ++i) b[i] = static_cast<unsigned char>(i);
    }
};
constexpr RootBytes kRoots;

// Short strings are drawn with one copy of kWidth bytes; the bytes past the
// string are drawn over by the strings after it. The bytes read past a string
// may be the ones being written (a move: load, then store).
template <unsigned W>
struct WideCopy {
    static constexpr unsigned kWidth = W;
    NZ_HOT static void run(unsigned char *d, const unsigned char *s) { std::memmove(d, s, W); }
};

#if defined(__i386__)
// The 16-byte move of the SSE2 runs on i386, through xmm0 in two instructions:
// a function that holds a 16-byte value of its own gets a realigned stack,
// whose frame pointer takes one of the loop's seven registers.
struct Move16 {
    static constexpr unsigned kWidth = 16;
    NZ_HOT static void run(unsigned char *d, const unsigned char *s)
    {
        asm("movdqu %1, %%xmm0\n\tmovdqu %%xmm0, %0"
            : "=m"(*reinterpret_cast<unsigned char(*)[16]>(d))
            : "m"(*reinterpret_cast<const unsigned char(*)[16]>(s))
            : "xmm0");
    }
};
#else
using Move16 = WideCopy<16>;
#endif

// Scratch of one image's decoding, allocated once per image; the pixels of a
// rectangle that is not drawn in place follow it.
struct DecodeScratch {
    CodeEntry table[gif_bytes::kMaxCodes + 1];   // and the entry made before a clear or an end code
    unsigned char data[DataBytes::kCap + DataBytes::kSlack];
};

// One image's decoding: the code table, the reader's place and the pixels
// drawn so far, in file order, into [out, end).
struct Lzw {
    DecodeScratch *scratch;
    CodeEntry *t;           // scratch->table
    DataBytes *data;        // over scratch->data
    unsigned clear, min_size;
    unsigned pos = 0;                 // bit position in data->bytes()
    unsigned size = 0, mask = 0;      // code width and its mask
    unsigned next = 0, limit = 0;     // next free code; 1 << size
    bool full = false;                // 4096 codes: none entered until the next clear
    bool data_ended = false;          // a code was cut off by the end of the data
    const unsigned char *prev;        // where the last string drawn starts
    unsigned char *out, *end;
    // Not beside prev: the runs would write both with one 8-byte SSE2 move,
    // and on i386 a realigned stack costs the loop a register.
    unsigned char *dst;               // the next pixel
};

void lzw_reset(Lzw &z)
{
    z.next = z.clear + 2;
    z.size = z.min_size + 1;
    z.mask = (1u << z.size) - 1;
    z.limit = 1u << z.size;
    z.full = false;
}

// After next_code reached 1 << size.
void lzw_grow(Lzw &z)
{
    if (z.size < 12) {
        ++z.size;
        z.mask = 2 * z.mask + 1;
        z.limit <<= 1;
    } else {
        z.full = true;
    }
}

// The next code, or -1 when the data ends first.
int lzw_read(Lzw &z)
{
    if (z.data->bits() - z.pos < z.size) {
        z.pos = z.data->gather(z.pos, z.size);
        if (z.data->bits() - z.pos < z.size) {
            z.data_ended = true;
            return -1;
        }
    }
    const int code = static_cast<int>(load_le32(z.data->bytes() + (z.pos >> 3)) >> (z.pos & 7) & z.mask);
    z.pos += z.size;
    return code;
}

// Enters the last string drawn followed by the first byte drawn after it.
void lzw_add(Lzw &z)
{
    z.t[z.next] = {z.prev, static_cast<std::uint32_t>(z.dst - z.prev)};
    if (++z.next == z.limit) lzw_grow(z);
}

// Draws the string of `code` byte by byte; false when it holds more pixels
// than are left (those that fit are drawn).
bool lzw_draw(Lzw &z, int code)
{
    const CodeEntry &e = z.t[code];
    const size_t length = size_t(e.tail) + 1, room = static_cast<size_t>(z.end - z.dst);
    const size_t n = length < room ? length : room;
    // Forwards: the last byte of the code just entered is the first one drawn.
    for (size_t i = 0; i < n; ++i) z.dst[i] = e.at[i];
    z.prev = z.dst;
    z.dst += n;
    return n == length;
}

// The first code after any number of clear codes; -1 when it is not a root.
int lzw_after_clear(Lzw &z)
{
    int code;
    do {
        lzw_reset(z);
        code = lzw_read(z);
    } while (code == static_cast<int>(z.clear));   // a clear after a clear is another clear
    return code >= 0 && code < static_cast<int>(z.clear) ? code : -1;
}

enum class Step { on, end, fail };

// One code with every check: near the ends of the data and of the rectangle.
Step lzw_step(Lzw &z)
{
    int code = lzw_read(z);
    if (code == static_cast<int>(z.clear) + 1) return Step::end;
    if (code < 0) return Step::fail;
    if (code == static_cast<int>(z.clear)) {
        code = lzw_after_clear(z);
        if (code < 0) return Step::fail;
    } else if (code < static_cast<int>(z.next)) {
        if (!z.full) lzw_add(z);
    } else if (code == static_cast<int>(z.next) && !z.full) {
        lzw_add(z);
    } else {
        return Step::fail;
    }
    return lzw_draw(z, code) ? Step::on : Step::fail;
}

// Why a run of codes ended.
enum class Run { again, slow, special, bad, exact };

// Codes while the table grows, as many as surely fit the data held, the
// code width and the rectangle, each drawn with wide copies. `code` gets the
// clear or end code met, or a long string's code to draw exactly (entered already).
// On i386, `v` as the compiler cannot follow it: keeps a position computed
// from a count from being turned back into a second counter, which i386 keeps
// in memory. With registers to spare the counter is the cheaper.
NZ_HOT unsigned opaque(unsigned v)
{
#if defined(__i386__)
    asm("" : "+r"(v));
#endif
    return v;
}

// The data's bits from bit `pos`. On i386 `pos` counts from the scratch's
// start: the table and the data share one base, and the loop one register
// for both (the compiler would hold the data's address apart, and i386 has
// none to spare). Elsewhere the two bases are the faster.
#if defined(__i386__)
constexpr unsigned kDataBit = 8 * offsetof(DecodeScratch, data);
#else
constexpr unsigned kDataBit = 0;
#endif

NZ_HOT std::uint32_t data_bits(const DecodeScratch *sc, unsigned pos)
{
    const unsigned char *base = kDataBit ? reinterpret_cast<const unsigned char *>(sc) : sc->data;
    return load_le32(base + (pos >> 3)) >> (pos & 7);
}

// In a run the code width is fixed, so the bit position follows from the
// code count and needs no register of its own. The width is a constant of
// each run on i386: its mask and multiplications are then immediates, and the
// loop keeps the registers they took. With registers to spare one run for
// every width (Size 0) is the faster: the compiler keeps fewer counters.
template <class Copy, unsigned Size>
NZ_HOT Run lzw_run_open(Lzw &z, int &code_out)
{
    constexpr unsigned W = Copy::kWidth;
    const unsigned size = Size ? Size : z.size, mask = Size ? (1u << Size) - 1 : z.mask;
    const unsigned codes = (z.data->bits() - z.pos) / size;
    if (codes == 0 || z.end - z.dst < static_cast<std::ptrdiff_t>(W)) return Run::slow;
    unsigned char *const safe = z.end - W;
    // As many codes as surely fit the data held, the code width, and the
    // rectangle at W pixels a code (a long string takes its own from the count).
    const unsigned fit = static_cast<unsigned>((safe - z.dst) / W) + 1;
    unsigned stop = z.next + (codes < fit ? codes : fit);
    if (stop > z.limit) stop = z.limit;
    DecodeScratch *const sc = z.scratch;
    const unsigned pos0 = z.pos + kDataBit - z.next * size;   // code `next` starts at bit next * size + pos0
    unsigned next = z.next;
    unsigned char *dst = z.dst;
    // Each string drawn enters, ahead of the code after it, itself and the first
    // byte drawn next: a clear, an end or a bad code ends the run anyway.
    sc->table[next] = {z.prev, static_cast<std::uint32_t>(dst - z.prev)};
    Run r = Run::again;
    for (;;) {
        const unsigned pos = opaque(next) * size + pos0;
        const unsigned code = data_bits(sc, pos) & mask;
        const CodeEntry e = sc->table[code];
        if (code < next && e.tail < W) {
            Copy::run(dst, e.at);
        } else {
            if (code > next) {
                r = Run::bad;
                break;
            }
            if (e.tail == kSpecial) {
                code_out = static_cast<int>(code);
                r = Run::special;
                break;
            }
            if (e.tail >= static_cast<size_t>(safe - dst)) {
                code_out = static_cast<int>(code);
                r = Run::exact;
                break;
            }
            for (unsigned i = 0; i <= e.tail; i += W) Copy::run(dst + i, e.at + i);
            // The code just entered ends with its own first byte, drawn only now.
            dst[e.tail] = e.at[e.tail];
            const unsigned left = static_cast<unsigned>((safe - (dst + e.tail + 1)) / W) + 1;
            if (stop - next - 1 > left) stop = next + 1 + left;
        }
        sc->table[next + 1] = {dst, e.tail + 1};
        dst += e.tail + 1;
        if (++next == stop) break;
    }
    // The code that ended the run is read; a long one to draw exactly is entered.
    z.pos = (r == Run::again ? next : next + 1) * size + pos0 - kDataBit;
    z.next = r == Run::exact ? next + 1 : next;
    z.prev = sc->table[next].at;
    z.dst = dst;
    return r;
}

// The same with the table full: nothing is entered, every code is known.
template <class Copy>
NZ_HOT Run lzw_run_full(Lzw &z, int &code_out)
{
    constexpr unsigned W = Copy::kWidth;
    const unsigned codes = (z.data->bits() - z.pos) / 12;
    if (codes == 0 || z.end - z.dst < static_cast<std::ptrdiff_t>(W)) return Run::slow;
    unsigned char *const safe = z.end - W;
    const unsigned fit = static_cast<unsigned>((safe - z.dst) / W) + 1;
    unsigned stop = codes < fit ? codes : fit;
    const DecodeScratch *const sc = z.scratch;
    const unsigned pos0 = z.pos + kDataBit;
    unsigned i = 0;
    unsigned char *dst = z.dst;
    Run r = Run::again;
    for (;;) {
        const unsigned pos = opaque(i) * 12 + pos0;
        const unsigned code = data_bits(sc, pos) & 0xFFF;
        const CodeEntry e = sc->table[code];
        if (e.tail < W) {
            Copy::run(dst, e.at);
        } else {
            if (e.tail == kSpecial || e.tail >= static_cast<size_t>(safe - dst)) {
                code_out = static_cast<int>(code);
                r = e.tail == kSpecial ? Run::special : Run::exact;
                break;
            }
            for (unsigned k = 0; k <= e.tail; k += W) Copy::run(dst + k, e.at + k);
            const unsigned left = static_cast<unsigned>((safe - (dst + e.tail + 1)) / W) + 1;
            if (stop - i - 1 > left) stop = i + 1 + left;
        }
        dst += e.tail + 1;
        if (++i == stop) break;
    }
    z.pos = (r == Run::again ? i : i + 1) * 12 + pos0 - kDataBit;
    z.dst = dst;
    return r;
}

// The runs, out of line so that i386 gives their loop all its registers (no
// frame pointer for a realigned stack, no global offset table register); those
// with the table open by code width, on i386 one for each width, elsewhere one
// for all (Size 0).
using RunFn = Run (*)(Lzw &, int &);
#if defined(__i386__)
constexpr unsigned by_width(unsigned size) { return size; }
#else
constexpr unsigned by_width(unsigned) { return 0; }
#endif
struct Runs {
    const RunFn *open;   // by code width, 3 to 12
    RunFn full;
    unsigned width;      // of the copies
};

template <unsigned Size>
__attribute__((noinline)) Run run_open8(Lzw &z, int &code) { return lzw_run_open<WideCopy<8>, Size>(z, code); }
__attribute__((noinline)) Run run_full8(Lzw &z, int &code) { return lzw_run_full<WideCopy<8>>(z, code); }
constexpr RunFn kOpen8[13] = {nullptr, nullptr, nullptr, run_open8<by_width(3)>, run_open8<by_width(4)>,
                              run_open8<by_width(5)>, run_open8<by_width(6)>, run_open8<by_width(7)>,
                              run_open8<by_width(8)>, run_open8<by_width(9)>, run_open8<by_width(10)>,
                              run_open8<by_width(11)>, run_open8<by_width(12)>};
#if NZ_X86
// With SSE2 a copy of 16 bytes is one load and one store, in registers of its
// own; without it i386 moves 8 bytes in four instructions through one of its seven.
template <unsigned Size>
__attribute__((noinline, target("sse2"))) Run run_open16(Lzw &z, int &code) { return lzw_run_open<Move16, Size>(z, code); }
__attribute__((noinline, target("sse2"))) Run run_full16(Lzw &z, int &code) { return lzw_run_full<Move16>(z, code); }
constexpr RunFn kOpen16[13] = {nullptr, nullptr, nullptr, run_open16<by_width(3)>, run_open16<by_width(4)>,
                               run_open16<by_width(5)>, run_open16<by_width(6)>, run_open16<by_width(7)>,
                               run_open16<by_width(8)>, run_open16<by_width(9)>, run_open16<by_width(10)>,
                               run_open16<by_width(11)>, run_open16<by_width(12)>};
#endif

Runs choose_runs()
{
#if NZ_X86
    if (nz_cpu_has(kCpuSse2)) return {kOpen16, run_full16, 16};
#endif
    return {kOpen8, run_full8, 8};
}

// Decodes the codes into [z.out, z.end); true when the end code closed them,
// false when the data ended early or broke the rules (a code past the next
// free one, a non-root code right after a clear code, more pixels than the
// rectangle holds).
bool lzw_decode(Lzw &z, const Runs &runs)
{
    lzw_reset(z);
    int code = lzw_read(z);
    if (code == static_cast<int>(z.clear)) code = lzw_after_clear(z);
    if (code < 0 || code >= static_cast<int>(z.clear) || !lzw_draw(z, code)) return false;
    for (;;) {
        if (z.data->low(z.pos, z.size)) z.pos = z.data->gather(z.pos, z.size);
        const Run r = z.full ? runs.full(z, code) : runs.open[z.size](z, code);
        if (!z.full && z.next == z.limit) lzw_grow(z);
        switch (r) {
        case Run::again:
            break;
        case Run::slow:
            switch (lzw_step(z)) {
            case Step::on: break;
            case Step::end: return true;
            case Step::fail: return false;
            }
            break;
        case Run::special:
            if (code != static_cast<int>(z.clear)) return true;   // the end code
            code = lzw_after_clear(z);
            if (code < 0 || !lzw_draw(z, code)) return false;
            break;
        case Run::bad:
            return false;
        case Run::exact:
            if (!lzw_draw(z, code)) return false;
            break;
        }
    }
}

// Pixels decoded in file order into the image rectangle: rows of an
// interlaced image in pass order, the canvas pixel kept under the transparent index.
void place_rows(GifReader &g, const unsigned char *px, size_t count)
{
    const size_t w = static_cast<size_t>(g.frame_width);
    const int bottom = g.top + g.frame_height;
    const bool keyed = g.transparent != -1;
    const unsigned char key = static_cast<unsigned char>(g.transparent & 0xFF);
    int step = g.interlaced ? 8 : 1;
    for (int y = g.top; count > 0 && y < bottom; y = igif_next_row(g.top, bottom, y, step)) {
        const size_t n = count < w ? count : w;
        unsigned char *d = g.canvas->line[y] + g.left;
        if (!keyed) {
            std::memcpy(d, px, n);
        } else {
            for (size_t k = 0; k < n; ++k)
                if (px[k] != key) d[k] = px[k];
        }
        px += n;
        count -= n;
    }
}

// The rectangle (x, y, w, h) of `src` onto the same place of `dst`.
void copy_rect(IBITMAP *dst, const IBITMAP *src, int x, int y, int w, int h)
{
    if (w > 0 && h > 0) ibitmap_blit(dst, x, y, src, x, y, w, h, 0, 0);
}

} // namespace

int igif_open_read(GifReader *gif, ISTREAM *stream, IRGB *palette, int nocanvas)
{
    NZ_REQUIRE(gif && stream, "gif && stream", NZ_AREA_IPICTURE, -1);
    std::memset(gif, 0, sizeof *gif);
    gif->stream = stream;
    gif->transparent = -1;
    gif->palette = palette;
    ibyteorder_init();

    const int g = is_read16be(stream), i = is_getc(stream);
    if (g != 0x4749 || i != 0x46) {   // "GIF"
        gif->phase = GifReadPhase::not_gif;
        return -1;
    }
    is_skip(stream, 3);   // any version
    gif->width = is_read16le(stream);
    gif->height = is_read16le(stream);

    const int packed = is_getc(stream);
    const int global_bits = packed >= 0 && (packed & kGlobalTable) ? (packed & kTableBits) + 1 : 0;
    gif->background = static_cast<unsigned char>(is_getc(stream));
    is_getc(stream);   // aspect: not consulted
    if (global_bits) read_colour_table(stream, palette, 1 << global_bits);

    if (!nocanvas) {
        if (gif->width <= 0 || gif->height <= 0) return -2;
        gif->canvas = nz_picture_create(gif->width, gif->height, 8);
        if (!gif->canvas) return -2;
        ibitmap_fill(gif->canvas, 0, 0, gif->width, gif->height, gif->background, 0);
    }
    gif->phase = GifReadPhase::reading;
    return 0;
}

int igif_next(GifReader *gif)
{
    if (gif->phase != GifReadPhase::reading) return -1;
    if (gif->error != GifError::none) return -2;
    for (;;) {
        const int c = is_getc(gif->stream);
        if (c < 0 || c == kTrailer) return -2;
        if (c == kImage) {
            igif_image(gif);
            return 0;
        }
        if (c == kExtension) {
            igif_extension(gif, -1);
        } else if (c == kLabelPlainText || c == kLabelControl || c == kLabelComment || c == kLabelApplication) {
            igif_extension(gif, c);   // a label whose introducer the code reader took ahead
        } else if (c != 0x00) {   // a block terminator left after image data
            gif->error = GifError::unknown_block;
            return -3;
        }
        if (gif->error != GifError::none) return -2;
    }
}

int igif_extension(GifReader *gif, int label)
{
    ISTREAM *s = gif->stream;
    // Any extension cancels the transparency of a graphic control before it.
    gif->control = 0;
    gif->transparent = -1;
    if (label < 0) label = is_getc(s);

    if (label == kLabelControl) {
        if (is_getc(s) != kControlSize) return -1;
        gif->control = is_getc(s);
        is_read16le(s);   // delay: not consulted
        gif->transparent = is_getc(s);
        if (!(gif->control & kControlTransparent)) gif->transparent = -1;
    } else if (label == kLabelApplication) {
        const int size = is_getc(s);
        if (size == kApplicationIdSize) {
            char id[kApplicationIdSize];
            for (char &ch : id) ch = static_cast<char>(is_getc(s));
            if (std::memcmp(id, kGifUserBlock, kApplicationIdSize) == 0) {
                const int n = is_getc(s);
                if (n == kUserBlockSize) {
                    gif->user_flags = is_getc(s) & 0xFF;
                    gif->user_a = static_cast<std::int16_t>(is_read16le(s));
                    gif->user_b = static_cast<std::int16_t>(is_read16le(s));
                } else {
                    is_ungetc(s, n);
                }
            }
        } else {
            is_ungetc(s, size);
        }
    }
    skip_sub_blocks(s);
    return 0;
}

namespace {

// The disposal of the image drawn last, on the save area, before the next
// image is drawn (nothing changes the canvas in between). False when the save
// area cannot be made.
bool carry_out_disposal(GifReader *gif)
{
    const int x = gif->disposal_left, y = gif->disposal_top, w = gif->disposal_width, h = gif->disposal_height;
    if (!gif->drawn || gif->disposal == GifDisposal::previous) return true;
    if (!gif->save) {
        if (gif->disposal == GifDisposal::background && gif->disposal_fill == gif->background) return true;
        gif->save = ibitmap_create(gif->width, gif->height, 8);
        if (!gif->save) return false;
        const bool covered = gif->disposal == GifDisposal::keep && w == gif->width && h == gif->height;
        if (!covered) ibitmap_fill(gif->save, 0, 0, gif->width, gif->height, gif->background, 0);
    }
    if (gif->disposal == GifDisposal::background) ibitmap_fill(gif->save, x, y, w, h, static_cast<unsigned>(gif->disposal_fill), 0);
    else copy_rect(gif->save, gif->canvas, x, y, w, h);
    return true;
}

// The restore step: the image rectangle shows what the save area holds there.
void restore_rect(GifReader *gif)
{
    if (gif->drawn && !gif->save)
        ibitmap_fill(gif->canvas, gif->left, gif->top, gif->frame_width, gif->frame_height, gif->background, 0);
    else if (gif->drawn)
        copy_rect(gif->canvas, gif->save, gif->left, gif->top, gif->frame_width, gif->frame_height);
    gif->drawn = true;   // before any image, canvas and save area both hold the background
}

// The image's LZW data into its rectangle. A rectangle whose rows follow
// one another in the canvas, drawn without a transparent index, is decoded in
// place; any other into scratch from the allocation slot and then placed.
GifError read_image_data(GifReader *gif)
{
    ISTREAM *s = gif->stream;
    if (gif->min_code_size < 2 || gif->min_code_size > 11) return GifError::data_ended;
    IBITMAP *canvas = gif->canvas;
    const size_t n = static_cast<size_t>(gif->frame_width) * static_cast<size_t>(gif->frame_height);
    const bool in_place = !gif->interlaced && gif->transparent == -1 &&
                          (gif->frame_height <= 1 || canvas->pitch == gif->frame_width);
    auto *scratch = static_cast<DecodeScratch *>(nz_slot_malloc(sizeof(DecodeScratch) + (in_place ? 0 : n)));
    if (!scratch) return GifError::no_memory;
    unsigned char *out = in_place ? canvas->line[gif->top] + gif->left : reinterpret_cast<unsigned char *>(scratch + 1);

    DataBytes data(s, scratch->data);
    Lzw z;
    z.scratch = scratch;
    z.t = scratch->table;
    z.data = &data;
    z.clear = 1u << gif->min_code_size;
    z.min_size = static_cast<unsigned>(gif->min_code_size);
    // Roots past 255 (minimum code sizes 9 to 11) stand for their low byte.
    for (unsigned i = 0; i < z.clear; ++i) z.t[i] = {kRoots.b + (i & 0xFF), 0};
    z.t[z.clear] = z.t[z.clear + 1] = {kRoots.b, kSpecial};
    z.out = z.dst = out;
    z.prev = out;
    z.end = out + n;

    const Runs runs = choose_runs();
    const bool ok = lzw_decode(z, runs);
    if (ok) data.skip_rest();
    else data.stop(z.pos, z.data_ended);

    const size_t done = static_cast<size_t>(z.dst - out);
    if (in_place) {
        // Up to a copy's width after the last pixel may hold bytes of wide
        // copies: they get back what the restore step put there.
        const size_t tail = n - done < runs.width ? n - done : runs.width;
        if (!gif->save) std::memset(out + done, gif->background, tail);
        else std::memcpy(out + done, gif->save->line[gif->top] + gif->left + done, tail);
    } else {
        place_rows(*gif, out, done);
    }
    nz_slot_free(scratch);
    return ok ? GifError::none : GifError::data_ended;
}

} // namespace

int igif_image(GifReader *gif)
{
    if (gif->phase != GifReadPhase::reading) return -1;
    ISTREAM *s = gif->stream;
    gif->left = is_read16le(s);
    gif->top = is_read16le(s);
    gif->frame_width = is_read16le(s);
    gif->frame_height = is_read16le(s);
    if (gif->left < 0 || gif->top < 0 || gif->frame_width < 0 || gif->frame_height < 0 ||
        gif->left + gif->frame_width > gif->width || gif->top + gif->frame_height > gif->height)
        gif->error = GifError::outside_screen;
    if (gif->error == GifError::none && gif->canvas && !carry_out_disposal(gif)) gif->error = GifError::no_memory;
    const bool draw = gif->error == GifError::none && gif->canvas;
    if (draw) restore_rect(gif);

    const int packed = is_getc(s);
    gif->interlaced = packed >= 0 && (packed & kInterlaced);
    if (packed >= 0 && (packed & kLocalTable)) read_colour_table(s, gif->palette, 2 << (packed & kTableBits));

    gif->min_code_size = is_getc(s);
    if (!draw) skip_sub_blocks(s);
    else gif->error = read_image_data(gif);

    if (gif->error == GifError::none && gif->canvas) {
        // Due when the next image is drawn, if one is.
        const auto disposal = static_cast<GifDisposal>((gif->control >> 2) & 7);
        gif->disposal = disposal == GifDisposal::background || disposal == GifDisposal::previous ? disposal : GifDisposal::keep;
        gif->disposal_fill = gif->transparent == -1 ? gif->background : gif->transparent;
        gif->disposal_left = gif->left;
        gif->disposal_top = gif->top;
        gif->disposal_width = gif->frame_width;
        gif->disposal_height = gif->frame_height;
    }
    return gif->error == GifError::data_ended ? -1 : 0;
}

void igif_release(GifReader *gif)
{
    if (gif->canvas) ibitmap_release(gif->canvas);
    if (gif->save) ibitmap_release(gif->save);
    gif->canvas = gif->save = nullptr;
}

IBITMAP *iload_gif(ISTREAM *stream, IRGB *palette)
{
    auto *gif = static_cast<GifReader *>(nz_slot_malloc(sizeof(GifReader)));
    if (!gif) return nullptr;
    IBITMAP *result = nullptr;
    if (igif_open_read(gif, stream, palette, 0) == 0) {
        while (igif_next(gif) >= 0) {
        }
        // A picture whose decoding had no memory is not returned as if it were complete.
        if (gif->error != GifError::no_memory) {
            result = gif->canvas;
            gif->canvas = nullptr;
            result->mask = static_cast<unsigned>(gif->user_flags) << 16 | (static_cast<unsigned>(gif->transparent) & 0xFFFF);
            result->mode = static_cast<unsigned>(gif->user_a) << 16 | (static_cast<unsigned>(gif->user_b) & 0xFFFF);
        }
    }
    igif_release(gif);
    nz_slot_free(gif);
    return result;
}
