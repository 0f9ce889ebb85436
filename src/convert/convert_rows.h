// Row converters of the fast paths: a portable C row for each, SIMD rows of
// each instruction set beside it (convert_rows_<isa>.cpp), and the one place
// that picks them from the processor probe (convert_rows.cpp).
//
// A SIMD row converts whole blocks only: it is reached through a wrapper that
// gives it the whole blocks of a row and the C row the rest, so no SIMD row
// loads or stores past the end of a row.
#pragma once

#include "common/cpu_features.h"

#include <cstdint>

namespace nz {

// Converts one row of `w` pixels.
using RowConverter = void (*)(const unsigned char *src, unsigned char *dst, int w);

enum class RowPath {
    shift,   // the per-format converters (shift decoding), plain loop
    table,   // the table-driven 15/16-bit converter, plain order
};

// The accelerated row for a path and a pair of depths, or null.
RowConverter accelerated_row(RowPath path, int sbpp, int dbpp);

// 8-bit sources: the call's 256 destination values, and bytes 0 to 2 of each
// in planes, for rows that look them up by byte permutes.
struct IndexedLut {
    alignas(64) unsigned char plane[3][256];
    std::uint32_t value[256];
};
using IndexedRowConverter = void (*)(const unsigned char *src, unsigned char *dst, int w, const IndexedLut &lut);

// The accelerated row from 8 bits into a depth (null: none), and whether it
// reads the planes (only they need building). The 32-bit rows expect the top
// byte 0 in every value, as the 32-bit packing writes it (the permute row
// writes 0 there rather than reading it).
struct IndexedRow {
    IndexedRowConverter convert = nullptr;
    bool reads_planes = false;
};
IndexedRow accelerated_indexed_row(int dbpp);

// The first nearest of `count` palette entries (a multiple of 8) by the
// distance of ibestfit_color, r, g and b in 0..255; its distance in *distance.
using BestFitSearch = int (*)(const IRGB *palette, int r, int g, int b, int count, int *distance);
BestFitSearch accelerated_bestfit();
constexpr int kBestFitBlock = 8;

// ---- the rows ------------------------------------------------------------------
// 15- and 16-bit sources follow the table path (green is the OR of the decodes
// of its bits in each byte), 32-bit sources the shift path. 24-bit rows use
// the native byte order (the dispatch checks it).

void row_565_to_8888_c(const unsigned char *src, unsigned char *dst, int w);
void row_555_to_8888_c(const unsigned char *src, unsigned char *dst, int w);
void row_565_to_888_c(const unsigned char *src, unsigned char *dst, int w);
void row_555_to_888_c(const unsigned char *src, unsigned char *dst, int w);
// The same two pairs on the shift path (ICONV_NOTABLE).
void row_565_to_8888_shift_c(const unsigned char *src, unsigned char *dst, int w);
void row_555_to_8888_shift_c(const unsigned char *src, unsigned char *dst, int w);
void row_8888_to_565_c(const unsigned char *src, unsigned char *dst, int w);
void row_8888_to_555_c(const unsigned char *src, unsigned char *dst, int w);
void row_8888_to_888_c(const unsigned char *src, unsigned char *dst, int w);
void row_888_to_8888_c(const unsigned char *src, unsigned char *dst, int w);
void row_8_to_8888_c(const unsigned char *src, unsigned char *dst, int w, const IndexedLut &lut);

#if NZ_X86
// Pixels per block of each SIMD row; `w` is a multiple of it.
constexpr int kBlockSse2 = 8;
constexpr int kBlockIndexedSse2 = 4;
constexpr int kBlockSsse3 = 16;
constexpr int kBlockAvx2 = 16;
constexpr int kBlockAvx512 = 64;

void row_565_to_8888_sse2(const unsigned char *src, unsigned char *dst, int w);
void row_555_to_8888_sse2(const unsigned char *src, unsigned char *dst, int w);
void row_565_to_8888_shift_sse2(const unsigned char *src, unsigned char *dst, int w);
void row_555_to_8888_shift_sse2(const unsigned char *src, unsigned char *dst, int w);
void row_8_to_8888_sse2(const unsigned char *src, unsigned char *dst, int w, const IndexedLut &lut);
void row_8888_to_565_sse2(const unsigned char *src, unsigned char *dst, int w);
void row_8888_to_555_sse2(const unsigned char *src, unsigned char *dst, int w);

void row_565_to_888_ssse3(const unsigned char *src, unsigned char *dst, int w);
void row_555_to_888_ssse3(const unsigned char *src, unsigned char *dst, int w);
void row_8888_to_888_ssse3(const unsigned char *src, unsigned char *dst, int w);
void row_888_to_8888_ssse3(const unsigned char *src, unsigned char *dst, int w);

void row_565_to_8888_avx2(const unsigned char *src, unsigned char *dst, int w);
void row_555_to_8888_avx2(const unsigned char *src, unsigned char *dst, int w);
void row_565_to_8888_shift_avx2(const unsigned char *src, unsigned char *dst, int w);
void row_555_to_8888_shift_avx2(const unsigned char *src, unsigned char *dst, int w);
void row_8888_to_565_avx2(const unsigned char *src, unsigned char *dst, int w);
void row_8888_to_555_avx2(const unsigned char *src, unsigned char *dst, int w);

void row_8_to_8888_avx512vbmi(const unsigned char *src, unsigned char *dst, int w, const IndexedLut &lut);

int bestfit_avx2(const IRGB *palette, int r, int g, int b, int count, int *distance);
#endif

} // namespace nz
