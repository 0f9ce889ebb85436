// PNG reader and writer: chunk framing, zlib through the allocation slot, and
// the row filters both directions share.
#pragma once

#include "codec.h"

#include <cstddef>
#include <cstdint>

// ---- row filters (png_filter.cpp) ---------------------------------------------------
// Rows are `n` bytes of `bpp` bytes per complete pixel (1 for depths below 8);
// `prev` is the row above after unfiltering, all zero for a pass's first row.

enum PngFilter { kPngNone = 0, kPngSub = 1, kPngUp = 2, kPngAverage = 3, kPngPaeth = 4 };

// The rule of the format, byte by byte: the reference of every faster variant.
void png_unfilter_row_scalar(int type, unsigned char *row, const unsigned char *prev, std::size_t n, int bpp);
// The fastest variant the processor has; byte-exact with the scalar rule.
void png_unfilter_row(int type, unsigned char *row, const unsigned char *prev, std::size_t n, int bpp);

// SSE2 Up for any pixel size, Sub, Average and Paeth for 3- and 4-byte pixels;
// false when the row is one it does not handle (the caller then takes the scalar rule).
bool png_unfilter_row_sse2(int type, unsigned char *row, const unsigned char *prev, std::size_t n, int bpp);

// R G B A samples to the bytes of 32-bit pixels on a little-endian host (alpha
// on top, then red, green, blue); `n` pixels. The SSE2 row converts the first
// pixels in groups of four and returns how many it did.
void png_rgba_to_argb_scalar(const unsigned char *src, unsigned char *dst, std::size_t n);
void png_rgba_to_argb(const unsigned char *src, unsigned char *dst, std::size_t n);
std::size_t png_rgba_to_argb_sse2(const unsigned char *src, unsigned char *dst, std::size_t n);

// Filters `row` with `type` into `out`.
void png_filter_row(int type, const unsigned char *row, const unsigned char *prev, std::size_t n, int bpp,
        unsigned char *out);

// Bytes [from, n) of png_filter_row's output (their left neighbours may lie before `from`).
void png_filter_row_tail(int type, const unsigned char *row, const unsigned char *prev, std::size_t from,
        std::size_t n, int bpp, unsigned char *out);

// The encoder's choice: the filter whose output has the smallest sum of
// absolute values (bytes read as signed), ties to the lower type, written to
// `out`; the scalar rule, its SSE2 twin (same choice and bytes) and the one
// the processor runs.
int png_choose_filter_scalar(const unsigned char *row, const unsigned char *prev, std::size_t n, int bpp,
        unsigned char *out);
int png_choose_filter_sse2(const unsigned char *row, const unsigned char *prev, std::size_t n, int bpp,
        unsigned char *out);
int png_choose_filter(const unsigned char *row, const unsigned char *prev, std::size_t n, int bpp,
        unsigned char *out);

// The zlib (Adler-32) checksum of the image data: zlib's own and, byte-exact
// with it, an SSE2 row (used by the dispatching one when the processor has it).
std::uint32_t png_adler32(std::uint32_t adler, const unsigned char *p, std::size_t n);
std::uint32_t png_adler32_sse2(std::uint32_t adler, const unsigned char *p, std::size_t n);

// ---- zlib over the allocation slot ---------------------------------------------------

void *png_zalloc(void *opaque, unsigned items, unsigned size);
void png_zfree(void *opaque, void *block);

// ---- reader and writer -----------------------------------------------------------------

// The 8 signature bytes every PNG starts with.
extern const unsigned char kPngSignature[8];

IBITMAP *iload_png(ISTREAM *stream, IRGB *palette);
int isave_png(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette);
// isave_png on at most `threads_cap` threads (0: as many as the picture and the
// processor call for); the file is the same whatever the number.
int png_save_threads(ISTREAM *stream, const IBITMAP *bmp, const IRGB *palette, unsigned threads_cap);
NZ_API int NZ_CDECL isave_png_file(const char *filename, const IBITMAP *bmp, const IRGB *palette);

// `iload_picture`'s choice for a stream whose first byte (pushed back) is 0x89:
// a PNG when the signature follows, else a TGA (whose ID is then 137 bytes long).
IBITMAP *nz_load_after_0x89(ISTREAM *stream, IRGB *palette);
