// The front door: the single export and the entry table it searches. The table
// lives here, above every area, because it must name every routine.
#include "core/core.h"
#include "convert/blend.h"
#include "convert/convert.h"
#include "convert/palette_build.h"
#include "convert/pixel_formats.h"
#include "font/font.h"
#include "codec/codec.h"
#include "codec/png.h"
#include "music/music.h"
#include "window/text_dialog.h"
#include "window/window.h"
#include "x86/x86.h"
#include "common/abi.h"

#include <type_traits>

// The version the library was built as; a host compares it with NZANTH_VERSION.
NZ_API const char *NZ_CDECL nzanth_version(void)
{
    return NZANTH_VERSION;
}

namespace {

struct EntryRow {
    const char *name;
    void *routine;
};

// Every row's function has exactly the signature the header publishes.
#define NZ_CHECK_ROW(type, name, fn) \
    static_assert(std::is_same<decltype(&fn), type>::value, #name " has the published signature");
NZ_ROUTINES(NZ_CHECK_ROW)
NZ_ROUTINES_ADDED(NZ_CHECK_ROW)
#undef NZ_CHECK_ROW

// Rows in their published order; the first matching row wins.
#define NZ_ROW(type, name, fn) {#name, reinterpret_cast<void *>(&fn)},
const EntryRow kEntryTable[] = {
    NZ_ROUTINES(NZ_ROW)
    NZ_ROUTINES_ADDED(NZ_ROW)
    {nullptr, nullptr},
};
#undef NZ_ROW

bool same_name(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == '\0') return true;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) NZ_REALIGN void *NZ_CDECL zodiru_rozuru(const char *name)
{
    if (!name) return nullptr;   // nothing to compare
    for (const EntryRow *row = kEntryTable; row->name; ++row)
        if (same_name(name, row->name)) return row->routine;
    return nullptr;
}
