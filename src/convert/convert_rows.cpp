// The portable rows and the one choice of the accelerated rows.
#include "convert_rows.h"

#include "pixel_traits.h"

namespace nz {

namespace {

// The plain loop of the per-format converters, one pixel at a time.
template <class S, class D>
inline void shift_row(const unsigned char *s, unsigned char *d, int w)
{
    // The decoder is default-constructed for each pixel, so this template suits only sources
    // without state; a palette source could not be passed in.
    const Store<S::bytes> in;
    const Store<D::bytes> out;
    for (int x = 0; x < w; ++x, s += S::bytes, d += D::bytes) out.put(d, D::encode(S{}.decode(in.load(s))));
}

// The table path: the OR of the results of the low and the high byte, each
// decoded on its own, as the converter's tables hold them.
template <class S, class D>
inline void table_row(const unsigned char *s, unsigned char *d, int w)
{
    const Store<2> in;
    const Store<D::bytes> out;
    for (int x = 0; x < w; ++x, s += 2, d += D::bytes) {
        const std::uint32_t v = in.load(s);
        // The two halves must stay separate decodes. In 565, green fills bits 5 to 10, so 0x07E0
        // is decoded as 0x00E0 and 0x0700 and the results are ORed; decoding the whole pixel at
        // once could give another green.
        out.put(d, D::encode(S{}.decode(v & 0xFF)) | D::encode(S{}.decode(v & 0xFF00)));
    }
}

#if NZ_X86

// libyuv's "Any" rows: the SIMD row takes the whole blocks, the C row the
// rest; `Table` is the table argument of the rows that take one.
template <auto Simd, auto C, int Block, int SB, int DB, class... Table>
void row_any(const unsigned char *s, unsigned char *d, int w, Table... table)
{
    // With w = 37 and a block of 16, the SIMD row takes 32 pixels and the C row the last 5,
    // starting 32 * SB bytes into the source and 32 * DB into the destination. A row shorter than
    // one block goes entirely to the C row.
    const int whole = w - w % Block;
    if (whole > 0) Simd(s, d, whole, table...);
    if (whole < w) C(s + whole * SB, d + whole * DB, w - whole, table...);
}

// One candidate for an exact path and pair of depths. The first usable entry wins, so a new row
// must stand before the slower ones for the same pair.
struct RowChoice {
    RowPath path;
    int sbpp, dbpp;
    unsigned int needs;   // features of the probe
    RowConverter row;
};

// The best row of each pair first.
const RowChoice kRowChoices[] = {
    {RowPath::table, 16, 32, kCpuAvx2, row_any<row_565_to_8888_avx2, row_565_to_8888_c, kBlockAvx2, 2, 4>},
    {RowPath::table, 15, 32, kCpuAvx2, row_any<row_555_to_8888_avx2, row_555_to_8888_c, kBlockAvx2, 2, 4>},
    {RowPath::table, 16, 32, kCpuSse2, row_any<row_565_to_8888_sse2, row_565_to_8888_c, kBlockSse2, 2, 4>},
    {RowPath::table, 15, 32, kCpuSse2, row_any<row_555_to_8888_sse2, row_555_to_8888_c, kBlockSse2, 2, 4>},
    {RowPath::table, 16, 24, kCpuSsse3, row_any<row_565_to_888_ssse3, row_565_to_888_c, kBlockSsse3, 2, 3>},
    {RowPath::table, 15, 24, kCpuSsse3, row_any<row_555_to_888_ssse3, row_555_to_888_c, kBlockSsse3, 2, 3>},
    {RowPath::shift, 16, 32, kCpuAvx2, row_any<row_565_to_8888_shift_avx2, row_565_to_8888_shift_c, kBlockAvx2, 2, 4>},
    {RowPath::shift, 15, 32, kCpuAvx2, row_any<row_555_to_8888_shift_avx2, row_555_to_8888_shift_c, kBlockAvx2, 2, 4>},
    {RowPath::shift, 16, 32, kCpuSse2, row_any<row_565_to_8888_shift_sse2, row_565_to_8888_shift_c, kBlockSse2, 2, 4>},
    {RowPath::shift, 15, 32, kCpuSse2, row_any<row_555_to_8888_shift_sse2, row_555_to_8888_shift_c, kBlockSse2, 2, 4>},
    {RowPath::shift, 32, 16, kCpuAvx2, row_any<row_8888_to_565_avx2, row_8888_to_565_c, kBlockAvx2, 4, 2>},
    {RowPath::shift, 32, 15, kCpuAvx2, row_any<row_8888_to_555_avx2, row_8888_to_555_c, kBlockAvx2, 4, 2>},
    {RowPath::shift, 32, 16, kCpuSse2, row_any<row_8888_to_565_sse2, row_8888_to_565_c, kBlockSse2, 4, 2>},
    {RowPath::shift, 32, 15, kCpuSse2, row_any<row_8888_to_555_sse2, row_8888_to_555_c, kBlockSse2, 4, 2>},
    {RowPath::shift, 32, 24, kCpuSsse3, row_any<row_8888_to_888_ssse3, row_8888_to_888_c, kBlockSsse3, 4, 3>},
    {RowPath::shift, 24, 32, kCpuSsse3, row_any<row_888_to_8888_ssse3, row_888_to_8888_c, kBlockSsse3, 3, 4>},
};

// The SIMD rows store 24-bit pixels least significant byte first.
bool host_24bit_order_is_native()
{
    // Any other order makes accelerated_row pass over the 24-bit entries, and the caller's own
    // loop does the work.
    return ibyteshift[0] == 0 && ibyteshift[1] == 8 && ibyteshift[2] == 16;
}

#endif

} // namespace

// These finish the rows that SIMD code begins, so each must give the same pixels as its SIMD
// partner; a difference would show as a seam in the last columns.
void row_565_to_8888_c(const unsigned char *s, unsigned char *d, int w) { table_row<SrcExpand565, DstPack8888>(s, d, w); }
void row_555_to_8888_c(const unsigned char *s, unsigned char *d, int w) { table_row<SrcExpand555, DstPack8888>(s, d, w); }
void row_565_to_888_c(const unsigned char *s, unsigned char *d, int w) { table_row<SrcExpand565, DstPack888>(s, d, w); }
void row_555_to_888_c(const unsigned char *s, unsigned char *d, int w) { table_row<SrcExpand555, DstPack888>(s, d, w); }
// Same depths as above but another rule: the shift rows decode the whole pixel at once, so they
// must not be paired with SIMD rows of the table path.
void row_565_to_8888_shift_c(const unsigned char *s, unsigned char *d, int w) { shift_row<SrcShift565, DstPack8888>(s, d, w); }
void row_555_to_8888_shift_c(const unsigned char *s, unsigned char *d, int w) { shift_row<SrcShift555, DstPack8888>(s, d, w); }
void row_8888_to_565_c(const unsigned char *s, unsigned char *d, int w) { shift_row<SrcRgb8888, DstPack565>(s, d, w); }
void row_8888_to_555_c(const unsigned char *s, unsigned char *d, int w) { shift_row<SrcRgb8888, DstPack555>(s, d, w); }
void row_8888_to_888_c(const unsigned char *s, unsigned char *d, int w) { shift_row<SrcRgb8888, DstPack888>(s, d, w); }
void row_888_to_8888_c(const unsigned char *s, unsigned char *d, int w) { shift_row<SrcRgb888, DstPack8888>(s, d, w); }

// Reads only the values, never the planes, so the values must be filled even when the SIMD row
// beside it works from the planes.
void row_8_to_8888_c(const unsigned char *s, unsigned char *d, int w, const IndexedLut &lut)
{
    const Store<4> out;
    for (int x = 0; x < w; ++x, d += 4) out.put(d, lut.value[s[x]]);
}

// Null is an ordinary answer, meaning that the caller runs its portable loop.
RowConverter accelerated_row(RowPath path, int sbpp, int dbpp)
{
#if NZ_X86
    const unsigned int features = nz_cpu_features();
    for (const RowChoice &c : kRowChoices) {
        // All the bits in needs must be present, not just one of them.
        if (c.path != path || c.sbpp != sbpp || c.dbpp != dbpp || (features & c.needs) != c.needs) continue;
        // Skipping the entry rather than returning at once lets the search run on to its end and
        // give null.
        if ((sbpp == 24 || dbpp == 24) && !host_24bit_order_is_native()) continue;
        return c.row;
    }
#else
    (void)path, (void)sbpp, (void)dbpp;
#endif
    return nullptr;
}

// An empty result has a null convert, which convert_indexed tests before it uses the row.
IndexedRow accelerated_indexed_row(int dbpp)
{
#if NZ_X86
    if (dbpp != 32) return {};
    // The widest row is tried first, since a processor with it also has SSE2 and would otherwise
    // stop there. At w = 100 it converts 64 pixels and leaves 36 to the C row.
    if (nz_cpu_has(kCpuAvx512Vbmi))
        return {row_any<row_8_to_8888_avx512vbmi, row_8_to_8888_c, kBlockAvx512, 1, 4, const IndexedLut &>, true};
    if (nz_cpu_has(kCpuSse2))
        return {row_any<row_8_to_8888_sse2, row_8_to_8888_c, kBlockIndexedSse2, 1, 4, const IndexedLut &>, false};
#else
    (void)dbpp;
#endif
    return {};
}

// The row returned looks at whole groups of eight entries: with a count of 20 it would search 16
// and ignore the last 4, so the count must be a multiple of kBestFitBlock.
BestFitSearch accelerated_bestfit()
{
#if NZ_X86
    if (nz_cpu_has(kCpuAvx2)) return bestfit_avx2;
#endif
    return nullptr;
}

} // namespace nz
