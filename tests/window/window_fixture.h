// A test fixture that opens the main window and leaves no window, handler
// or hidden-show flag behind.
#pragma once

#include "window/window.h"
#include "window_input.h"

#include <gtest/gtest.h>

class WindowTest : public ::testing::Test {
protected:
    HWND open(int w = 640, int h = 480, int flags = 0, const char *title = "nzanth window")
    {
        EXPECT_EQ(iWinCreate(w, h, title, flags), 0);
        HWND hwnd = static_cast<HWND>(iWinHandle());
        pump_all();
        return hwnd;
    }
    void TearDown() override
    {
        iWinClose();
        iWinSetHandle(nullptr);
        iWinShow(1);
        pump_all();
        iWinKeyClear();
        iWinMouseClear();
    }
};
