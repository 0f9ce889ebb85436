// GIF decode and encode, BMP and TGA decode, side by side with giflib,
// stb_image and SDL_LoadBMP_RW on the same bytes in the same run.
#include "core/core.h"
#include "codec/codec.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Size of the generated GIF pictures. Both encoders, the pixel generator and the throughput of the
// encode rows use it, so they change together.
constexpr int kGifW = 1024, kGifH = 768;

// 256-colour pictures: noise, and smooth bands with a little grain.
Bytes gif_pixels(bool smooth)
{
    Bytes px(static_cast<size_t>(kGifW) * kGifH);
    std::mt19937 rng(42);
    // The smooth picture has cells 24 pixels wide and 16 high, each diagonal step one index
    // higher: x = 48, y = 32 gives 2 + 2 = 4. About one pixel in 97 has its lowest bit flipped,
    // here to 5. The noisy picture keeps the low byte of each random number.
    for (int y = 0; y < kGifH; ++y)
        for (int x = 0; x < kGifW; ++x)
            px[static_cast<size_t>(y) * kGifW + x] =
                static_cast<unsigned char>(smooth ? ((x / 24 + y / 16) & 255) ^ (rng() % 97 == 0) : rng());
    return px;
}

struct MemOut {
    Bytes bytes;
};

// giflib's output callback. UserData is the pointer given to EGifOpen, and giflib takes a count
// other than n as a write error, so it always reports the full length.
int gif_write(GifFileType *g, const GifByteType *buf, int n)
{
    auto *m = static_cast<MemOut *>(g->UserData);
    m->bytes.insert(m->bytes.end(), buf, buf + n);
    return n;
}

// giflib's encoder: screen, one image, rows with EGifPutLine.
Bytes giflib_encode(const Bytes &px)
{
    MemOut out;
    int err = 0;
    GifFileType *g = EGifOpen(&out, gif_write, &err);
    ColorMapObject *map = GifMakeMapObject(256, nullptr);
    // The casts wrap modulo 256: entry 100 gets 300 - 256 = 44 as its blue value.
    for (int i = 0; i < 256; ++i) map->Colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), static_cast<GifByteType>(i * 3)};
    // giflib demands this order: screen, then image, then exactly kGifH lines. The palette is
    // global, and the image passes null for a palette of its own.
    EGifPutScreenDesc(g, kGifW, kGifH, 8, 0, map);
    EGifPutImageDesc(g, 0, 0, kGifW, kGifH, false, nullptr);
    for (int y = 0; y < kGifH; ++y)
        EGifPutLine(g, const_cast<GifPixelType *>(px.data() + static_cast<size_t>(y) * kGifW), kGifW);
    // Closing writes the GIF trailer through gif_write, so `out` is complete only after this call
    // and must still be alive during it. The map is freed separately because giflib made its own
    // copy.
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    return out.bytes;
}

IBITMAP *gif_bitmap(const Bytes &px)
{
    IBITMAP *b = ibitmap_create(kGifW, kGifH, 8);
    for (int y = 0; y < kGifH; ++y) std::memcpy(b->line[y], px.data() + static_cast<size_t>(y) * kGifW, kGifW);
    // Lies above the largest 8-bit index, 255, so no pixel can equal it.
    b->mask = 0xFFFF;
    return b;
}

Bytes nz_encode(const IBITMAP *b, const IRGB *pal)
{
    // The 8 MiB buffer is allocated once and reused, so the timed loop does not pay for it;
    // copying out the result is timed. A picture is 786,432 bytes before compression. Being
    // shared, the buffer allows one encode at a time.
    static Bytes buf(8u << 20);
    ISTREAM s{};
    is_init_mem(&s, buf.data(), static_cast<int>(buf.size()));
    isave_gif(&s, b, pal);
    // After saving, `pos` is the number of bytes written.
    return Bytes(buf.begin(), buf.begin() + s.pos);
}

Bytes read_file(const char *name)
{
    const std::string path = std::string(NZ_BENCH_DATA "/") + name;
    Bytes b;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        unsigned char chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) b.insert(b.end(), chunk, chunk + n);
        std::fclose(f);
    }
    // A missing file and an empty one end the process alike, so no benchmark runs on empty input.
    if (b.empty()) {
        std::fprintf(stderr, "bench_codecs: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return b;
}

// Argument 0: noisy picture, 1: smooth picture (both 1024x768, made here);
// 2, 3: photo-like pictures (640x480 plasma and sky); 4: an animation of 150
// small frames (bench/data/make.sh makes the files).
const Bytes &gif_file(int which)
{
    // All five are made at the first call, whichever index is asked for, so a missing data file
    // stops even the rows that use generated pictures. Callers fetch the file before their loop,
    // which keeps this work out of the timing.
    static const Bytes files[] = {giflib_encode(gif_pixels(false)), giflib_encode(gif_pixels(true)),
                                  read_file("photo_plasma.gif"), read_file("photo_sky.gif"),
                                  read_file("anim_small_frames.gif")};
    return files[which];
}

// A read position over borrowed bytes; the vector must outlive the decoder that uses it.
struct MemIn {
    const Bytes *bytes;
    size_t pos;
};

int gif_read(GifFileType *g, GifByteType *buf, int n)
{
    auto *m = static_cast<MemIn *>(g->UserData);
    // Near the end fewer than n bytes are left and the short count tells giflib so. `pos` never
    // passes the size, so the subtraction cannot wrap.
    const size_t k = std::min(static_cast<size_t>(n), m->bytes->size() - m->pos);
    std::memcpy(buf, m->bytes->data() + m->pos, k);
    m->pos += k;
    return static_cast<int>(k);
}

// Pixels in all frames of the file, as decoded.
int64_t gif_pixels_in(int which)
{
    // Zero means not counted yet. The first call for an index decodes the file with giflib and
    // stores the sum, and later calls return it at once.
    static int64_t counts[5] = {};
    int64_t &n = counts[which];
    if (n == 0) {
        MemIn in{&gif_file(which), 0};
        int err = 0;
        GifFileType *g = DGifOpen(&in, gif_read, &err);
        DGifSlurp(g);
        // Sums the frames' own rectangles rather than the screen size, so an animation made of
        // small partial frames counts only the pixels it stores.
        for (int i = 0; i < g->ImageCount; ++i)
            n += static_cast<int64_t>(g->SavedImages[i].ImageDesc.Width) * g->SavedImages[i].ImageDesc.Height;
        DGifCloseFile(g, &err);
    }
    return n;
}

void BM_GifDecode_nzanth(benchmark::State &st)
{
    const Bytes &f = gif_file(st.range(0));
    IRGB pal[256];
    for (auto _ : st) {
        IBITMAP *b = ipic_load_mem(f.data(), static_cast<int>(f.size()), pal);
        benchmark::DoNotOptimize(b->pixel);
        ibitmap_release(b);
    }
    // The count may decode the file, so it is taken after the timed loop.
    st.SetBytesProcessed(st.iterations() * gif_pixels_in(st.range(0)));
}

void BM_GifDecode_giflib(benchmark::State &st)
{
    const Bytes &f = gif_file(st.range(0));
    for (auto _ : st) {
        // Each pass starts with a fresh reader at position 0; a used one would already be at the
        // end of the data.
        MemIn in{&f, 0};
        int err = 0;
        GifFileType *g = DGifOpen(&in, gif_read, &err);
        // Decodes every frame into SavedImages; DGifCloseFile then frees them, so allocation and
        // release are part of the time.
        DGifSlurp(g);
        benchmark::DoNotOptimize(g->SavedImages[0].RasterBits);
        DGifCloseFile(g, &err);
    }
    st.SetBytesProcessed(st.iterations() * gif_pixels_in(st.range(0)));
}

void BM_GifDecode_stb(benchmark::State &st)
{
    const Bytes &f = gif_file(st.range(0));
    for (auto _ : st) {
        int w, h, n;
        // The last argument, 0, asks for the channels as decoded, with no conversion step added.
        unsigned char *p = stbi_load_from_memory(f.data(), static_cast<int>(f.size()), &w, &h, &n, 0);
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
    }
    st.SetBytesProcessed(st.iterations() * gif_pixels_in(st.range(0)));
}

void BM_GifEncode_nzanth(benchmark::State &st)
{
    IBITMAP *b = gif_bitmap(gif_pixels(st.range(0)));
    IRGB pal[256] = {};
    size_t size = 0;
    // Only the size of the last encode is kept. It is reported as bytes_out, so speed can be read
    // against compression.
    for (auto _ : st) size = nz_encode(b, pal).size();
    st.counters["bytes_out"] = static_cast<double>(size);
    st.SetBytesProcessed(st.iterations() * kGifW * kGifH);
    ibitmap_release(b);
}

void BM_GifEncode_giflib(benchmark::State &st)
{
    const Bytes px = gif_pixels(st.range(0));
    size_t size = 0;
    for (auto _ : st) size = giflib_encode(px).size();
    st.counters["bytes_out"] = static_cast<double>(size);
    st.SetBytesProcessed(st.iterations() * kGifW * kGifH);
}

// ---- BMP and TGA: 1920 x 1080, 24-bit ------------------------------------------------

constexpr int kW = 1920, kH = 1080;

// Fills a 24-bit picture with random bytes and saves it in the chosen format. The static buffer
// serves both formats, so the result is copied out before the next call overwrites it.
Bytes true_colour_file(bool bmp)
{
    IBITMAP *b = ibitmap_create(kW, kH, 24);
    std::mt19937 rng(1);
    // Runs over pitch * h, so any row padding is filled as well as the 1920 * 3 = 5760 bytes of
    // pixels in each row.
    for (int i = 0; i < b->pitch * b->h; ++i) b->pixel[i] = static_cast<unsigned char>(rng());
    static Bytes buf(16u << 20);
    ISTREAM s{};
    is_init_mem(&s, buf.data(), static_cast<int>(buf.size()));
    if (bmp) isave_bmp(&s, b, nullptr);
    else isave_tga(&s, b, nullptr);
    ibitmap_release(b);
    return Bytes(buf.begin(), buf.begin() + s.pos);
}

// Built at the first call and then shared, so all BMP decoders read identical bytes.
const Bytes &bmp_file()
{
    static const Bytes f = true_colour_file(true);
    return f;
}

const Bytes &tga_file()
{
    static const Bytes f = true_colour_file(false);
    return f;
}

void decode_nzanth(benchmark::State &st, const Bytes &f)
{
    IRGB pal[256];
    for (auto _ : st) {
        IBITMAP *b = ipic_load_mem(f.data(), static_cast<int>(f.size()), pal);
        benchmark::DoNotOptimize(b->pixel);
        ibitmap_release(b);
    }
    // Counts decoded pixels at 3 bytes each, not file bytes: 1920 * 1080 * 3 = 6,220,800 per
    // iteration.
    st.SetBytesProcessed(st.iterations() * kW * kH * 3);
}

void decode_stb(benchmark::State &st, const Bytes &f)
{
    for (auto _ : st) {
        int w, h, n;
        unsigned char *p = stbi_load_from_memory(f.data(), static_cast<int>(f.size()), &w, &h, &n, 0);
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
    }
    st.SetBytesProcessed(st.iterations() * kW * kH * 3);
}

// The file is an argument, so it is built before decode_nzanth starts its timed loop.
void BM_BmpDecode_nzanth(benchmark::State &st) { decode_nzanth(st, bmp_file()); }
void BM_BmpDecode_stb(benchmark::State &st) { decode_stb(st, bmp_file()); }
void BM_BmpDecode_SDL(benchmark::State &st)
{
    const Bytes &f = bmp_file();
    for (auto _ : st) {
        // The final 1 makes SDL close the memory stream itself, so only the surface is left to
        // free.
        SDL_Surface *s = SDL_LoadBMP_RW(SDL_RWFromConstMem(f.data(), static_cast<int>(f.size())), 1);
        benchmark::DoNotOptimize(s->pixels);
        SDL_FreeSurface(s);
    }
    st.SetBytesProcessed(st.iterations() * kW * kH * 3);
}
void BM_TgaDecode_nzanth(benchmark::State &st) { decode_nzanth(st, tga_file()); }
void BM_TgaDecode_stb(benchmark::State &st) { decode_stb(st, tga_file()); }

} // namespace

// Decode arguments as for gif_file; encode 0: noisy, 1: smooth.
BENCHMARK(BM_GifDecode_nzanth)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecode_giflib)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecode_stb)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
// The argument reaches gif_pixels as a bool, so only 0 and 1 name different pictures.
BENCHMARK(BM_GifEncode_nzanth)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifEncode_giflib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpDecode_nzanth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpDecode_stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpDecode_SDL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaDecode_nzanth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaDecode_stb)->Unit(benchmark::kMillisecond);
