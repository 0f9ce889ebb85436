#include "nearest_colour.h"

#include "common/threads.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace nz {

NearestColour::NearestColour(const IRGB *palette, int count) : pal_(palette), count_(std::min(count, 256))
{
    for (int n = 0; n < count_; ++n) {
        const IRGB &e = pal_[n];
        bool repeat = false;
        for (int k = 0; k < n && !repeat; ++k) repeat = pal_[k].r == e.r && pal_[k].g == e.g && pal_[k].b == e.b;
        if (!repeat) all_[distinct_++] = static_cast<unsigned char>(n);
    }
    std::fill(coarse_.size, coarse_.size + 512, kUnbuilt);
    std::fill(fine_.size, fine_.size + 4096, kUnbuilt);
    coarse_.used = fine_.used = 0;
}

namespace {

// Least and greatest weighted squared distance from v to the span lo..hi of one channel.
inline void span_distances(int v, int lo, int hi, int weight, int &least, int &most)
{
    const int near = std::max(lo - v, 0) + std::max(v - hi, 0);   // no branch to guess wrong
    const int far = std::max(v - lo, hi - v);
    least += weight * near * near;
    most += weight * far * far;
}

// Whether the colour `e` is farther than `ref` from every colour of the box
// lo..lo+side-1: the difference of their distances, the sum over the channels
// of weight * (e - ref) * (e + ref - 2 * colour), is linear in the colour, so
// its least value over the box is at a corner, taken channel by channel. In
// size it stays below 4502 * 255 * 510 < 2^30. Without branches: the answers
// come in no order a processor could guess.
inline bool always_farther(const int (&e)[3], const int (&ref)[3], const int (&lo)[3], int side)
{
    const int weight[3] = {NearestColour::kRed, NearestColour::kGreen, NearestColour::kBlue};
    int least = 0;
    for (int c = 0; c < 3; ++c) {
        const int step = e[c] - ref[c];
        const int p = lo[c] + (step > 0 ? side - 1 : 0);
        least += weight[c] * step * (e[c] + ref[c] - 2 * p);
    }
    return least > 0;
}

} // namespace

// An entry can be nearest to some colour of the cell only if its least
// distance to the cell is at most the smallest greatest distance of any entry
// (the nearest entry of a colour c is no farther from c than that entry is), and
// only if no entry among the few of smallest greatest distance is nearer than it
// to every colour of the cell. Ties pass both tests, and the list keeps palette
// order, so the lowest index still wins. An entry nearest to a colour of a cell
// is nearest to a colour of the cell around it and so on the list of that one,
// so a cell's candidates can be picked from its parent's.
int NearestColour::keep(int r0, int g0, int b0, int side, const unsigned char *from, int n, unsigned char *out) const
{
    constexpr int kRefs = 3;
    int least[256], ref[kRefs], ref_most[kRefs];
    for (int k = 0; k < kRefs; ++k) ref[k] = -1, ref_most[k] = 0x7FFFFFFF;
    for (int i = 0; i < n; ++i) {
        const IRGB &e = pal_[from[i]];
        int lo = 0, hi = 0;
        span_distances(e.r, r0, r0 + side - 1, kRed, lo, hi);
        span_distances(e.g, g0, g0 + side - 1, kGreen, lo, hi);
        span_distances(e.b, b0, b0 + side - 1, kBlue, lo, hi);
        least[i] = lo;
        for (int k = 0; k < kRefs; ++k)
            if (hi < ref_most[k]) {
                for (int j = kRefs - 1; j > k; --j) ref[j] = ref[j - 1], ref_most[j] = ref_most[j - 1];
                ref[k] = i, ref_most[k] = hi;
                break;
            }
    }
    // Fewer entries than references: the first stands in (an entry is never
    // farther than itself).
    const int bound = ref_most[0], box[3] = {r0, g0, b0};
    int refc[kRefs][3];
    for (int k = 0; k < kRefs && n > 0; ++k) {
        const IRGB &e = pal_[from[ref[k] >= 0 ? ref[k] : ref[0]]];
        refc[k][0] = e.r, refc[k][1] = e.g, refc[k][2] = e.b;
    }
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (least[i] > bound) continue;
        const IRGB &e = pal_[from[i]];
        const int ec[3] = {e.r, e.g, e.b};
        bool out_of_reach = false;
        for (int k = 0; k < kRefs; ++k) out_of_reach |= always_farther(ec, refc[k], box, side);
        out[kept] = from[i];
        kept += !out_of_reach;
    }
    return kept;
}

void NearestColour::build_coarse(int cell)
{
    unsigned char kept[256];
    const int n = keep((cell >> 6) * 32, (cell >> 3 & 7) * 32, (cell & 7) * 32, 32, all_, distinct_, kept);
    if (n == 0 || n > static_cast<int>(sizeof coarse_.pool) - coarse_.used) {
        coarse_.size[cell] = kEveryEntry;   // no room left: the full search, still exact
        return;
    }
    coarse_.start[cell] = static_cast<std::uint16_t>(coarse_.used);
    std::memcpy(coarse_.pool + coarse_.used, kept, static_cast<size_t>(n));
    coarse_.used += n;
    coarse_.size[cell] = static_cast<std::uint16_t>(n);
}

// A cell not yet listed, or one the pool had no room for.
std::uint32_t NearestColour::unlisted(int cell, int r, int g, int b)
{
    if (fine_.size[cell] == kUnbuilt) build_fine(cell);
    if (fine_.size[cell] == kEveryEntry) return entry_word(ibestfit_color(pal_, r, g, b, count_));
    return find_entry(r, g, b);
}

void NearestColour::build_fine(int cell)
{
    const int r = cell >> 8, g = cell >> 4 & 15, b = cell & 15;
    const int parent = (r >> 1) << 6 | (g >> 1) << 3 | (b >> 1);
    if (coarse_.size[parent] == kUnbuilt) build_coarse(parent);
    const bool whole = coarse_.size[parent] == kEveryEntry;
    build_fine(cell, whole ? all_ : coarse_.pool + coarse_.start[parent], whole ? distinct_ : coarse_.size[parent], true);
}

// Lists the cell from the `n` candidates at `from`. Its room in the pool is
// taken whole, so threads may list cells at once; `spare` clears the three
// words after the list, which threads leave to share_begin, as the next list
// may be another thread's.
void NearestColour::build_fine(int cell, const unsigned char *from, int n, bool spare)
{
    unsigned char kept[256];
    const int k = keep((cell >> 8) * 16, (cell >> 4 & 15) * 16, (cell & 15) * 16, 16, from, n, kept);
    const int room = static_cast<int>(std::size(fine_.pool)) - 3;
    int at = fine_.used.load(std::memory_order_relaxed);
    do {
        if (k == 0 || k > room - at) {
            fine_.size[cell] = kEveryEntry;
            return;
        }
    } while (!fine_.used.compare_exchange_weak(at, at + k, std::memory_order_relaxed));
    for (int i = 0; i < k; ++i) fine_.pool[at + i] = entry_word(kept[i]);
    if (spare)
        for (int i = k; i < k + 3; ++i) fine_.pool[at + i] = 0;   // read past the list, never chosen
    fine_.start[cell] = static_cast<std::uint16_t>(at);
    fine_.size[cell] = static_cast<std::uint16_t>(k);
}

void NearestColour::share_begin() { std::memset(fine_.pool, 0, sizeof fine_.pool); }

// The cells go in blocks of 64-wide cells, each listed from the whole palette,
// its 32-wide cells from its list and theirs from those. A list is empty only
// when the palette is, and an empty cell gets the full search.
void NearestColour::list_shared(Sharing &sharing)
{
    constexpr int kBlocks = 64;
    for (int block; (block = sharing.next.fetch_add(1, std::memory_order_relaxed)) < kBlocks;) {
        unsigned char wide[256], kept[256];
        const int r = block >> 4, g = block >> 2 & 3, b = block & 3;
        const int n = keep(r * 64, g * 64, b * 64, 64, all_, distinct_, wide);
        for (int parent = 0; parent < 8; ++parent) {
            const int pr = 2 * r + (parent >> 2), pg = 2 * g + (parent >> 1 & 1), pb = 2 * b + (parent & 1);
            const int k = keep(pr * 32, pg * 32, pb * 32, 32, wide, n, kept);
            for (int child = 0; child < 8; ++child) {
                const int cell = (2 * pr + (child >> 2)) << 8 | (2 * pg + (child >> 1 & 1)) << 4 | (2 * pb + (child & 1));
                build_fine(cell, kept, k, false);
            }
        }
        sharing.done.fetch_add(1, std::memory_order_release);
    }
    wait_until([&] { return sharing.done.load(std::memory_order_acquire) == kBlocks; });
}

} // namespace nz
