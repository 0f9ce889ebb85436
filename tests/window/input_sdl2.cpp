// SDL2: input arrives as SDL events, which the module translates. Events of
// no window of the module's go to the window that has the keyboard.
#include "window_input.h"

#include <SDL.h>

namespace {

// Modifiers held across input_key calls. Events put in with SDL_PushEvent leave SDL's own keyboard
// state alone, so the mask has to be kept here.
Uint16 g_mod = 0;
// The last position given to input_mouse_move. Button events carry a position too, and
// input_button fills it from here.
int g_mouse_x = 0, g_mouse_y = 0;

SDL_Scancode scancode_of(int vk)
{
    if (vk >= 'A' && vk <= 'Z') return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (vk - 'A'));
    if (vk >= '1' && vk <= '9') return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (vk - '1'));
    // SDL puts 0 after 9, so '0' can't join the range above: its offset of -1 would give
    // SDL_SCANCODE_Z.
    if (vk == '0') return SDL_SCANCODE_0;
    // Stops at F12 because SDL's F13 does not follow F12 directly.
    if (vk >= VK_F1 && vk < VK_F1 + 12) return static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + (vk - VK_F1));
    switch (vk) {
    case VK_RETURN: return SDL_SCANCODE_RETURN;
    case VK_ESCAPE: return SDL_SCANCODE_ESCAPE;
    case VK_SPACE: return SDL_SCANCODE_SPACE;
    case VK_BACK: return SDL_SCANCODE_BACKSPACE;
    case VK_TAB: return SDL_SCANCODE_TAB;
    case VK_LEFT: return SDL_SCANCODE_LEFT;
    case VK_RIGHT: return SDL_SCANCODE_RIGHT;
    case VK_UP: return SDL_SCANCODE_UP;
    case VK_DOWN: return SDL_SCANCODE_DOWN;
    // The left-hand key stands for either side, in step with the KMOD_L bits that input_key sets.
    case VK_SHIFT: return SDL_SCANCODE_LSHIFT;
    case VK_CONTROL: return SDL_SCANCODE_LCTRL;
    case VK_MENU: return SDL_SCANCODE_LALT;
    case VK_HOME: return SDL_SCANCODE_HOME;
    case VK_DELETE: return SDL_SCANCODE_DELETE;
    default: return SDL_SCANCODE_UNKNOWN;
    }
}

// SDL numbers its windows from 1, so 0 matches none of them and the event goes to the window with
// the keyboard. The handle plays no part in that, so input_focus has to come first.
Uint32 window_id(HWND) { return 0; }

} // namespace

void input_focus(HWND hwnd) { SetFocus(hwnd); }

void input_key(HWND hwnd, int vk, bool down)
{
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_id(hwnd);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode_of(vk);
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    const Uint16 bit = vk == VK_MENU ? KMOD_LALT : vk == VK_SHIFT ? KMOD_LSHIFT : vk == VK_CONTROL ? KMOD_LCTRL : 0;
    // Updated before it is stored in the event, so a modifier's press already carries its own bit
    // and its release no longer does. In input_alt_key the first three events carry KMOD_LALT and
    // the last does not.
    g_mod = down ? (g_mod | bit) : (g_mod & ~bit);
    e.key.keysym.mod = g_mod;
    SDL_PushEvent(&e);
}

void input_alt_key(HWND hwnd, int vk)
{
    input_key(hwnd, VK_MENU, true);
    input_key(hwnd, vk, true);
    input_key(hwnd, vk, false);
    input_key(hwnd, VK_MENU, false);
}

void input_mouse_move(HWND hwnd, int x, int y)
{
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id(hwnd);
    e.motion.x = g_mouse_x = x;
    e.motion.y = g_mouse_y = y;
    SDL_PushEvent(&e);
}

void input_button(HWND hwnd, int button, bool down)
{
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window_id(hwnd);
    e.button.button = button == 0 ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = g_mouse_x;
    e.button.y = g_mouse_y;
    SDL_PushEvent(&e);
}

void input_close(HWND hwnd)
{
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window_id(hwnd);
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
}
