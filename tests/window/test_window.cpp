// The main window and polled input, through the platform layer of this build.
#include "window_fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Rounds down for negative values too: -3 gives -2, where plain integer division would give -1.
int floor_half(int v) { return static_cast<int>(std::floor(v / 2.0)); }

std::string title_of(HWND hwnd)
{
    char buf[128];
    GetWindowTextA(hwnd, buf, sizeof buf);
    return buf;
}

struct Logged { int msg, wparam, lparam; };
// Filled by both handlers below. It outlives a single test, so tests clear it before they look at
// it.
std::vector<Logged> g_log;

// Returning 1 claims the message; log_only records the same way but returns 0 and leaves the
// message to the library.
int NZ_CDECL claim_everything(int msg, int wparam, int lparam)
{
    g_log.push_back({msg, wparam, lparam});
    return 1;
}

int NZ_CDECL log_only(int msg, int wparam, int lparam)
{
    g_log.push_back({msg, wparam, lparam});
    return 0;
}

int g_syskeys = 0;
// Counts system keys and keeps the default processing out of the keyboard menu.
int NZ_CDECL count_syskeys(int msg, int wparam, int)
{
    if (msg == WM_SYSKEYDOWN) ++g_syskeys;
    // Windows uses the low four bits of this wparam itself, so 0xF102 has to match as well. For
    // other messages the result is 0, which leaves Alt+F4 working.
    return msg == WM_SYSCOMMAND && (wparam & 0xFFF0) == 0xF100;   // SC_KEYMENU
}

TEST_F(WindowTest, CreateCentresAndASecondCreateChangesNothing)
{
    HWND hwnd = open(640, 480, 0, "first");
    ASSERT_NE(hwnd, nullptr);
    RECT r;
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    // The size given at creation is that of the whole window, frame included; iWinSizeClient is
    // the call that sets the client area.
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 480);
    EXPECT_EQ(r.left, floor_half(GetSystemMetrics(SM_CXFULLSCREEN) - 640));
    EXPECT_EQ(r.top, floor_half(GetSystemMetrics(SM_CYFULLSCREEN) - 480));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(title_of(hwnd), "first");

    // Reports success although size, title and flags are all ignored.
    EXPECT_EQ(iWinCreate(320, 200, "second", 2), 0);
    EXPECT_EQ(iWinHandle(), hwnd);
    RECT again;
    GetWindowRect(hwnd, &again);
    EXPECT_EQ(std::memcmp(&r, &again, sizeof r), 0);
    EXPECT_EQ(title_of(hwnd), "first");

    EXPECT_NE(iWinCaption("renamed"), 0);
    EXPECT_EQ(title_of(hwnd), "renamed");

    EXPECT_EQ(iWinClose(), 0);
    EXPECT_EQ(iWinHandle(), nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
    // Closing with no window open gives 0 as well.
    EXPECT_EQ(iWinClose(), 0);
}

TEST_F(WindowTest, CreationClearsKeysAndExitFlagWhichOutliveTheWindow)
{
    HWND hwnd = open();
    // SendMessageA runs the window procedure at once, so neither focus nor a pump is needed.
    SendMessageA(hwnd, WM_KEYDOWN, 'Q', 0);
    // WM_CLOSE only raises the exit flag; the window lives until iWinClose.
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(iWinKey('Q'), 1);
    EXPECT_EQ(iWinExitMsg(), 1);
    iWinClose();
    EXPECT_EQ(iWinKey('Q'), 1);
    EXPECT_EQ(iWinExitMsg(), 1);
    open();
    EXPECT_EQ(iWinKey('Q'), 0);
    EXPECT_EQ(iWinExitMsg(), 0);
}

TEST_F(WindowTest, KeysFromInputAreRecordedUntilReleased)
{
    HWND hwnd = open();
    input_focus(hwnd);
    // Letters, digits and function keys are taken from the ends of their ranges, where a wrong
    // translation would show first. Alt is left out because it arrives as a system key, which is
    // not recorded.
    const int keys[] = {'A', 'Z', '0', '9', VK_F1, VK_F1 + 11, VK_RETURN, VK_ESCAPE, VK_SPACE,
                        VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_SHIFT, VK_CONTROL};
    for (int vk : keys) {
        input_key(hwnd, vk, true);
        EXPECT_TRUE(pump_until([vk] { return iWinKey(vk) == 1; })) << "key " << vk;
        input_key(hwnd, vk, false);
        EXPECT_TRUE(pump_until([vk] { return iWinKey(vk) == 0; })) << "key " << vk;
    }
    // Held with auto-repeat: down until its release.
    input_key(hwnd, 'R', true);
    // Two presses and one release: a count of presses would still stand at 1 afterwards, a plain
    // flag is cleared.
    input_key(hwnd, 'R', true);
    pump_all();
    EXPECT_EQ(iWinKey('R'), 1);
    input_key(hwnd, 'R', false);
    EXPECT_TRUE(pump_until([] { return iWinKey('R') == 0; }));
}

TEST_F(WindowTest, KeyIndexesUseTheLowByteAndClamp)
{
    HWND hwnd = open();
    SendMessageA(hwnd, WM_KEYDOWN, 0x100, 0);   // entry 0
    // Messages mask the key to its low byte, while iWinKey clamps its index. So 0x2FF is recorded
    // in entry 255, and reading 1000 also gives entry 255; masked, it would be entry 232.
    EXPECT_EQ(iWinKey(-1), 1);
    EXPECT_EQ(iWinKey(0), 1);
    EXPECT_EQ(iWinKey(255), 0);
    SendMessageA(hwnd, WM_KEYDOWN, 0x2FF, 0);   // entry 255
    EXPECT_EQ(iWinKey(1000), 1);
    SendMessageA(hwnd, WM_KEYUP, 0x100, 0);
    EXPECT_EQ(iWinKey(-5), 0);
    EXPECT_EQ(iWinKeyClear(), 0);
    EXPECT_EQ(iWinKey(255), 0);
}

TEST_F(WindowTest, AltKeysAreNotRecordedAndAltF4RequestsClose)
{
    HWND hwnd = open();
    // Default processing can answer Alt keys with SC_KEYMENU, whose menu loop would hold up the
    // pump; this handler claims that command.
    iWinSetHandle(count_syskeys);
    input_focus(hwnd);
    g_syskeys = 0;
    input_alt_key(hwnd, 'B');
    EXPECT_TRUE(pump_until([] { return g_syskeys >= 2; }));   // Alt, then B
    pump_all();
    EXPECT_EQ(iWinKey('B'), 0);
    EXPECT_EQ(iWinKey(VK_MENU), 0);
    EXPECT_EQ(iWinExitMsg(), 0);

    // The keys are sent one by one, with Alt held until F4 is up, so that F4 arrives as a system
    // key. The outcome is the exit flag alone, and the window stays.
    input_key(hwnd, VK_MENU, true);
    input_key(hwnd, VK_F4, true);
    input_key(hwnd, VK_F4, false);
    input_key(hwnd, VK_MENU, false);
    EXPECT_TRUE(pump_until([] { return iWinExitMsg() == 1; }));
    EXPECT_EQ(iWinHandle(), hwnd);
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(WindowTest, MouseFromInput)
{
    HWND hwnd = open();
    input_focus(hwnd);
    input_mouse_move(hwnd, 37, 51);
    // No value expected below is -1, so a match proves that iWinMouse wrote the variable.
    int x = -1, y = -1, b = -1;
    EXPECT_TRUE(pump_until([&] { iWinMouse(&x, &y, nullptr); return x == 37 && y == 51; }))
        << x << "," << y;

    struct Step { int button; bool down; int expect; };
    // Left counts 1 and right 2, so the steps give 1, 3, 2, 0 and 1. The last step leaves the left
    // button down to give iWinMouseClear something to clear.
    const Step steps[] = {{0, true, 1}, {1, true, 3}, {0, false, 2}, {1, false, 0}, {0, true, 1}};
    for (const Step &s : steps) {
        input_button(hwnd, s.button, s.down);
        EXPECT_TRUE(pump_until([&] { iWinMouse(nullptr, nullptr, &b); return b == s.expect; }))
            << "button " << s.button << " down " << s.down << " gives " << b;
    }
    iWinMouseClear();
    iWinMouse(&x, &y, &b);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(x, 37);
    EXPECT_EQ(y, 51);
    // iWinMouseClear only resets the library's record. The button is still down as far as the
    // input source knows, so it is let go here.
    input_button(hwnd, 0, false);
    pump_all();

    // Buttons leave the position alone; the move message's halves are zero-extended.
    SendMessageA(hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 6));
    iWinMouse(&x, &y, &b);
    EXPECT_EQ(x, 37);
    EXPECT_EQ(b, 1);
    // The low half 0x8001 is x = 32769 and the high half 0xFFFF is y = 65535; sign-extended they
    // would read -32767 and -1.
    SendMessageA(hwnd, WM_MOUSEMOVE, 0, static_cast<LPARAM>(static_cast<int>(0xFFFF8001u)));
    iWinMouse(&x, &y, nullptr);
    EXPECT_EQ(x, 0x8001);
    EXPECT_EQ(y, 0xFFFF);
}

TEST_F(WindowTest, ClaimingHandlerStillLeavesTableMessagesToTheLibrary)
{
    HWND hwnd = open();
    g_log.clear();
    iWinSetHandle(claim_everything);

    // The result is 0 although the handler returned 1, and the key is still recorded.
    EXPECT_EQ(SendMessageA(hwnd, WM_KEYDOWN, 'K', 0), 0);
    EXPECT_EQ(iWinKey('K'), 1);
    SendMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 4));
    SendMessageA(hwnd, WM_RBUTTONDOWN, 0, 0);
    int x, y, b;
    iWinMouse(&x, &y, &b);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(b, 2);
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(iWinExitMsg(), 1);
    EXPECT_TRUE(IsWindow(hwnd));

    // The erase still reaches the default processing, which paints the black class brush.
    HDC dc = GetDC(hwnd);
    RECT client;
    GetClientRect(hwnd, &client);
    // Painted white first, so the black read after the erase can only come from that erase.
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 255, 255));
    EXPECT_NE(SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0);
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 0));
    ReleaseDC(hwnd, dc);

    // Anything else claimed never reaches it: the caption stays.
    EXPECT_EQ(iWinCaption("claimed"), 0);

    // The handler sees the message as it was posted.
    PostMessageA(hwnd, WM_USER + 7, 1234, -5);
    EXPECT_TRUE(pump_until([] {
        for (const Logged &l : g_log)
            if (l.msg == WM_USER + 7) return l.wparam == 1234 && l.lparam == -5;
        return false;
    }));
    iWinSetHandle(nullptr);   // reading the caption is a message too
    EXPECT_EQ(title_of(hwnd), "nzanth window");
}

TEST_F(WindowTest, CloseRequestSetsTheExitFlagAndTheWindowStays)
{
    HWND hwnd = open();
    input_close(hwnd);
    EXPECT_TRUE(pump_until([] { return iWinExitMsg() == 1; }));
    EXPECT_EQ(iWinHandle(), hwnd);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(WindowTest, SizeClientGivesExactlyThatClientAreaForBothStyles)
{
    EXPECT_EQ(iWinSizeClient(640, 480), 0);   // no window
    // Each style gets a window of its own, closed at the end of the pass; otherwise the next open
    // would find the old window and ignore the new flags.
    for (int flags : {0, 2}) {
        HWND hwnd = open(500, 300, flags);
        RECT before, after, client;
        GetWindowRect(hwnd, &before);
        EXPECT_NE(iWinSizeClient(640, 480), 0);
        GetClientRect(hwnd, &client);
        GetWindowRect(hwnd, &after);
        EXPECT_EQ(client.right - client.left, 640) << "flags " << flags;
        EXPECT_EQ(client.bottom - client.top, 480) << "flags " << flags;
        // Only the size may change; the top left corner stays where it was.
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
        EXPECT_GT(after.right - after.left, 640);   // the frame stays outside
        iWinClose();
    }
}

TEST_F(WindowTest, CentringHalvesTowardMinusInfinity)
{
    HWND hwnd = open();
    // Three pixels wider than the space available, so the left edge is -3 / 2 rounded down to -2;
    // truncation would give -1.
    const int w = GetSystemMetrics(SM_CXFULLSCREEN) + 3, h = 301;
    MoveWindow(hwnd, 10, 10, w, h, TRUE);
    EXPECT_NE(iWinCenterPos(hwnd), 0);
    RECT r;
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, -2);
    EXPECT_EQ(r.top, floor_half(GetSystemMetrics(SM_CYFULLSCREEN) - h));
    EXPECT_EQ(r.right - r.left, w);
    EXPECT_EQ(iWinCenterPos(nullptr), 0);
}

TEST_F(WindowTest, ShowFlagHidesTheNextWindow)
{
    EXPECT_EQ(iWinShow(0), 0);   // no window: only the flag
    HWND hwnd = open();
    EXPECT_FALSE(IsWindowVisible(hwnd));
    // The result tells whether the window was visible before the call, not whether the call
    // worked.
    EXPECT_EQ(iWinShow(1), 0);   // it was hidden
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_NE(iWinShow(2), 0);   // anything but 1 hides
    EXPECT_FALSE(IsWindowVisible(hwnd));
}

TEST_F(WindowTest, MessageOnEmptyQueueAndWithQuitWaiting)
{
    open();
    pump_all();
    EXPECT_EQ(iWinMessage(), 0);
    g_log.clear();
    iWinSetHandle(claim_everything);
    PostQuitMessage(0);
    // The quit message counts as one handled message but never reaches the handler. It is used up
    // by this call, so the next one finds the queue empty.
    EXPECT_EQ(iWinMessage(), 1);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(iWinMessage(), 0);
}

TEST_F(WindowTest, WithoutAWindowOnlyTheFlagsAreKept)
{
    EXPECT_EQ(iWinHandle(), nullptr);
    EXPECT_EQ(iWinCaption("none"), 0);
    EXPECT_EQ(iWinShow(1), 0);
    EXPECT_EQ(iWinCenterPos(nullptr), 0);
    // Each pointer may be null, even all three and with no window open.
    iWinMouse(nullptr, nullptr, nullptr);
    iWinSetHandle(log_only);
    g_log.clear();
    open();   // the handler set before creation sees the window's first messages
    EXPECT_FALSE(g_log.empty());
}

TEST(WindowDesktop, DesktopBppIsWhatWin32ReportsForTheScreen)
{
    // The test screens are 24-bit colour in 4-byte pixels unless the runner says otherwise.
    const char *expect = std::getenv("NZ_EXPECT_BPP");
    // NZ_EXPECT_BPP, when set, replaces the expected 32.
    EXPECT_EQ(iWinDesktopBpp(), expect ? std::atoi(expect) : 32);
}

} // namespace
