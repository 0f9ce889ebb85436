// PNG decode against libpng, libspng and stb_image, and encode against libpng
// at the same zlib level, on three pictures made here: a photo-like 1920x1080
// RGB, an RGBA sprite sheet and a paletted screenshot. The files decoded are
// the ones libpng writes with its defaults. Each peer decodes to its native
// layout (stb_image expands the palette, it has no indexed output).
#include "core/core.h"
#include "codec/codec.h"
#include "codec/png.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>
#include <stb_image.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Holds one test picture as PNG-ordered samples, the common source for all codecs here. Three
// generators fill it, libpng turns each into the file that all decoders read, and the encoders
// start again from the samples. The palette is empty unless channels is 1, and to_bitmap relies on
// that size. Results are reported against the raw sample bytes, so the contenders can be compared
// directly.
struct Picture {
    int w, h, channels;   // 1: indices
    Bytes samples;        // PNG order: R G B (A), or indices
    Bytes plte;           // 256 * 3 for indexed
};

// Smooth light and shade, edges, texture and a little sensor noise.
Picture photo()
{
    Picture p{1920, 1080, 3, {}, {}};
    p.samples.resize(static_cast<size_t>(p.w) * p.h * 3);
    std::mt19937 rng(1);
    std::normal_distribution<float> grain(0.f, 2.5f);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const float fx = x / 1920.f, fy = y / 1080.f;
            // The horizon is a wave: sky reaches down to between 40 and 50 percent of the height,
            // depending on the column.
            const float sky = fy < 0.45f + 0.05f * std::sin(fx * 9) ? 1.f : 0.f;
            // The result stays between 0.25 and 0.75, so the ground colours below vary without
            // reaching either end of the byte range.
            const float tex = 0.5f + 0.25f * std::sin(x * 0.05f + std::sin(y * 0.031f) * 3) * std::cos(y * 0.043f);
            const float base[3] = {sky ? 90 + 80 * fy : 60 + 90 * tex, sky ? 140 + 60 * fy : 80 + 70 * tex,
                                   sky ? 220 - 40 * fy : 40 + 50 * tex};
            for (int c = 0; c < 3; ++c) {
                // The cosine scales brightness between 0.6 and 1.0, with a phase shift per
                // channel. Each channel draws its own noise, so the picture depends on the order
                // of these loops.
                const float v = base[c] * (0.8f + 0.2f * std::cos(fx * 3 + c)) + grain(rng);
                // Noise can push a value past either end, and converting an out-of-range float to
                // a byte is undefined, so it is clamped first.
                p.samples[(static_cast<size_t>(y) * p.w + x) * 3 + c] =
                    static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    return p;
}

// 16 x 16 sprites of 64 x 64: shaded discs and rings with soft edges on a clear background.
Picture sprite_sheet()
{
    Picture p{1024, 1024, 4, {}, {}};
    // All samples start at zero, which is transparent black. Pixels skipped below keep that value.
    p.samples.assign(static_cast<size_t>(p.w) * p.h * 4, 0);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            // Number of the sprite in reading order: x = 70, y = 130 gives 2 * 16 + 1 = 33.
            const int s = (y / 64) * 16 + x / 64;
            const float dx = (x % 64) - 31.5f, dy = (y % 64) - 31.5f, r = std::sqrt(dx * dx + dy * dy);
            // Radii run from 18 to 30, so a disc and its soft edge fit in the 64-pixel cell, whose
            // centre lies at 31.5.
            const float radius = 18.f + (s % 7) * 2.f;
            // Coverage falls from 1 to 0 over one pixel at the rim. With radius 20, a distance of
            // 19.5 gives 1, 20 gives 0.5 and 20.5 gives 0.
            float a = radius - r + 0.5f;
            // In every third sprite the inner part gets alpha 0.35, stored as 89, which leaves an
            // opaque ring about 8 pixels wide.
            if (s % 3 == 0 && r < radius - 8) a = 0.35f;   // translucent centre
            a = a < 0 ? 0 : a > 1 ? 1 : a;
            unsigned char *q = &p.samples[(static_cast<size_t>(y) * p.w + x) * 4];
            if (a == 0) continue;
            // Light comes from the upper left. Inside the largest disc the factor stays between
            // about 0.21 and 0.99, so the products below, from bases of 40 to 239, fit a byte.
            const float shade = 0.6f + 0.4f * (-dx - dy) / 45.f;
            // The multipliers spread the base colours from sprite to sprite: sprite 1 has 77, 99
            // and 123 before shading.
            q[0] = static_cast<unsigned char>((s * 37 % 200 + 40) * shade);
            q[1] = static_cast<unsigned char>((s * 59 % 200 + 40) * shade);
            q[2] = static_cast<unsigned char>((s * 83 % 200 + 40) * shade);
            q[3] = static_cast<unsigned char>(a * 255);
        }
    return p;
}

// A desktop: flat panels, title bars, lines of "text" and a few icons, 64 colours.
Picture screenshot()
{
    // The palette has all 256 entries, zeroed. The loop sets the first 64, and the pixels below
    // use no index above 59.
    Picture p{1280, 720, 1, {}, Bytes(256 * 3)};
    for (int i = 0; i < 64; ++i) {
        p.plte[3 * i] = static_cast<unsigned char>(i * 4);
        p.plte[3 * i + 1] = static_cast<unsigned char>(255 - i * 3);
        p.plte[3 * i + 2] = static_cast<unsigned char>((i * 37) & 255);
    }
    p.samples.resize(static_cast<size_t>(p.w) * p.h);
    std::mt19937 rng(7);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            // Windows lie four across and three down: x = 700, y = 300 falls in window 2 + 4 * 1 =
            // 6.
            const int win = (x / 320) + 4 * (y / 240);
            const int lx = x % 320, ly = y % 240;
            unsigned char v = static_cast<unsigned char>(1 + win % 8);
            // The first matching test wins, so title bars and frames take precedence over text,
            // and text over icons. A pixel that matches none keeps the panel colour, 1 to 8.
            if (ly < 18) v = static_cast<unsigned char>(20 + win % 4);                    // title bar
            else if (lx < 2 || lx > 317 || ly > 237) v = 30;                               // frame
            else if (ly > 30 && ly % 14 < 9 && lx > 10 && lx < 300 && ((lx * 7 + ly * 3 + (lx / 6) * 11) % 5 < 2))
                v = 40;                                                                    // text
            else if (ly > 180 && lx % 48 < 32 && ly < 212) v = static_cast<unsigned char>(44 + (lx / 48 + ly) % 16);  // icons
            p.samples[static_cast<size_t>(y) * p.w + x] = v;
        }
    (void)rng;
    return p;
}

// ---- libpng ---------------------------------------------------------------------------------

struct MemIn {
    // Borrowed, not owned: the file bytes must outlive the decode. The other field is the offset
    // of the next unread byte.
    const Bytes *b;
    size_t at;
};

void libpng_read_fn(png_structp png, png_bytep out, png_size_t n)
{
    auto *m = static_cast<MemIn *>(png_get_io_ptr(png));
    // Checked before the copy so that a short file cannot be read past its end. png_error does not
    // return; it jumps to the setjmp in libpng_decode, which aborts.
    if (m->at + n > m->b->size()) png_error(png, "short");
    std::memcpy(out, m->b->data() + m->at, n);
    m->at += n;
}

void libpng_write_fn(png_structp png, png_bytep in, png_size_t n)
{
    auto *b = static_cast<Bytes *>(png_get_io_ptr(png));
    b->insert(b->end(), in, in + n);
}

// Memory output has nothing to flush. An explicit function is needed because libpng's default
// would treat the io pointer as a FILE.
void libpng_flush_fn(png_structp) {}

Bytes libpng_encode(const Picture &p)
{
    Bytes out;
    out.reserve(p.samples.size() + 4096);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this has to come before the calls that may
    // fail. A failed encode ends the program.
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_set_write_fn(png, &out, libpng_write_fn, libpng_flush_fn);
    png_set_compression_level(png, 6);
    const int ct = p.channels == 1 ? PNG_COLOR_TYPE_PALETTE : p.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
    png_set_IHDR(png, info, p.w, p.h, 8, ct, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (p.channels == 1) {
        png_color pal[256];
        for (int i = 0; i < 256; ++i) pal[i] = {p.plte[3 * i], p.plte[3 * i + 1], p.plte[3 * i + 2]};
        // The palette must be set before png_write_info, which writes the chunks that precede the
        // image data.
        png_set_PLTE(png, info, pal, 256);
    }
    png_write_info(png, info);
    // Bytes in one packed row: 5,760 for the photo, 4,096 for the sprites and 1,280 for the
    // screenshot.
    const size_t row = static_cast<size_t>(p.w) * p.channels;
    for (int y = 0; y < p.h; ++y) png_write_row(png, const_cast<png_bytep>(&p.samples[y * row]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

size_t libpng_decode(const Bytes &f, Bytes &out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
    MemIn in{&f, 0};
    png_set_read_fn(png, &in, libpng_read_fn);
    png_read_info(png, info);
    // No transformations are requested, so this is the file's own layout, with one byte per pixel
    // for the paletted picture.
    const size_t row = png_get_rowbytes(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    out.resize(row * h);
    // The row pointers are taken after out has its final size, because a resize could move the
    // storage.
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = &out[y * row];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return row * h;
}

// ---- nzanth ----------------------------------------------------------------------------------

IBITMAP *to_bitmap(const Picture &p, IRGB *pal)
{
    // One channel becomes 8 bits, three become 24 and four become 32. The loop below derives its
    // pixel step from the resulting depth.
    IBITMAP *b = ibitmap_create(p.w, p.h, p.channels == 1 ? 8 : p.channels == 3 ? 24 : 32);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const unsigned char *s = &p.samples[(static_cast<size_t>(y) * p.w + x) * p.channels];
            unsigned char *d = b->line[y] + x * (b->bpp / 8);
            if (p.channels == 1) d[0] = s[0];
            else {
                // PNG stores R, G, B while the bitmap has B, G, R in memory, so the outer two are
                // swapped. Alpha stays fourth.
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                if (p.channels == 4) d[3] = s[3];
            }
        }
    if (p.channels == 4) b->mode = IMODE_ALPHA;
    // The caller's array must hold 256 entries. They are cleared first because a picture without a
    // palette runs the next loop zero times.
    std::memset(pal, 0, 256 * sizeof *pal);
    for (size_t i = 0; i < p.plte.size() / 3; ++i) pal[i] = {p.plte[3 * i], p.plte[3 * i + 1], p.plte[3 * i + 2], 0};
    return b;
}

Bytes nz_encode(const IBITMAP *b, const IRGB *pal, Bytes &buf)
{
    ISTREAM s{};
    is_init_mem(&s, buf.data(), static_cast<int>(buf.size()));
    if (isave_png(&s, b, pal) != 0) std::abort();
    // s.pos is the number of bytes written, so only that part of the larger buffer is returned.
    // This copy is part of the measured encode.
    return Bytes(buf.begin(), buf.begin() + s.pos);
}

struct Subject {
    Picture pic;
    Bytes file;   // libpng's encoding
};

// The first call draws and encodes all three pictures; later calls return the stored ones. Callers
// fetch their subject before the timed loop, which keeps that work out of the results. The index
// must be 0 to 2 and is not checked.
const Subject &subject(int which)
{
    static const Subject s[3] = {{photo(), {}}, {sprite_sheet(), {}}, {screenshot(), {}}};
    static bool encoded = false;
    if (!encoded) {
        for (auto &x : const_cast<Subject(&)[3]>(s)) x.file = libpng_encode(x.pic);
        encoded = true;
    }
    return s[which];
}

const char *const kNames[3] = {"photo_rgb_1920x1080", "sprites_rgba_1024x1024", "screen_indexed_1280x720"};

// Recognises the picture by its address, so p must be the member of a stored subject; a copy would
// get the last name. Throughput counts raw samples, 6,220,800 bytes an iteration for the photo.
// Decoders pass 0 to leave out the file size.
void set_counters(benchmark::State &st, const Picture &p, double bytes_out)
{
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * p.w * p.h * p.channels);
    if (bytes_out > 0) st.counters["file_bytes"] = bytes_out;
    st.SetLabel(kNames[&p == &subject(0).pic ? 0 : &p == &subject(1).pic ? 1 : 2]);
}

void BM_decode_nzanth(benchmark::State &st)
{
    const Subject &s = subject(static_cast<int>(st.range(0)));
    IRGB pal[256];
    for (auto _ : st) {
        IBITMAP *b = ipic_load_mem(s.file.data(), static_cast<int>(s.file.size()), pal);
        if (!b) std::abort();
        benchmark::DoNotOptimize(b->pixel);
        ibitmap_release(b);
    }
    set_counters(st, s.pic, 0);
}

void BM_decode_libpng(benchmark::State &st)
{
    const Subject &s = subject(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        // A fresh buffer each time puts allocation inside the timing, as in the other decoders.
        Bytes out;
        benchmark::DoNotOptimize(libpng_decode(s.file, out));
    }
    set_counters(st, s.pic, 0);
}

void BM_decode_libspng(benchmark::State &st)
{
    const Subject &s = subject(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        spng_ctx *ctx = spng_ctx_new(0);
        // The context only refers to the file's bytes, and it needs them before it can tell the
        // decoded size. SPNG_FMT_PNG keeps the file's own format, so paletted pixels stay indices.
        spng_set_png_buffer(ctx, s.file.data(), s.file.size());
        size_t n = 0;
        if (spng_decoded_image_size(ctx, SPNG_FMT_PNG, &n)) std::abort();
        void *out = std::malloc(n);
        if (spng_decode_image(ctx, out, n, SPNG_FMT_PNG, 0)) std::abort();
        benchmark::DoNotOptimize(out);
        std::free(out);
        spng_ctx_free(ctx);
    }
    set_counters(st, s.pic, 0);
}

void BM_decode_stb_image(benchmark::State &st)
{
    const Subject &s = subject(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        int w, h, n;
        // The final 0 asks for the file's own channel count, which for a paletted file means the
        // expanded colours.
        unsigned char *p = stbi_load_from_memory(s.file.data(), static_cast<int>(s.file.size()), &w, &h, &n, 0);
        if (!p) std::abort();
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
    }
    set_counters(st, s.pic, 0);
}

void BM_encode_nzanth(benchmark::State &st)
{
    const Subject &s = subject(static_cast<int>(st.range(0)));
    IRGB pal[256];
    IBITMAP *b = to_bitmap(s.pic, pal);
    // Room for twice the samples plus 64 KiB: 1,908,736 bytes for the screenshot. Allocated once
    // and reused by every iteration.
    Bytes buf(s.pic.samples.size() * 2 + (1 << 16));
    size_t size = 0;
    for (auto _ : st) size = nz_encode(b, pal, buf).size();
    ibitmap_release(b);
    set_counters(st, s.pic, static_cast<double>(size));
}

void BM_encode_libpng(benchmark::State &st)
{
    const Subject &s = subject(static_cast<int>(st.range(0)));
    size_t size = 0;
    for (auto _ : st) size = libpng_encode(s.pic).size();
    set_counters(st, s.pic, static_cast<double>(size));
}

} // namespace

// Starts with an arrow because it continues the expression BENCHMARK leaves open. The arguments
// are subject numbers, in the order of kNames.
#define NZ_PICTURES ->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_decode_nzanth) NZ_PICTURES;
BENCHMARK(BM_decode_libpng) NZ_PICTURES;
BENCHMARK(BM_decode_libspng) NZ_PICTURES;
BENCHMARK(BM_decode_stb_image) NZ_PICTURES;
BENCHMARK(BM_encode_nzanth) NZ_PICTURES;
BENCHMARK(BM_encode_libpng) NZ_PICTURES;
