// The text-input dialog driven by real input: keys and clicks are injected
// from the host's message handler, which the dialog's modal loop keeps
// serving, one step of a script per message posted by a second thread.
#include "window/text_dialog.h"
#include "window/window.h"
#include "font/font.h"
#include "core/core.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if defined(NZ_PLATFORM_sdl2)
#  include "window/drawn_dialog.h"
#  include "win32_probe.h"
#  include <SDL.h>
#  include <algorithm>
#  include <cstdlib>
#  include <cstdio>
#  include <ctime>
#endif

namespace {

constexpr int kEditId = 1001, kButtonId = 1002, kPromptId = 1003;

#if defined(_WIN32)

HWND find_dialog() { return FindWindowA("ZEQ DIALOG WINDOW", nullptr); }

void send_key(WORD vk, bool up)
{
    INPUT in;
    std::memset(&in, 0, sizeof in);
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof in);
}

void click_at(POINT screen)
{
    INPUT in[3];
    std::memset(in, 0, sizeof in);
    for (INPUT &i : in) i.type = INPUT_MOUSE;
    in[0].mi.dx = screen.x * 65536 / GetSystemMetrics(SM_CXSCREEN) + 1;
    in[0].mi.dy = screen.y * 65536 / GetSystemMetrics(SM_CYSCREEN) + 1;
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(3, in, sizeof(INPUT));
}

void prepare_input(HWND dialog) { SetForegroundWindow(dialog); }

#elif defined(NZ_PLATFORM_sdl2)

const bool kHeadless = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    return true;
}();

HWND find_dialog() { return drawn_dialog_window(); }

SDL_Scancode scancode_of(WORD vk)
{
    if (vk >= 'A' && vk <= 'Z') return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (vk - 'A'));
    if (vk >= '1' && vk <= '9') return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (vk - '1'));
    switch (vk) {
    case '0': return SDL_SCANCODE_0;
    case VK_RETURN: return SDL_SCANCODE_RETURN;
    case VK_ESCAPE: return SDL_SCANCODE_ESCAPE;
    case VK_BACK: return SDL_SCANCODE_BACKSPACE;
    case VK_SPACE: return SDL_SCANCODE_SPACE;
    case VK_OEM_PERIOD: return SDL_SCANCODE_PERIOD;
    case VK_LEFT: return SDL_SCANCODE_LEFT;
    case VK_HOME: return SDL_SCANCODE_HOME;
    case VK_END: return SDL_SCANCODE_END;
    case VK_DELETE: return SDL_SCANCODE_DELETE;
    default: return SDL_SCANCODE_UNKNOWN;
    }
}

// Events of no window go to the window with the keyboard: the open dialog.
void send_key(WORD vk, bool up)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = up ? SDL_KEYUP : SDL_KEYDOWN;
    e.key.state = up ? SDL_RELEASED : SDL_PRESSED;
    e.key.keysym.scancode = scancode_of(vk);
    e.key.keysym.sym = vk >= 'A' && vk <= 'Z' ? 'a' + (vk - 'A')
                     : vk >= '0' && vk <= '9' ? vk
                     : SDL_SCANCODE_TO_KEYCODE(e.key.keysym.scancode);
    SDL_PushEvent(&e);
}

// What the system's text input gives for typed characters, as UTF-8.
void send_text(const std::string &utf8)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    for (std::size_t at = 0; at < utf8.size(); at += sizeof e.text.text - 1) {
        std::memset(e.text.text, 0, sizeof e.text.text);
        utf8.copy(e.text.text, sizeof e.text.text - 1, at);
        SDL_PushEvent(&e);
    }
}

// A left click at (x, y) of the dialog's client area.
void click_client(int x, int y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

void prepare_input(HWND) {}

#endif

#if !defined(NZ_PLATFORM_none)

void press(WORD vk)
{
    send_key(vk, false);
    send_key(vk, true);
}

// Lower-case letters, digits, blanks and full stops: as keys without Shift on
// Windows, as the text they give on SDL2.
void type(const std::string &text)
{
#if defined(NZ_PLATFORM_sdl2)
    send_text(text);
    return;
#endif
    for (char c : text) {
        if (c >= 'a' && c <= 'z') press(static_cast<WORD>(c - 'a' + 'A'));
        else if (c >= '0' && c <= '9') press(static_cast<WORD>(c));
        else if (c == ' ') press(VK_SPACE);
        else if (c == '.') press(VK_OEM_PERIOD);
        else ADD_FAILURE() << "cannot type " << c;
    }
}

void click_button(HWND dialog)
{
#if defined(_WIN32)
    RECT r;
    GetWindowRect(GetDlgItem(dialog, kButtonId), &r);
    click_at(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
#else
    (void)dialog;
    click_client(kDialogButton.x + kDialogButton.w / 2, kDialogButton.y + kDialogButton.h / 2);
#endif
}

// ---- the script runner ----------------------------------------------------

constexpr UINT kStepMessage = WM_USER + 7;
constexpr UINT kGiveUpMessage = WM_USER + 8;

std::vector<std::function<void()>> g_steps;
std::atomic<size_t> g_done{0};
std::atomic<bool> g_gave_up{false};
// A step may ask the driver to wait longer before the next one.
std::atomic<int> g_pause_ms{0};
// When the driver posted the step now running.
std::atomic<std::chrono::steady_clock::rep> g_posted_at{0};

int NZ_CDECL handler(int msg, int, int)
{
    if (msg == static_cast<int>(kStepMessage)) {
        size_t i = g_done.load();
        if (i < g_steps.size()) g_steps[i]();
        g_done = i + 1;
        return 1;
    }
    if (msg == static_cast<int>(kGiveUpMessage)) {
        g_gave_up = true;
        PostQuitMessage(0);
        return 1;
    }
    return 0;
}

class TextDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        iWinSetHandle(handler);
        ASSERT_EQ(iWinCreate(320, 240, "dialog host", 0), 0);
        main_ = static_cast<HWND>(iWinHandle());
        // A window system that reports focus late (X11) does so before the
        // first dialog: the host's own loop would have taken it by then.
        for (int i = 0; i < 20; ++i) {
            while (iWinMessage()) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    static void TearDownTestSuite()
    {
        iWinClose();
        iWinSetHandle(nullptr);
    }

    // Runs the dialog while the steps are played into it, one every 40 ms
    // once the previous one has run; gives up after ten quiet seconds.
    char *run(HWND parent, const char *prompt, std::vector<std::function<void()>> steps,
              const char *caption = "OK")
    {
        g_steps = std::move(steps);
        g_done = 0;
        g_gave_up = false;
        std::atomic<bool> finished{false};
        std::thread driver([&] {
            auto quiet_since = std::chrono::steady_clock::now();
            size_t posted = 0;
            while (!finished) {
                std::this_thread::sleep_for(std::chrono::milliseconds(40 + g_pause_ms.exchange(0)));
                if (posted < g_steps.size() && g_done == posted) {
                    g_posted_at = std::chrono::steady_clock::now().time_since_epoch().count();
                    PostMessageA(main_, kStepMessage, 0, 0);
                    ++posted;
                    quiet_since = std::chrono::steady_clock::now();
                } else if (std::chrono::steady_clock::now() - quiet_since > std::chrono::seconds(10)) {
                    PostMessageA(main_, kGiveUpMessage, 0, 0);
                    quiet_since = std::chrono::steady_clock::now();
                }
            }
        });
        char *result = iWinTextDialog(parent, "Name", prompt, caption);
        finished = true;
        driver.join();
        while (iWinMessage()) {}
        EXPECT_FALSE(g_gave_up) << "the dialog did not end";
        EXPECT_EQ(g_done, g_steps.size()) << "the dialog ended before its script";
        return result;
    }

    // The first step of every script: the dialog is up, the edit field has the focus.
    static std::function<void()> dialog_is_up()
    {
        return [] {
            HWND dialog = find_dialog();
            ASSERT_NE(dialog, nullptr);
            prepare_input(dialog);
#if defined(_WIN32)
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kEditId))
                << (GetFocus() == main_ ? "the main window" : GetFocus() == dialog ? "the dialog" : "another")
                << " has the focus";
#else
            EXPECT_TRUE(IsWindowVisible(dialog));
#endif
        };
    }

    static HWND main_;
};

HWND TextDialog::main_ = nullptr;

TEST_F(TextDialog, TypedWordAndEnterReturnIt)
{
    char *text = run(main_, "Your name:", {dialog_is_up(), [] { type("hello7"); }, [] { press(VK_RETURN); }});
    EXPECT_STREQ(text, "hello7");
}

TEST_F(TextDialog, ButtonClickReturnsTheWord)
{
    char *text = run(main_, "Your name:", {dialog_is_up(), [] { type("zed"); },
                                           [] { click_button(find_dialog()); }});
    EXPECT_STREQ(text, "zed");
}

TEST_F(TextDialog, EnterOnAnEmptyFieldGivesAnEmptyString)
{
    char *text = run(main_, "Your name:", {dialog_is_up(), [] { press(VK_RETURN); }});
    EXPECT_STREQ(text, "");
}

TEST_F(TextDialog, LongEntryGivesItsFirst79Characters)
{
    // Narrow letters, so the Win32 field, which does not scroll, takes them all.
    std::string typed;
    for (int i = 0; i < 50; ++i) typed += "il";
    char *text = run(main_, "Your name:", {dialog_is_up(), [&] { type(typed); }, [] { press(VK_RETURN); }});
    EXPECT_EQ(std::string(text), typed.substr(0, 79));
}

TEST_F(TextDialog, ParentIsDisabledWhileItRuns)
{
    BOOL enabled_during = TRUE;
    char *text = run(main_, "Your name:", {dialog_is_up(), [&] { enabled_during = IsWindowEnabled(main_); },
                                           [] { type("x"); }, [] { press(VK_RETURN); }});
    EXPECT_STREQ(text, "x");
    EXPECT_FALSE(enabled_during);
    EXPECT_TRUE(IsWindowEnabled(main_));
}

TEST_F(TextDialog, WorksWithoutAParent)
{
    char *text = run(nullptr, "Your name:", {dialog_is_up(), [] { EXPECT_TRUE(IsWindowEnabled(main_)); },
                                             [] { type("solo"); }, [] { press(VK_RETURN); }});
    EXPECT_STREQ(text, "solo");
}

TEST_F(TextDialog, SecondCallReusesTheBuffer)
{
    char *first = run(main_, "Your name:", {dialog_is_up(), [] { type("one"); }, [] { press(VK_RETURN); }});
    std::string kept = first;
    char *second = run(main_, "Again:", {dialog_is_up(), [] { type("two"); }, [] { press(VK_RETURN); }});
    EXPECT_EQ(first, second);
    EXPECT_EQ(kept, "one");
    EXPECT_STREQ(second, "two");
}

TEST_F(TextDialog, EscapeDoesNothing)
{
    HWND seen = nullptr;
    char *text = run(main_, "Your name:", {dialog_is_up(), [] { type("ab"); }, [] { press(VK_ESCAPE); },
                                           [&] { seen = find_dialog(); }, [] { type("c"); },
                                           [] { press(VK_RETURN); }});
    EXPECT_NE(seen, nullptr);
    EXPECT_STREQ(text, "abc");
}

TEST_F(TextDialog, TheEnterThatOpenedItDoesNotCloseIt)
{
    // The host opens the dialog on an Enter press: that key's auto-repeat and
    // its release reach the dialog, and only a new press ends it.
    send_key(VK_RETURN, false);
    for (int i = 0; i < 20 && !iWinKey(VK_RETURN); ++i) {
        while (iWinMessage()) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(iWinKey(VK_RETURN), 1);
    HWND seen = nullptr;
    char *text = run(main_, "Your name:", {dialog_is_up(), [] { send_key(VK_RETURN, false); },
                                           [] { send_key(VK_RETURN, true); }, [&] { seen = find_dialog(); },
                                           [] { type("ok"); }, [] { press(VK_RETURN); }});
    EXPECT_NE(seen, nullptr);
    EXPECT_STREQ(text, "ok");
    iWinKeyClear();
}

TEST_F(TextDialog, QuitMessageEndsItWithThePromptInTheBuffer)
{
    char *text = run(main_, "Your name:", {dialog_is_up(), [] { type("lost"); }, [] { PostQuitMessage(0); }});
    EXPECT_STREQ(text, "Your name:");
    EXPECT_TRUE(IsWindowEnabled(main_));
    EXPECT_EQ(iWinMessage(), 0);   // the quit was taken, not posted again
}

TEST_F(TextDialog, EditingKeysWorkAtTheCaret)
{
    // abcd, two left, Backspace: acd; Home, x: xacd; End, y: xacdy; Left, Delete: xacd.
    char *text = run(main_, "Your name:", {dialog_is_up(), [] { type("abcd"); },
                                           [] { press(VK_LEFT); press(VK_LEFT); press(VK_BACK); },
                                           [] { press(VK_HOME); type("x"); }, [] { press(VK_END); type("y"); },
                                           [] { press(VK_LEFT); press(VK_DELETE); }, [] { press(VK_RETURN); }});
    EXPECT_STREQ(text, "xacd");
}

#if defined(NZ_PLATFORM_sdl2)
// Whether the 8x16 cells drawn at (x, y) of the dialog show `text` in the
// given ink, exactly as the library's font draws it.
void expect_text_at(int x, int y, const char *text, COLORREF ink, COLORREF paper)
{
    const int w = 8 * static_cast<int>(std::strlen(text));
    IBITMAP *expected = ibitmap_create(w, 16, 32);
    ibitmap_fill(expected, 0, 0, w, 16, 0x00FFFFFF, 0);
    ipixel_font_put(expected, 0, 0, 0, IFONT_TRANSPARENT, text, -1);
    HWND dialog = find_dialog();
    HDC dc = GetDC(dialog);
    int wrong = 0, inked = 0;
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < w; ++col) {
            const bool ink_here = reinterpret_cast<unsigned *>(expected->line[row])[col] == 0;
            inked += ink_here;
            wrong += GetPixel(dc, x + col, y + row) != (ink_here ? ink : paper);
        }
    ReleaseDC(dialog, dc);
    ibitmap_release(expected);
    EXPECT_GT(inked, 0);
    EXPECT_EQ(wrong, 0) << '"' << text << "\" at " << x << "," << y;
}

COLORREF colorref(unsigned rgb) { return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF); }

COLORREF dialog_pixel(int x, int y)
{
    HDC dc = GetDC(find_dialog());
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(find_dialog(), dc);
    return c;
}

// The edit field's text starts inside its border and margin.
const int kEditTextX = kDialogEdit.x + 1 + kEditMargin, kEditTextY = kDialogEdit.y + 2;

TEST_F(TextDialog, ControlsDrawWithTheLibraryFontAndTheEditScrolls)
{
    const COLORREF face = colorref(kDialogFace), black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    std::string typed;
    for (int i = 0; i < 10; ++i) typed += "abcdefghij";
    run(main_, "Your name:", {
        dialog_is_up(),
        [=] {
            expect_text_at(kDialogPrompt.x, kDialogPrompt.y + 2, "Your name:", black, face);
            expect_text_at(kDialogButton.x + 1 + (76 - 16) / 2, kDialogButton.y + 2, "OK", black, face);
        },
        [&] { type(typed); },
        [&] {
            // The field is 278 pixels inside its border: 33 cells and the caret.
            // It scrolled so the last characters typed are in view.
            expect_text_at(kEditTextX + 8 * 28, kEditTextY, "fghij", black, white);
            EXPECT_EQ(dialog_pixel(kEditTextX + 8 * 33, kEditTextY + 7), black);   // the caret after them
        },
        [] { press(VK_HOME); },
        [=] {
            expect_text_at(kEditTextX + 8, kEditTextY, "bcdefghij", black, white);
            EXPECT_EQ(dialog_pixel(kEditTextX, kEditTextY), black);   // the caret before the first
        },
        [] { press(VK_RETURN); }});
}

TEST_F(TextDialog, ClickPlacesTheCaret)
{
    char *text = run(main_, "Your name:", {dialog_is_up(), [] { type("abcd"); },
                                           [] { click_client(kEditTextX + 8 * 2 + 1, kEditTextY + 7); },   // just after "ab"
                                           [] { type("x"); }, [] { press(VK_RETURN); }});
    EXPECT_STREQ(text, "abxcd");
}

// The processor time the process has used.
double cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double ms_since_posted()
{
    const auto posted = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(g_posted_at.load()));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - posted).count();
}

TEST_F(TextDialog, WaitingUsesLittleProcessorAndAPostedMessageIsHandledAtOnce)
{
    // Each step begins a quiet wait of its own; what the process used over the
    // waits and how soon each following step ran once posted are measured.
    double cpu = 0, wall = 0, cpu_mark = 0;
    auto wall_mark = std::chrono::steady_clock::now();
    std::vector<double> latencies;
    auto mark = [&] {
        cpu_mark = cpu_seconds();
        wall_mark = std::chrono::steady_clock::now();
        g_pause_ms = 300;
    };
    auto measure = [&] {
        latencies.push_back(ms_since_posted());
        cpu += cpu_seconds() - cpu_mark;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_mark).count();
        mark();
    };
    std::vector<std::function<void()>> steps = {dialog_is_up(), mark};
    for (int i = 0; i < 5; ++i) steps.push_back(measure);
    steps.push_back([] { press(VK_RETURN); });
    run(main_, "Your name:", steps);
    ASSERT_EQ(latencies.size(), 5u);
    std::sort(latencies.begin(), latencies.end());
    std::printf("waiting: %.2f ms of processor time over %.0f ms; delays %.3f..%.3f ms, median %.3f\n", cpu * 1000,
                wall * 1000, latencies[0], latencies[4], latencies[2]);
    EXPECT_LT(cpu / wall, 0.05) << cpu * 1000 << " ms of processor time over " << wall * 1000 << " ms";
    EXPECT_LT(latencies[2], 3.0) << "median delay from posting to handling, in ms";
}

TEST_F(TextDialog, TypedTextArrivesAsWindows1252)
{
    // Whatever the layout or input method, the system's text reaches the field;
    // what Windows-1252 lacks becomes '?'.
    char *text = run(main_, "Your name:", {dialog_is_up(), [] { send_text("Ab1!@ \xC3\x9C\xC3\xA9"); },
                                           [] { send_text("\xE2\x82\xAC\xE4\xB8\xAD"); },   // the euro sign, a CJK character
                                           [] { press(VK_RETURN); }});
    EXPECT_STREQ(text, "Ab1!@ \xDC\xE9\x80?");
}
#endif

TEST_F(TextDialog, OverlongPromptAndCaptionAreCut)
{
    std::string prompt(5000, 'p'), caption(5000, 'c');
    int caption_shown = 0;
    char *text = run(main_, prompt.c_str(), {dialog_is_up(),
                                             [&] {
#if defined(_WIN32)
                                                 HWND button = GetDlgItem(find_dialog(), kButtonId);
                                                 caption_shown = GetWindowTextLengthA(button);
#endif
                                             },
                                             [] { PostQuitMessage(0); }},
                     caption.c_str());
#if defined(_WIN32)
    EXPECT_GT(caption_shown, 0);   // the button's text: the cut caption buffer
    EXPECT_LT(caption_shown, 5000);
#else
    (void)caption_shown;
#endif
    std::string kept = text;
    EXPECT_GE(kept.size(), 79u);
    EXPECT_LT(kept.size(), prompt.size());
    EXPECT_EQ(kept, prompt.substr(0, kept.size()));
}

#else

TEST(TextDialogNoDisplay, ReturnsThePromptAtOnce)
{
    char *first = iWinTextDialog(nullptr, "Name", "Your name:", "OK");
    EXPECT_STREQ(first, "Your name:");
    std::string prompt(5000, 'p');
    char *second = iWinTextDialog(nullptr, "Name", prompt.c_str(), nullptr);
    EXPECT_EQ(first, second);
    std::string kept = second;
    EXPECT_GE(kept.size(), 79u);
    EXPECT_EQ(kept, prompt.substr(0, kept.size()));
}

#endif

} // namespace
