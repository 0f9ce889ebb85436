// Whole bitmap rows encoded as the byte layouts of picture files, through the
// pixel vocabulary: one loop per (depth, layout, exchange).
#include "convert.h"

#include "pixel_traits.h"

namespace {

using namespace nz;

// File layouts: bytes in file order, whatever the host's byte order.
struct FileBgr {
    static constexpr int bytes = 3;
    static void put(unsigned char *o, Argb c)
    {
        o[0] = static_cast<unsigned char>(c.b);
        o[1] = static_cast<unsigned char>(c.g);
        o[2] = static_cast<unsigned char>(c.r);
    }
};
struct FileBgra {
    static constexpr int bytes = 4;
    static void put(unsigned char *o, Argb c)
    {
        FileBgr::put(o, c);
        o[3] = static_cast<unsigned char>(c.a);
    }
};
struct FileLe555 {
    static constexpr int bytes = 2;
    static void put(unsigned char *o, Argb c)
    {
        const std::uint32_t v = DstPack555::encode({c.r, c.g, c.b});
        o[0] = static_cast<unsigned char>(v);
        o[1] = static_cast<unsigned char>(v >> 8);
    }
};

template <class D, bool Swap, class S>
void encode_row(const S &s, const unsigned char *src, int w, unsigned char *out)
{
    const Store<S::bytes> in;
    for (int x = 0; x < w; ++x, src += S::bytes, out += D::bytes) D::put(out, ordered<Swap>(s.decode(in.load(src))));
}

template <class D>
int encode_as(const unsigned char *src, int bpp, int w, const IRGB *pal, bool swap, unsigned char *out)
{
    const bool known = with_argb_source(bpp, pal, [&](auto s) {
        // The exchange does not apply to palette colours (ipixel_to_argb's rule).
        if (swap && bpp != 8) encode_row<D, true>(s, src, w, out);
        else encode_row<D, false>(s, src, w, out);
    });
    return known && w > 0 ? w * D::bytes : 0;
}

} // namespace

int iconvert_file_row(const unsigned char *src, int bpp, int w, const IRGB *pal, int swap,
        IFileRow layout, unsigned char *out)
{
    pal = nz_palette_or_shared(pal);
    switch (layout) {
    case IFileRow::bgr888: return encode_as<FileBgr>(src, bpp, w, pal, swap != 0, out);
    case IFileRow::bgra8888: return encode_as<FileBgra>(src, bpp, w, pal, swap != 0, out);
    case IFileRow::le555: return encode_as<FileLe555>(src, bpp, w, pal, swap != 0, out);
    }
    return 0;
}
