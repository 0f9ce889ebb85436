/*
 * Runs iload_picture on a memory stream, then on one whose callbacks walk a Host record, and
 * aborts if the outcomes differ. A picture above the limit skips the second run and the
 * comparison. The second picture is released here, while the first passes to the caller, who must
 * release it.
 */
#include "fuzz_load_both.h"

#include "core/core.h"
#include "codec/codec.h"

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

} // namespace

bool nz_fuzz_same(const IBITMAP *a, const IBITMAP *b)
{
    if (!a || !b) return a == b;
    if (a->w != b->w || a->h != b->h || a->bpp != b->bpp || a->mask != b->mask || a->mode != b->mode) return false;
    // Covers the pixels alone; row padding up to pitch may differ.
    const size_t row = static_cast<size_t>(a->w) * nz_pixelbytes(a->bpp);
    for (int y = 0; y < a->h; ++y)
        if (std::memcmp(a->line[y], b->line[y], row) != 0) return false;
    return true;
}

IBITMAP *nz_fuzz_load_both(const std::uint8_t *data, size_t size, IRGB *pal, long long host_limit)
{
    IRGB pal_host[256];
    // Both palettes start with the same filler, so entries a loader leaves untouched compare
    // equal.
    std::memset(pal, 0x5A, 256 * sizeof *pal);
    std::memset(pal_host, 0x5A, sizeof pal_host);
    ISTREAM own{};
    is_init_mem(&own, const_cast<std::uint8_t *>(data), static_cast<int>(size));
    IBITMAP *a = iload_picture(&own, pal);
    // The host stream goes a byte at a time: only pictures of moderate size.
    if (a && static_cast<long long>(a->pitch) * a->h > host_limit) return a;
    Host h{{}, data, size, 0};
    h.s.readbyte = host_read;
    h.s.writebyte = host_write;
    // Zero would count as a pushed-back byte.
    h.s.unget = -1;
    h.s.data = &h;
    IBITMAP *b = iload_picture(&h.s, pal_host);
    // Failed loads are checked too: two nulls match, but palettes, counts and end positions must
    // still agree.
    if (!nz_fuzz_same(a, b) || std::memcmp(pal, pal_host, sizeof pal_host) != 0 || own.count != h.s.count ||
        static_cast<size_t>(own.pos) != h.next)
        std::abort();
    if (b) ibitmap_release(b);
    return a;
}
