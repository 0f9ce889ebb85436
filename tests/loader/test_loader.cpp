// nzanth_loader.h compiled as C++, against stand-in libraries whose export
// knows every name, lacks two, or is absent.
#include "nzanth_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

void *address(const void *field)
{
    void *p;
    // The field holds a function pointer. Copying its bytes avoids a cast between function and
    // object pointers, which C++ supports only conditionally.
    std::memcpy(&p, field, sizeof p);
    return p;
}

TEST(Loader, FillsEveryFieldFromItsOwnRow)
{
    nz_library lib;
    ASSERT_EQ(nz_load_library(&lib, NZ_FAKE_FULL), 0) << lib.error;
    EXPECT_STREQ(lib.error, "");
    // The stand-in answers row k with slot k: field k must hold exactly that.
    const char *base = static_cast<const char *>(lib.zodiru_rozuru("ibitmap_create"));
    // ibitmap_create is row 0, so its slot is the base: the field of row 34 must then hold base +
    // 34.
    ASSERT_NE(base, nullptr);
    int row = 0;
    std::set<void *> distinct;
#define CHECK_FIELD(type, name, fn)                                            \
    EXPECT_EQ(address(&lib.name), base + row) << #name << " at row " << row; \
    EXPECT_STREQ(nz_routine_name(row), #name);                                \
    distinct.insert(address(&lib.name));                                      \
    ++row;
    NZ_ROUTINES(CHECK_FIELD)
#undef CHECK_FIELD
#define CHECK_NAME(type, name, fn) EXPECT_STREQ(nz_routine_name(row++), #name);
    EXPECT_EQ(row, NZ_ROUTINE_COUNT);
    EXPECT_EQ(distinct.size(), static_cast<size_t>(NZ_ROUTINE_COUNT));
    NZ_ROUTINES_ADDED(CHECK_NAME)   // added rows follow, named in order
    EXPECT_EQ(nz_routine_name(-1), nullptr);
    // By now row has also counted the added names, so it is the first index past the last name.
    EXPECT_EQ(nz_routine_name(row), nullptr);
    nz_unload_library(&lib);
    EXPECT_EQ(lib.handle, nullptr);
    EXPECT_EQ(lib.ibitmap_create, nullptr);
}

TEST(Loader, NamesTheFirstMissingRoutine)
{
    nz_library lib;
    EXPECT_EQ(nz_load_library(&lib, NZ_FAKE_GAPS), -1);
    const std::string msg = lib.error;
    EXPECT_NE(msg.find("no routine \"iWinCreate\" (row 34 of 59)"), std::string::npos) << msg;
    EXPECT_NE(msg.find(NZ_FAKE_GAPS), std::string::npos) << msg;
    // Row 48 is missing as well, but the message must stop at row 34.
    EXPECT_EQ(msg.find("iMidiPlay"), std::string::npos) << msg;
    // Nothing is left half loaded.
    EXPECT_EQ(lib.handle, nullptr);
    EXPECT_EQ(lib.zodiru_rozuru, nullptr);
    EXPECT_EQ(lib.ibitmap_create, nullptr);
    EXPECT_EQ(lib.ipic_convert, nullptr);
}

TEST(Loader, RefusesWhatIsNotTheLibrary)
{
    const struct {
        const char *path, *says;
    } cases[] = {
        {NZ_FAKE_NO_EXPORT, "does not export zodiru_rozuru"},
        {"no-such-library-here.so", "cannot load \"no-such-library-here.so\""},
        {nullptr, "no library path given"},
    };
    for (const auto &c : cases) {
        nz_library lib;
        EXPECT_EQ(nz_load_library(&lib, c.path), -1);
        EXPECT_NE(std::string(lib.error).find(c.says), std::string::npos) << lib.error;
        EXPECT_EQ(lib.handle, nullptr);
        EXPECT_EQ(lib.zodiru_rozuru, nullptr);
    }
}

} // namespace
