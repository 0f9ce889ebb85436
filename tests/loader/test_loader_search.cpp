// nz_find_library's order: NZANTH_LIBRARY alone when set; else beside the program,
// then the installed folder (NZANTH_LIBDIR), then the system search. Stand-ins
// answer "nz_fake_where" with the folder they sit in; taking one away shows the
// next place, and with all gone the error names every place it looked.
#include "nzanth_loader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void set_chosen(const char *value)
{
#if defined(_WIN32)
    _putenv_s("NZANTH_LIBRARY", value ? value : "");
#else
    if (value) setenv("NZANTH_LIBRARY", value, 1);
    else unsetenv("NZANTH_LIBRARY");
#endif
}

std::string stand_in(const char *dir) { return std::string(dir) + "/" + NZANTH_LIBRARY_NAME; }

// Moves a stand-in aside for the life of the object.
struct Away {
    std::string path;
    explicit Away(const char *dir) : path(stand_in(dir)) { EXPECT_EQ(std::rename(path.c_str(), (path + ".away").c_str()), 0) << path; }
    ~Away() { std::rename((path + ".away").c_str(), path.c_str()); }
};

bool copy_file(const char *from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in.good() && out.good();
}

// Which stand-in nz_find_library loaded, or its error.
std::string found()
{
    nz_library lib;
    if (nz_find_library(&lib) != 0) return std::string("error: ") + lib.error;
    const char *where = static_cast<const char *>(lib.zodiru_rozuru("nz_fake_where"));
    std::string result = where ? where : "full";
    EXPECT_NE(lib.ibitmap_create, nullptr);
    nz_unload_library(&lib);
    return result;
}

TEST(LoaderSearch, TakesEachPlaceInTurn)
{
    set_chosen(nullptr);
    EXPECT_EQ(found(), "bin");
    {
        Away bin(NZ_SEARCH_BIN);
        EXPECT_EQ(found(), "lib");
        Away lib(NZ_SEARCH_LIB);
        EXPECT_EQ(found(), "sys");
        Away sys(NZ_SEARCH_SYS);
        std::string error = found();
        for (char &c : error)
            if (c == '\\') c = '/';   // Windows names the program's folder its own way
        for (const std::string &place : {stand_in(NZ_SEARCH_BIN), stand_in(NZ_SEARCH_LIB), std::string("\n  cannot load \"") + NZANTH_LIBRARY_NAME + "\""})
            EXPECT_NE(error.find(place), std::string::npos) << place << " not in:\n" << error;
        EXPECT_NE(error.find("NZANTH_LIBRARY is not set"), std::string::npos) << error;
    }
    EXPECT_EQ(found(), "bin");   // everything back
}

TEST(LoaderSearch, EnvironmentChoiceComesFirstAndAlone)
{
    set_chosen(NZ_FAKE_FULL);
    EXPECT_EQ(found(), "full");
    // A wrong choice is an error, not a quiet fall back to another copy.
    set_chosen("no-such-nzanth-here.so");
    const std::string error = found();
    EXPECT_NE(error.find("NZANTH_LIBRARY"), std::string::npos) << error;
    EXPECT_NE(error.find("no-such-nzanth-here.so"), std::string::npos) << error;
    // Set but empty counts as not set.
    set_chosen("");
    EXPECT_EQ(found(), "bin");
    set_chosen(nullptr);
}

TEST(LoaderSearch, AnIncompleteCopyDoesNotEndTheSearch)
{
    // The copy beside the program lacks a routine: the installed one is taken.
    set_chosen(nullptr);
    Away bin(NZ_SEARCH_BIN);
    ASSERT_TRUE(copy_file(NZ_FAKE_GAPS, stand_in(NZ_SEARCH_BIN)));
    EXPECT_EQ(found(), "lib");
    std::remove(stand_in(NZ_SEARCH_BIN).c_str());
}

} // namespace
