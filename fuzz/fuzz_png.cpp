// Any bytes that start with the PNG signature through the front end, on the library's
// memory stream and on a host stream (same picture, palette and byte count);
// every picture read is written back and must read back the same.
#include "fuzz_alloc_cap.h"

#include "core/core.h"
#include "codec/codec.h"
#include "codec/png.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Host {
    ISTREAM s;
    const std::uint8_t *data;
    size_t size, next;
};

int NZ_CDECL host_read(ISTREAM *s)
{
    Host *h = static_cast<Host *>(s->data);
    return h->next < h->size ? h->data[h->next++] : -1;
}

int NZ_CDECL host_write(ISTREAM *, int) { return -1; }

bool same_pixels(const IBITMAP *a, const IBITMAP *b)
{
    if (a->w != b->w || a->h != b->h || a->bpp != b->bpp) return false;
    const size_t row = static_cast<size_t>(a->w) * nz_pixelbytes(a->bpp);
    for (int y = 0; y < a->h; ++y)
        if (std::memcmp(a->line[y], b->line[y], row) != 0) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    nz_fuzz_install_alloc_cap();
    // Other first bytes go to the other readers, which fuzz_load covers.
    if (size < 8 || size > (1u << 20) || std::memcmp(data, kPngSignature, 8) != 0) return 0;
    const std::vector<unsigned char> file(data, data + size);

    IRGB pal_mem[256], pal_host[256];
    std::memset(pal_mem, 0x5A, sizeof pal_mem);
    std::memset(pal_host, 0x5A, sizeof pal_host);
    ISTREAM own{};
    is_init_mem(&own, const_cast<unsigned char *>(file.data()), static_cast<int>(file.size()));
    IBITMAP *a = iload_picture(&own, pal_mem);

    Host h{{}, file.data(), file.size(), 0};
    h.s.readbyte = host_read;
    h.s.writebyte = host_write;
    h.s.unget = -1;
    h.s.data = &h;
    IBITMAP *b = iload_picture(&h.s, pal_host);
    if ((a == nullptr) != (b == nullptr) || (a && (!same_pixels(a, b) || a->mask != b->mask)) ||
        std::memcmp(pal_mem, pal_host, sizeof pal_mem) != 0 || own.count != h.s.count ||
        static_cast<size_t>(own.pos) != h.next)
        std::abort();
    if (b) ibitmap_release(b);
    if (!a) return 0;

    // Round trip through the writer.
    const long long bound = static_cast<long long>(a->w) * a->h * 5 + a->h * 8 + 4096;
    if (bound < (8 << 20)) {
        std::vector<unsigned char> out(static_cast<size_t>(bound));
        ISTREAM s{};
        is_init_mem(&s, out.data(), static_cast<int>(out.size()));
        if (isave_png(&s, a, pal_mem) != 0) std::abort();
        IRGB back_pal[256];
        std::memset(back_pal, 0x5A, sizeof back_pal);   // the unused fourth byte is left as it was
        IBITMAP *r = ipic_load_mem(out.data(), s.pos, back_pal);
        if (!r || !same_pixels(a, r) || r->mask != a->mask || r->mode != a->mode) std::abort();
        if (a->bpp == 8 && std::memcmp(back_pal, pal_mem, sizeof back_pal) != 0) std::abort();
        ibitmap_release(r);
    }
    ibitmap_release(a);
    return 0;
}
