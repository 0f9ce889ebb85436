// The text prompt of Windows: a window of plain standard controls, closed by
// its button or by Enter through a thread keyboard hook, with its own modal loop.
#include "platform/win32/win32.h"

#include "common/abi.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

const char kClassName[] = "ZEQ DIALOG WINDOW";
constexpr int kEditId = 1001, kButtonId = 1002, kPromptId = 1003;
constexpr DWORD kControlStyle = 0x50800000; // WS_CHILD | WS_VISIBLE | WS_BORDER
constexpr DWORD kPromptStyle = 0x5000000B;  // WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP

struct DialogState {
    char *text;            // the prompt, then the typed text
    int size;
    const char *caption;
    int running;
    HWND dialog;
    HHOOK hook;
    int class_registered;
    bool enter_held;       // the Enter that opened the dialog, until its release
};

DialogState g_dialog;

// Enter ends the dialog on a press made while it is open: neither the release
// nor the auto-repeat of an Enter held when it opened (lParam bits 31 and 30;
// Wine does not mark repeats of injected keys, so the held key is followed
// here until its release).
NZ_REALIGN LRESULT CALLBACK keyboard_hook(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HC_ACTION && wparam == VK_RETURN) {
        const DWORD data = static_cast<DWORD>(lparam);
        if (data & 0x80000000u) g_dialog.enter_held = false;
        else if (!g_dialog.enter_held && !(data & 0x40000000u)) PostMessageA(g_dialog.dialog, WM_CLOSE, 0, 0);
    }
    return CallNextHookEx(g_dialog.hook, code, wparam, lparam);
}

void remove_hook()
{
    UnhookWindowsHookEx(g_dialog.hook);
    g_dialog.hook = nullptr;   // a second removal then fails without naming a freed hook
}

void create_controls(HWND dialog)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    CreateWindowExA(0, "edit", "", kControlStyle, 5, 45, 280, 20, dialog,
                    reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kEditId)), instance, nullptr);
    CreateWindowExA(0, "button", g_dialog.caption, kControlStyle, 294, 45, 78, 20, dialog,
                    reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kButtonId)), instance, nullptr);
    CreateWindowExA(0, "static", g_dialog.text, kPromptStyle, 3, 15, 1024, 20, dialog,
                    reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kPromptId)), instance, nullptr);
    WPARAM font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
    for (int id : {kEditId, kButtonId, kPromptId}) SendDlgItemMessageA(dialog, id, WM_SETFONT, font, TRUE);
    SendMessageA(dialog, WM_SETFONT, font, TRUE);
}

NZ_REALIGN LRESULT CALLBACK dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_CREATE:
        g_dialog.running = 1;
        create_controls(hwnd);
        SetFocus(GetDlgItem(hwnd, kEditId));
        g_dialog.dialog = hwnd;
        g_dialog.hook = SetWindowsHookExA(WH_KEYBOARD, keyboard_hook, nullptr, GetCurrentThreadId());
        return 0;
    case WM_CLOSE:
        GetDlgItemTextA(hwnd, kEditId, g_dialog.text, g_dialog.size);
        remove_hook();
        g_dialog.running = 0;
        return 0;
    case WM_COMMAND:
        if (LOWORD(wparam) == kButtonId) PostMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    }
}

bool register_class()
{
    if (g_dialog.class_registered) return true;
    WNDCLASSEXA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.style = CS_VREDRAW | CS_HREDRAW;
    wc.lpfnWndProc = dialog_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kClassName;
    if (!RegisterClassExA(&wc)) return false;
    g_dialog.class_registered = 1;
    return true;
}

// Makes the client area exactly width by height, the top-left corner staying.
void size_client(HWND hwnd, int width, int height)
{
    RECT c = {0, 0, 0, 0}, r = {0, 0, 0, 0};
    GetClientRect(hwnd, &c);
    GetWindowRect(hwnd, &r);
    MoveWindow(hwnd, r.left, r.top, (r.right - r.left) - (c.right - c.left) + width,
               (r.bottom - r.top) - (c.bottom - c.top) + height, TRUE);
}

// The centring rule of the main window.
void centre(HWND hwnd)
{
    RECT r = {0, 0, 0, 0};
    GetWindowRect(hwnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    auto half_down = [](int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
    MoveWindow(hwnd, half_down(GetSystemMetrics(SM_CXFULLSCREEN) - w),
               half_down(GetSystemMetrics(SM_CYFULLSCREEN) - h), w, h, TRUE);
}

} // namespace

void win32_prompt(nzp::Window parent_window, const char *title, char *text, int size, const char *caption)
{
    HWND parent = static_cast<HWND>(parent_window);
    g_dialog.text = text;
    g_dialog.size = size;
    g_dialog.caption = caption;
    if (!register_class()) return;

    HWND dialog = CreateWindowExA(0, kClassName, title, WS_DLGFRAME, CW_USEDEFAULT, CW_USEDEFAULT,
                                  380, 120, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!dialog) return;
    EnableWindow(parent, FALSE);
    size_client(dialog, 380, 85);
    centre(dialog);
    ShowWindow(dialog, SW_SHOWNORMAL);

    g_dialog.running = 1;
    g_dialog.enter_held = (GetKeyState(VK_RETURN) & 0x8000) != 0;
    MSG msg;
    // An error from the queue ends the loop as a quit does: it would repeat for ever.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (!g_dialog.running) break;
    }
    // Ended by a quit message, the close handling has not removed the hook.
    if (g_dialog.hook) remove_hook();

    EnableWindow(parent, TRUE);
    DestroyWindow(dialog);
    g_dialog.dialog = nullptr;
    // Without a window manager nobody else gives the keyboard back to the parent.
    if (parent) {
        SetForegroundWindow(parent);
        SetFocus(parent);
    }
}
