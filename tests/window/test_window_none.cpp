// Without a display every window routine fails or does nothing.
#include "window/window.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowWithoutDisplay, NothingOpensAndNothingIsDrawn)
{
    // Failed creation gives -1, since 0 is its success value; the calls below then run with no
    // window and must answer 0 or null rather than crash.
    EXPECT_EQ(iWinCreate(640, 480, "none", 0), -1);
    EXPECT_EQ(iWinHandle(), nullptr);
    EXPECT_EQ(iWinMessage(), 0);
    EXPECT_EQ(iWinSizeClient(640, 480), 0);
    EXPECT_EQ(iWinCaption("none"), 0);
    EXPECT_EQ(iWinShow(1), 0);
    EXPECT_EQ(iWinCenterPos(nullptr), 0);
    EXPECT_EQ(iWinDesktopBpp(), 0);
    EXPECT_EQ(iWinGetDC(), nullptr);
    EXPECT_EQ(iWinReleaseDC(), 0);
    EXPECT_EQ(iWinClose(), 0);
}

} // namespace
