// Win32: input goes through the system's input queue to the focus window.
#include "window_input.h"

namespace {

// SendInput names no window, so the key lands wherever the focus is; call input_focus first.
void send_key(int vk, bool down)
{
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = static_cast<WORD>(vk);
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(static_cast<UINT>(vk), 0));
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &in, sizeof in);
}

// The offsets stay 0 for buttons: without MOUSEEVENTF_MOVE the click happens where the pointer
// already is.
void send_mouse(DWORD flags, LONG dx = 0, LONG dy = 0)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
}

} // namespace

void input_focus(HWND hwnd)
{
    // The foreground window's thread receives the system's keyboard input; SetFocus then chooses
    // the window within that thread.
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
}

void input_key(HWND, int vk, bool down) { send_key(vk, down); }

void input_alt_key(HWND, int vk)
{
    send_key(VK_MENU, true);
    send_key(vk, true);
    send_key(vk, false);
    send_key(VK_MENU, false);
}

void input_mouse_move(HWND hwnd, int x, int y)
{
    POINT p = {x, y};
    ClientToScreen(hwnd, &p);
    // On a screen 1024 wide, x = 1 gives (65536 + 32768) / 1024 = 96, the middle of that pixel's
    // 64..127. The LL factor keeps the product from overflowing 32 bits.
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    // Absolute coordinates are 0..65535 across the screen; aim at the pixel's middle.
    send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, static_cast<LONG>((p.x * 65536LL + 32768) / w),
               static_cast<LONG>((p.y * 65536LL + 32768) / h));
}

void input_button(HWND, int button, bool down)
{
    if (button == 0) send_mouse(down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
    else send_mouse(down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP);
}

// The command the close box sends; default processing turns it into WM_CLOSE.
void input_close(HWND hwnd) { PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); }
