/*
 * Checks decoded pictures against raw reference pixels, and has helpers that build byte buffers
 * and serve them through stream callbacks. nz_check_fixture drives the check: it reads the encoded
 * file, decodes it with nz_load and hands bitmap and palette to nz_expect_matches_reference, which
 * reads the .rgba file of the same name and compares pixel by pixel.
 */
#include "picture_test_util.h"

#include "convert/pixel_formats.h"
#include "codec/codec.h"

#include <cstdio>
#include <cstring>

// A file that cannot be opened gives the same empty result as an empty one, so callers have to
// test for empty before using the bytes.
Bytes nz_read_file(const std::string &path)
{
    Bytes out;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        unsigned char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

void nz_write_file(const std::string &path, const Bytes &data)
{
    if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
        // Empty data still leaves an empty file behind, since opening with "wb" has already
        // created or truncated it.
        if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

// Joined without a separator, so NZ_PICTURE_DATA has to end with one.
std::string nz_fixture(const std::string &name) { return std::string(NZ_PICTURE_DATA) + name; }

// pal is read only at 8 bits, and only 32-bit pixels bring their own alpha. A depth outside the
// cases gives four zeros.
Rgba nz_pixel_rgba(const IBITMAP *bmp, const IRGB *pal, int x, int y)
{
    const unsigned char *p = bmp->line[y] + x * ((bmp->bpp + 7) / 8);
    unsigned short w16;
    unsigned int w32;
    switch (bmp->bpp) {
    case 8: return {pal[*p].r, pal[*p].g, pal[*p].b, 255};
    case 15:
        std::memcpy(&w16, p, 2);
        return {int(iexpand5[(w16 >> 10) & 31]), int(iexpand5[(w16 >> 5) & 31]), int(iexpand5[w16 & 31]), 255};
    case 16:
        std::memcpy(&w16, p, 2);
        return {int(iexpand5[w16 >> 11]), int(iexpand6[(w16 >> 5) & 63]), int(iexpand5[w16 & 31]), 255};
    case 24: {
        const unsigned v = iread24(p);
        return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), 255};
    }
    case 32:
        std::memcpy(&w32, p, 4);
        return {int(w32 >> 16 & 255), int(w32 >> 8 & 255), int(w32 & 255), int(w32 >> 24)};
    }
    return {0, 0, 0, 0};
}

namespace {

int NZ_CDECL host_read(ISTREAM *s)
{
    auto *h = static_cast<HostStream *>(s->data);
    // Counts the calls made after the last byte too, which return -1.
    ++h->calls;
    return h->next < h->bytes.size() ? h->bytes[h->next++] : -1;
}

int NZ_CDECL host_write(ISTREAM *, int) { return -1; }

} // namespace

HostStream::HostStream(Bytes b) : bytes(std::move(b))
{
    s.readbyte = host_read;
    s.writebyte = host_write;
    s.unget = -1;
    // The callback finds its bytes through this pointer, so the object must stay at the address
    // where it was built while the stream is in use.
    s.data = this;
}

// Low byte first: 0x1234 is appended as 34 12.
void nz_put16(Bytes &b, int v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

void nz_put32(Bytes &b, unsigned v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

namespace {

// Rounds to nearest where a plain shift would truncate: at 5 bits, 5 becomes (155 + 127) / 255 =
// 1, while 5 >> 3 is 0.
int quantize(int v, int bits) { return (v * ((1 << bits) - 1) + 127) / 255; }

// The same value at `bits` of file precision: the top bits below 8, within one step above.
bool same_at(int got, int want, int bits)
{
    // At 5 bits 200 and 207 agree (both 25) but 208 does not (26). At exactly 8 bits the line
    // below allows no difference.
    if (bits < 8) return got >> (8 - bits) == want >> (8 - bits);
    return got - want <= (bits > 8) && want - got <= (bits > 8);
}

} // namespace

#include <gtest/gtest.h>

void nz_expect_matches_reference(const IBITMAP *bmp, const IRGB *pal, const std::string &name, bool alpha,
        int colour_bits, int alpha_bits)
{
    const Bytes ref = nz_read_file(nz_fixture(name + ".rgba"));
    // The reference has no header, just four bytes a pixel in the order r, g, b, a. A wrong size
    // returns here, before e can point past the end of ref.
    ASSERT_EQ(ref.size(), static_cast<size_t>(bmp->w) * bmp->h * 4) << name;
    int bad = 0;
    for (int y = 0; y < bmp->h; ++y) {
        for (int x = 0; x < bmp->w; ++x) {
            const unsigned char *e = &ref[(static_cast<size_t>(y) * bmp->w + x) * 4];
            const Rgba got = nz_pixel_rgba(bmp, pal, x, y);
            bool same;
            if (bmp->bpp == 15 || bmp->bpp == 16) {
                const unsigned short *pw = reinterpret_cast<const unsigned short *>(bmp->line[y]) + x;
                const int gbits = bmp->bpp == 16 ? 6 : 5, gshift = 5, rshift = bmp->bpp == 16 ? 11 : 10;
                // Packed pixels are compared field by field with the reference rounded to the
                // field's width; colour_bits, alpha and bit 15 of a 15-bit pixel play no part.
                same = ((*pw >> rshift) & 31) == quantize(e[0], 5) &&
                       ((*pw >> gshift) & ((1 << gbits) - 1)) == quantize(e[1], gbits) &&
                       (*pw & 31) == quantize(e[2], 5);
            } else {
                same = same_at(got.r, e[0], colour_bits) && same_at(got.g, e[1], colour_bits) &&
                       same_at(got.b, e[2], colour_bits) && (!alpha || same_at(got.a, e[3], alpha_bits));
            }
            // Every mismatch is counted, but only the first five are printed.
            if (!same && ++bad <= 5)
                ADD_FAILURE() << name << " pixel (" << x << ", " << y << "): got " << got.r << "," << got.g << ","
                              << got.b << "," << got.a << " want " << int(e[0]) << "," << int(e[1]) << ","
                              << int(e[2]) << "," << int(e[3]);
        }
    }
    EXPECT_EQ(bad, 0) << name;
}

IBITMAP *nz_load(const Bytes &b, IRGB *pal) { return ipic_load_mem(b.data(), static_cast<int>(b.size()), pal); }

// pal must be the array the loader was given, since 8-bit pixels are looked up in it afterwards.
void nz_check_fixture(const FixtureCase &c, const char *ext, IRGB *pal)
{
    const Bytes file = nz_read_file(nz_fixture(std::string(c.name) + ext));
    ASSERT_FALSE(file.empty()) << c.name;
    BitmapPtr bmp(nz_load(file, pal));
    ASSERT_NE(bmp.get(), nullptr) << c.name;
    // A wrong depth is recorded without stopping, so the pixels are still compared, whereas the
    // assertions above leave the function.
    EXPECT_EQ(bmp->bpp, c.bpp) << c.name;
    nz_expect_matches_reference(bmp.get(), pal, c.name, c.alpha, c.colour_bits, c.alpha_bits);
}
