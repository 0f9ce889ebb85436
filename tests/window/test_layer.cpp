// The parts of the platform that the dialog and the media code build on:
// posting from another thread everywhere; on Windows also keyboard hooks,
// child windows, focus and enabling.
#include "window_fixture.h"

#include <cstring>
#include <thread>
#include <vector>

namespace {

#if defined(_WIN32)
std::vector<int> g_hook_codes;
bool g_hook_swallows = false;
HHOOK g_hook = nullptr;

LRESULT CALLBACK record_hook(int code, WPARAM wparam, LPARAM lparam)
{
    if (wparam == 'H') g_hook_codes.push_back(code);
    if (g_hook_swallows && code >= 0) return 1;
    return CallNextHookEx(g_hook, code, wparam, lparam);
}

TEST_F(WindowTest, KeyboardHookSeesInputKeysAndMaySwallowThem)
{
    HWND hwnd = open();
    input_focus(hwnd);
    g_hook_codes.clear();
    g_hook_swallows = false;
    g_hook = SetWindowsHookExA(WH_KEYBOARD, record_hook, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_hook, nullptr);
    input_key(hwnd, 'H', true);
    EXPECT_TRUE(pump_until([] { return iWinKey('H') == 1; }));
    // Seen when the pump peeks and again when it takes the key.
    ASSERT_EQ(g_hook_codes.size(), 2u);
    EXPECT_EQ(g_hook_codes[0], HC_NOREMOVE);
    EXPECT_EQ(g_hook_codes[1], HC_ACTION);

    g_hook_swallows = true;
    input_key(hwnd, 'H', false);
    EXPECT_TRUE(pump_until([] { return g_hook_codes.size() >= 3; }));
    pump_all();
    EXPECT_EQ(iWinKey('H'), 1);   // the release never arrived

    EXPECT_TRUE(UnhookWindowsHookEx(g_hook));
    EXPECT_FALSE(UnhookWindowsHookEx(g_hook));
    SendMessageA(hwnd, WM_KEYUP, 'H', 0);
}

LRESULT CALLBACK child_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

TEST_F(WindowTest, ChildWindowsWithIdsFocusAndEnabling)
{
    HWND main = open();
    WNDCLASSEXA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = child_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "NZ TEST CHILD";
    RegisterClassExA(&wc);   // kept from an earlier run of the suite in this process
    HWND child = CreateWindowExA(0, "NZ TEST CHILD", "child", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 20,
                                 100, 30, main, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(7)),
                                 wc.hInstance, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetDlgItem(main, 7), child);
    EXPECT_EQ(GetDlgCtrlID(child), 7);
    EXPECT_EQ(GetParent(child), main);
    RECT c;
    GetClientRect(child, &c);
    EXPECT_EQ(c.right, 98);   // inside the one-pixel border
    EXPECT_EQ(c.bottom, 28);

    EXPECT_TRUE(SendDlgItemMessageA(main, 7, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("typed")));
    char text[16];
    EXPECT_EQ(GetDlgItemTextA(main, 7, text, 3), 2u);   // cut to the buffer
    EXPECT_STREQ(text, "ty");

    UpdateWindow(main);
    HDC dc = GetDC(main);
    EXPECT_EQ(GetPixel(dc, 10 + 1 + 50, 20 + 1 + 14), RGB(255, 255, 255));   // its class brush
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 0));                             // the parent's
    ReleaseDC(main, dc);

    SetFocus(child);
    EXPECT_EQ(GetFocus(), child);
    EXPECT_FALSE(EnableWindow(main, FALSE));   // it was enabled
    EXPECT_FALSE(IsWindowEnabled(main));
    EXPECT_TRUE(EnableWindow(main, TRUE));     // it was disabled
    EXPECT_TRUE(IsWindowEnabled(main));

    EXPECT_TRUE(DestroyWindow(child));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetDlgItem(main, 7), nullptr);
    EXPECT_TRUE(IsWindow(main));
}

#endif

struct Seen { int msg, wparam, lparam; };
std::vector<Seen> g_seen;

int NZ_CDECL remember(int msg, int wparam, int lparam)
{
    if (msg == MM_MCINOTIFY) g_seen.push_back({msg, wparam, lparam});
    return 0;
}

TEST_F(WindowTest, MessagesPostedFromAnotherThreadReachTheHandler)
{
    HWND hwnd = open();
    g_seen.clear();
    iWinSetHandle(remember);
    std::thread poster([hwnd] { PostMessageA(hwnd, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 0x55); });
    poster.join();
    EXPECT_TRUE(pump_until([] { return !g_seen.empty(); }));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wparam, MCI_NOTIFY_SUCCESSFUL);
    EXPECT_EQ(g_seen[0].lparam, 0x55);
}

} // namespace
