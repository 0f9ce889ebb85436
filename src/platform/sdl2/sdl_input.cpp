// SDL events become the Win32 input messages: keys with virtual-key codes and
// key-data words, mouse messages in client coordinates, and the window
// manager's requests.
#include "platform/sdl2/sdl_layer.h"

namespace {

// Drains SDL's event queue on the video thread and turns the events into input queued for a
// window. nz_pump_sdl_events passes each event it handles to the translator for its type, which
// finds the target window and calls nz_queue_input; resize, expose and focus events act on the
// window directly instead. The key state that translate_key records is read back by mouse_keys for
// the Shift and Control flags, so events must be translated in the order SDL delivered them. Input
// for disabled top-level windows is dropped along the way.
struct KeyInfo {
    SDL_Scancode scancode;
    int vk;
    int scan;        // the PC keyboard's scan code
    // Tells apart keys that share a scan code: 0x1C is the main Return key when false and the
    // keypad's Enter when true. translate_key puts it in bit 24 of the key data.
    bool extended;
};

// Keyed by physical position. Left and right modifiers share one virtual key, so only the other
// columns separate them: the Control and Alt pairs differ in the extended flag, the Shift pair in
// the scan code (0x2A and 0x36).
const KeyInfo kKeys[] = {
    {SDL_SCANCODE_A, 'A', 0x1E, false}, {SDL_SCANCODE_B, 'B', 0x30, false},
    {SDL_SCANCODE_C, 'C', 0x2E, false}, {SDL_SCANCODE_D, 'D', 0x20, false},
    {SDL_SCANCODE_E, 'E', 0x12, false}, {SDL_SCANCODE_F, 'F', 0x21, false},
    {SDL_SCANCODE_G, 'G', 0x22, false}, {SDL_SCANCODE_H, 'H', 0x23, false},
    {SDL_SCANCODE_I, 'I', 0x17, false}, {SDL_SCANCODE_J, 'J', 0x24, false},
    {SDL_SCANCODE_K, 'K', 0x25, false}, {SDL_SCANCODE_L, 'L', 0x26, false},
    {SDL_SCANCODE_M, 'M', 0x32, false}, {SDL_SCANCODE_N, 'N', 0x31, false},
    {SDL_SCANCODE_O, 'O', 0x18, false}, {SDL_SCANCODE_P, 'P', 0x19, false},
    {SDL_SCANCODE_Q, 'Q', 0x10, false}, {SDL_SCANCODE_R, 'R', 0x13, false},
    {SDL_SCANCODE_S, 'S', 0x1F, false}, {SDL_SCANCODE_T, 'T', 0x14, false},
    {SDL_SCANCODE_U, 'U', 0x16, false}, {SDL_SCANCODE_V, 'V', 0x2F, false},
    {SDL_SCANCODE_W, 'W', 0x11, false}, {SDL_SCANCODE_X, 'X', 0x2D, false},
    {SDL_SCANCODE_Y, 'Y', 0x15, false}, {SDL_SCANCODE_Z, 'Z', 0x2C, false},
    {SDL_SCANCODE_1, '1', 0x02, false}, {SDL_SCANCODE_2, '2', 0x03, false},
    {SDL_SCANCODE_3, '3', 0x04, false}, {SDL_SCANCODE_4, '4', 0x05, false},
    {SDL_SCANCODE_5, '5', 0x06, false}, {SDL_SCANCODE_6, '6', 0x07, false},
    {SDL_SCANCODE_7, '7', 0x08, false}, {SDL_SCANCODE_8, '8', 0x09, false},
    {SDL_SCANCODE_9, '9', 0x0A, false}, {SDL_SCANCODE_0, '0', 0x0B, false},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false}, {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false}, {SDL_SCANCODE_TAB, VK_TAB, 0x0F, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false}, {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D, false}, {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B, false}, {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false}, {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29, false}, {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34, false}, {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false},
    {SDL_SCANCODE_F1, VK_F1, 0x3B, false}, {SDL_SCANCODE_F2, VK_F1 + 1, 0x3C, false},
    {SDL_SCANCODE_F3, VK_F1 + 2, 0x3D, false}, {SDL_SCANCODE_F4, VK_F1 + 3, 0x3E, false},
    {SDL_SCANCODE_F5, VK_F1 + 4, 0x3F, false}, {SDL_SCANCODE_F6, VK_F1 + 5, 0x40, false},
    {SDL_SCANCODE_F7, VK_F1 + 6, 0x41, false}, {SDL_SCANCODE_F8, VK_F1 + 7, 0x42, false},
    {SDL_SCANCODE_F9, VK_F1 + 8, 0x43, false}, {SDL_SCANCODE_F10, VK_F1 + 9, 0x44, false},
    {SDL_SCANCODE_F11, VK_F1 + 10, 0x57, false}, {SDL_SCANCODE_F12, VK_F1 + 11, 0x58, false},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x37, true}, {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46, false},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false}, {SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true},
    {SDL_SCANCODE_HOME, VK_HOME, 0x47, true}, {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true}, {SDL_SCANCODE_END, VK_END, 0x4F, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true}, {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true}, {SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true},
    {SDL_SCANCODE_UP, VK_UP, 0x48, true}, {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true}, {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A, false}, {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true},
    {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, 0x4F, false}, {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, 0x50, false},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, 0x51, false}, {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, 0x4B, false},
    {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, 0x4C, false}, {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, 0x4D, false},
    {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, 0x47, false}, {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, 0x48, false},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, 0x49, false}, {SDL_SCANCODE_KP_0, VK_NUMPAD0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53, false}, {SDL_SCANCODE_APPLICATION, VK_APPS, 0x5D, true},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D, false}, {SDL_SCANCODE_RCTRL, VK_CONTROL, 0x1D, true},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A, false}, {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36, false},
    {SDL_SCANCODE_LALT, VK_MENU, 0x38, false}, {SDL_SCANCODE_RALT, VK_MENU, 0x38, true},
    {SDL_SCANCODE_LGUI, VK_LWIN, 0x5B, true}, {SDL_SCANCODE_RGUI, VK_RWIN, 0x5C, true},
};

// Returns a pointer into kKeys, a pointer to the caller's scratch, or null for a key with no
// mapping. The result is therefore usable only while scratch lives.
const KeyInfo *key_info(const SDL_Keysym &k, KeyInfo &scratch)
{
    const KeyInfo *found = nullptr;
    for (const KeyInfo &i : kKeys)
        if (i.scancode == k.scancode) found = &i;
    // F13 to F24 are computed rather than listed: F15 is two past F13, giving VK_F1 + 14. They
    // carry scan code 0.
    if (k.scancode >= SDL_SCANCODE_F13 && k.scancode <= SDL_SCANCODE_F24) {
        scratch = KeyInfo{k.scancode, VK_F1 + 12 + (k.scancode - SDL_SCANCODE_F13), 0, false};
        return &scratch;
    }
    // Letters and digits follow the layout, as Win32's virtual keys do.
    const SDL_Keycode sym = k.sym;
    const bool layout_key = (sym >= 'a' && sym <= 'z') || (sym >= '0' && sym <= '9');
    // The layout's letter or digit replaces the table's virtual key but keeps the scan code of the
    // position. On a French layout the key at the Q position has sym 'a', so it yields 'A' with
    // scan 0x10. Keys the table maps to the keypad range, VK_NUMPAD0 to VK_DIVIDE, are left out so
    // that they keep their own codes.
    if (layout_key && (!found || found->vk < VK_NUMPAD0 || found->vk > VK_DIVIDE)) {
        scratch = KeyInfo{k.scancode, sym >= 'a' ? static_cast<int>(sym - 'a' + 'A') : static_cast<int>(sym),
                          found ? found->scan : 0, false};
        return &scratch;
    }
    return found;
}

void translate_key(const SDL_KeyboardEvent &e)
{
    KeyInfo scratch;
    const KeyInfo *k = key_info(e.keysym, scratch);
    if (!k) return;
    // Keys go to the focus window, whichever window the system gave them to, as on Win32.
    HWND focus = GetFocus();
    // A focus window that belongs to another thread's queue is passed over, and the key goes to
    // the window named in the event.
    HWND target = focus && focus->queue.get() == &nz_thread_queue() ? focus : nz_window_by_sdl_id(e.windowID);
    if (!target) return;

    const bool down = e.state == SDL_PRESSED;
    // Must be read before the next line overwrites the state, since bit 30 of the key data reports
    // whether the key was already down.
    const bool was_down = nz_key_down(k->vk);
    // Recorded before the disabled-window test below, so the key state stays current even when no
    // message is queued.
    nz_set_key_state(k->vk, down);
    // The last term covers the release of Alt itself: its state has just been cleared, yet the
    // release still has to count as an Alt key and go out as WM_SYSKEYUP.
    const bool alt = (e.keysym.mod & KMOD_ALT) || nz_key_down(VK_MENU) || (k->vk == VK_MENU && !down);
    const bool ctrl = (e.keysym.mod & KMOD_CTRL) || nz_key_down(VK_CONTROL);
    // Win32 sends keys typed with Alt (not AltGr, Ctrl+Alt) and F10 as system keys.
    const bool sys = (alt && !ctrl) || k->vk == VK_F10;

    nz_window *top_w = nz_top_level(target);
    if ((top_w->style & WS_DISABLED) || (target->style & WS_DISABLED)) return;
    // Bit 0 is a repeat count of 1 and the scan code starts at bit 16. A first press of A gives
    // 0x001E0001; releasing the right arrow, with bits 24, 30 and 31 added, gives 0xC14D0001.
    DWORD data = 1u | (static_cast<DWORD>(k->scan) << 16);
    if (k->extended) data |= 1u << 24;
    if (alt) data |= 1u << 29;
    if (!down || e.repeat || was_down) data |= 1u << 30;
    if (!down) data |= 1u << 31;
    const UINT msg = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // The cast through a signed 32-bit type sign-extends the word where LPARAM is 64 bits wide, so
    // a key release arrives as a negative value.
    nz_queue_input(target, msg, static_cast<WPARAM>(k->vk), static_cast<LPARAM>(static_cast<std::int32_t>(data)));
}

// Builds the MK_ flags from two sources: the buttons from SDL's mouse state, the modifiers from
// the key state translate_key maintains.
WPARAM mouse_keys()
{
    const Uint32 b = SDL_GetMouseState(nullptr, nullptr);
    WPARAM w = 0;
    if (b & SDL_BUTTON_LMASK) w |= MK_LBUTTON;
    if (b & SDL_BUTTON_RMASK) w |= MK_RBUTTON;
    if (b & SDL_BUTTON_MMASK) w |= MK_MBUTTON;
    if (nz_key_down(VK_SHIFT)) w |= MK_SHIFT;
    if (nz_key_down(VK_CONTROL)) w |= MK_CONTROL;
    return w;
}

// The window under the pointer (or holding the capture), with the point in its client coordinates.
HWND mouse_target(Uint32 window_id, int &x, int &y)
{
    HWND top = nz_window_by_sdl_id(window_id);
    // Tested before the capture, so events from a disabled top-level window are dropped even while
    // some window holds the capture.
    if (!top || (top->style & WS_DISABLED)) return nullptr;
    // The capturing window may lie under another top-level window, so the point travels through
    // screen coordinates. It may end up negative or beyond the client area, and callers must
    // accept that.
    if (HWND cap = GetCapture()) {
        POINT p = {x, y};
        ClientToScreen(top, &p);
        ScreenToClient(cap, &p);
        x = p.x;
        y = p.y;
        return cap;
    }
    return nz_child_from_point(top, x, y);
}

void translate_motion(const SDL_MouseMotionEvent &e)
{
    int x = e.x, y = e.y;
    // MAKELPARAM keeps the low 16 bits of each coordinate. A captured drag to x = -5 is packed as
    // 0xFFFB, which reads back as -5 when taken as a signed word.
    if (HWND target = mouse_target(e.windowID, x, y))
        nz_queue_input(target, WM_MOUSEMOVE, mouse_keys(), MAKELPARAM(x, y));
}

void translate_button(const SDL_MouseButtonEvent &e)
{
    const bool down = e.state == SDL_PRESSED;
    UINT msg;
    switch (e.button) {
    case SDL_BUTTON_LEFT: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    // Extra buttons produce no message.
    default: return;
    }
    int x = e.x, y = e.y;
    HWND target = mouse_target(e.windowID, x, y);
    if (!target) return;
    // A second click becomes a double click where the class asks for them.
    if (down && e.clicks == 2 && (target->cls->style & CS_DBLCLKS)) msg += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
    nz_queue_input(target, msg, mouse_keys(), MAKELPARAM(x, y));
}

void translate_wheel(const SDL_MouseWheelEvent &e)
{
    HWND top = nz_window_by_sdl_id(e.windowID);
    if (!top || (top->style & WS_DISABLED)) return;
    // The wheel follows the keyboard focus when it lies inside this top-level window, not the
    // child under the pointer; otherwise the top-level window gets it.
    HWND target = GetFocus() && nz_is_descendant(GetFocus(), top) ? GetFocus() : top;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    POINT p = {x, y};
    ClientToScreen(top, &p);   // the wheel message carries screen coordinates
    // One notch is 120, signed, in the high word above the key flags. One notch towards the user
    // with Control held is -120, or 0xFF88, and gives 0xFF880008. The WORD cast keeps the sign
    // bits from spilling past the high word.
    const WPARAM keys = mouse_keys() | (static_cast<WPARAM>(static_cast<WORD>(e.y * 120)) << 16);
    nz_queue_input(target, WM_MOUSEWHEEL, keys, MAKELPARAM(p.x, p.y));
}

void translate_window_event(const SDL_WindowEvent &e)
{
    HWND top = nz_window_by_sdl_id(e.windowID);
    if (!top) return;
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        // Only asks: the window stays open unless its procedure acts on WM_CLOSE.
        if (!(top->style & WS_DISABLED)) nz_queue_input(top, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        // The surface keeps the pixels: show them again, as a retained window would.
        if (top->has_surface) SDL_UpdateWindowSurface(top->sdl);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // The user resized a sizable window; echoes of our own requests are ignored.
        if ((top->style & WS_THICKFRAME) && (e.data1 != top->sdl_w || e.data2 != top->sdl_h)) {
            RECT r;
            GetWindowRect(top, &r);
            // Stored before MoveWindow so that a further size event with these same dimensions
            // fails the test above instead of moving the window again.
            top->sdl_w = e.data1;
            top->sdl_h = e.data2;
            // SDL reports the client size while MoveWindow takes the outer size, so the virtual
            // frame is added back. With insets of 8, 31, 8 and 8, a client area of 640 by 480
            // becomes 656 by 519. The top left corner stays where it was.
            MoveWindow(top, r.left, r.top, e.data1 + top->insets.left + top->insets.right,
                       e.data2 + top->insets.top + top->insets.bottom, TRUE);
        }
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // A disabled window (a modal dialog's owner) takes no focus, as on Win32.
        if (IsWindowEnabled(top) && !(GetFocus() && nz_is_descendant(GetFocus(), top)) &&
            top->queue.get() == &nz_thread_queue())
            SetFocus(top);
        break;
    default:
        break;
    }
}

} // namespace

void nz_pump_sdl_events()
{
    // SDL's events may be pumped only from the thread that set up video; a call from elsewhere
    // does nothing.
    if (!nz_on_video_thread()) return;
    // SDL_PeepEvents does not gather new events itself, so this call has to come first.
    SDL_PumpEvents();
    SDL_Event events[64];
    int n;
    // Takes up to 64 events at a time, oldest first, until the queue is empty or SDL reports an
    // error with a negative count. The full type range also removes events that have no case
    // below, and those are discarded.
    while ((n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
        for (int i = 0; i < n; ++i) {
            const SDL_Event &e = events[i];
            switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: translate_key(e.key); break;
            case SDL_MOUSEMOTION: translate_motion(e.motion); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: translate_button(e.button); break;
            case SDL_MOUSEWHEEL: translate_wheel(e.wheel); break;
            case SDL_WINDOWEVENT: translate_window_event(e.window); break;
            default: break;   // text comes from TranslateMessage, as on Win32
            }
        }
    }
}
