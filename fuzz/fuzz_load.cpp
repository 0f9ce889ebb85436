// Any bytes through the loading front end, always with their real size. The
// library's own memory stream (bulk paths) and a host stream (byte by byte)
// must give the same picture, palette and byte count.
#include "fuzz_alloc_cap.h"

#include "core/core.h"
#include "codec/codec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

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

bool same(const IBITMAP *a, const IBITMAP *b)
{
    if (!a || !b) return a == b;
    if (a->w != b->w || a->h != b->h || a->bpp != b->bpp || a->mask != b->mask || a->mode != b->mode) return false;
    const size_t row = static_cast<size_t>(a->w) * nz_pixelbytes(a->bpp);
    for (int y = 0; y < a->h; ++y)
        if (std::memcmp(a->line[y], b->line[y], row) != 0) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    nz_fuzz_install_alloc_cap();
    if (size == 0 || size > 0x7FFFFFFF) return 0;   // size 0 would mean a block of unstated length
    IRGB pal_mem[256], pal_host[256];
    std::memset(pal_mem, 0x5A, sizeof pal_mem);
    std::memset(pal_host, 0x5A, sizeof pal_host);

    ISTREAM own{};
    is_init_mem(&own, const_cast<std::uint8_t *>(data), static_cast<int>(size));
    IBITMAP *a = iload_picture(&own, pal_mem);

    // The host stream is driven a byte at a time: keep it to pictures of moderate size.
    if (!a || static_cast<long long>(a->pitch) * a->h <= (4 << 20)) {
        Host h{{}, data, size, 0};
        h.s.readbyte = host_read;
        h.s.writebyte = host_write;
        h.s.unget = -1;
        h.s.data = &h;
        IBITMAP *b = iload_picture(&h.s, pal_host);
        if (!same(a, b) || std::memcmp(pal_mem, pal_host, sizeof pal_mem) != 0 || own.count != h.s.count ||
            static_cast<size_t>(own.pos) != h.next)
            std::abort();
        if (b) ibitmap_release(b);
    }
    if (a) ibitmap_release(a);
    return 0;
}
