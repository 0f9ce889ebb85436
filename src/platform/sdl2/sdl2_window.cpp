// Windows and messages on SDL2: each window is an SDL window whose client
// area is the canvas; the frame is counted as Win32 measures it, so window
// and client rectangles follow Win32's rules. SDL events become Win32
// messages, delivered one per pump to the window code's procedure.
#include "platform/sdl2/sdl2_layer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>

namespace {

// Win32's classic frame: 3 pixels fixed, 4 sizable, and a 19-pixel caption.
const int kCaption = 19, kFixedEdge = 3, kSizeEdge = 4;

struct Message {
    SdlWindow *window;
    unsigned msg;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};

std::once_flag g_video_once;
bool g_video = false;
Uint32 g_posted = 0;   // the event type of posted messages

// The window thread's own: the open windows, the keyboard focus, the
// messages an event gave beyond its first, and which keys are down.
std::vector<SdlWindow *> g_windows;
SdlWindow *g_focus = nullptr;
std::deque<Message> g_pending;
bool g_down[256];

// Set once a GL renderer turned out to be drawn by the processor.
bool g_software_only = false;

bool asked_for_renderer()
{
    const char *asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    return asked && *asked;
}

// Whether the renderer is GL drawn by the processor (Mesa's llvmpipe and the like).
bool rasterizes_in_software(SDL_Renderer *renderer)
{
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    typedef const unsigned char *(*GetString)(unsigned);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char *name = get_string ? reinterpret_cast<const char *>(get_string(0x1F01)) : nullptr;   // GL_RENDERER
    if (!name) return false;
    for (const char *soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (std::strstr(name, soft)) return true;
    return false;
}

bool display_less(const char *driver)
{
    return driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"));
}

std::intptr_t default_processing(SdlWindow *w, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam);
int show(nzp::Window handle, int how);

std::intptr_t deliver(SdlWindow *w, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam)
{
    int pass = 1;
    const std::intptr_t r = w->proc ? w->proc(w, msg, wparam, lparam, &pass) : 0;
    return pass ? default_processing(w, msg, wparam, lparam) : r;
}

std::intptr_t default_processing(SdlWindow *w, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam)
{
    switch (msg) {
    case WM_ERASEBKGND:   // the black class brush
        SDL_SetRenderTarget(w->renderer, w->canvas);
        SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
        SDL_RenderClear(w->renderer);
        sdl_present(w);
        return 1;
    case WM_SETTEXT:
        w->title = lparam ? reinterpret_cast<const char *>(lparam) : "";
        SDL_SetWindowTitle(w->sdl, w->title.c_str());
        return 1;
    case WM_GETTEXT: {
        char *out = reinterpret_cast<char *>(lparam);
        if (wparam == 0 || !out) return 0;
        const std::size_t n = std::min(static_cast<std::size_t>(wparam) - 1, w->title.size());
        std::memcpy(out, w->title.data(), n);
        out[n] = '\0';
        return static_cast<std::intptr_t>(n);
    }
    case WM_SYSKEYDOWN:   // Alt+F4 asks to close
        if (wparam == VK_F4 && (lparam & (1 << 29))) deliver(w, WM_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}

void queue(SdlWindow *w, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam)
{
    if (w && !w->disabled) g_pending.push_back(Message{w, msg, wparam, lparam});
}

// The window of an event; events of no window go to the one with the keyboard.
SdlWindow *window_of(Uint32 id)
{
    if (!id) return g_focus;
    SDL_Window *sdl = SDL_GetWindowFromID(id);
    return sdl ? static_cast<SdlWindow *>(SDL_GetWindowData(sdl, "nzanth")) : nullptr;
}

// Keys: the virtual key and Win32's key-data word; keys typed with Alt (not
// AltGr, Ctrl+Alt) and F10 are system keys. Enter, Backspace, Tab and Escape
// also give their character, as Win32's translation does; other characters
// come from the text events, whatever the layout or input method.
void translate_key(const SDL_KeyboardEvent &e)
{
    VirtualKey k;
    if (!sdl_virtual_key(e.keysym, k)) return;
    const bool down = e.state == SDL_PRESSED;
    const bool was_down = g_down[k.vk];
    g_down[k.vk] = down;
    const bool alt = (e.keysym.mod & KMOD_ALT) || g_down[VK_MENU] || (k.vk == VK_MENU && !down);
    const bool ctrl = (e.keysym.mod & KMOD_CTRL) || g_down[VK_CONTROL];
    const bool sys = (alt && !ctrl) || k.vk == VK_F10;
    std::uint32_t data = 1u | (static_cast<std::uint32_t>(k.scan) << 16);
    if (k.extended) data |= 1u << 24;
    if (alt) data |= 1u << 29;
    if (!down || e.repeat || was_down) data |= 1u << 30;
    if (!down) data |= 1u << 31;
    const unsigned msg = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    const std::intptr_t lparam = static_cast<std::int32_t>(data);
    SdlWindow *w = window_of(e.windowID);
    queue(w, msg, static_cast<std::uintptr_t>(k.vk), lparam);
    if (!down || sys || ctrl) return;
    const int c = k.vk == VK_RETURN ? '\r' : k.vk == VK_BACK ? '\b' : k.vk == VK_TAB ? '\t'
                : k.vk == VK_ESCAPE ? 0x1B : -1;
    if (c >= 0) queue(w, WM_CHAR, static_cast<std::uintptr_t>(c), lparam);
}

void translate_text(const SDL_TextInputEvent &e)
{
    SdlWindow *w = window_of(e.windowID);
    for (unsigned char c : sdl_utf8_to_1252(e.text)) queue(w, WM_CHAR, c, 1);
}

std::uintptr_t mouse_keys(Uint32 buttons)
{
    std::uintptr_t k = 0;
    if (buttons & SDL_BUTTON_LMASK) k |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK) k |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK) k |= MK_MBUTTON;
    if (g_down[VK_SHIFT]) k |= MK_SHIFT;
    if (g_down[VK_CONTROL]) k |= MK_CONTROL;
    return k;
}

std::intptr_t point(int x, int y)
{
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) | static_cast<std::uint32_t>(x & 0xFFFF));
}

void translate_button(const SDL_MouseButtonEvent &e)
{
    const bool down = e.state == SDL_PRESSED;
    unsigned msg;
    switch (e.button) {
    case SDL_BUTTON_LEFT: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    default: return;
    }
    queue(window_of(e.windowID), msg, mouse_keys(SDL_GetMouseState(nullptr, nullptr)), point(e.x, e.y));
}

void translate_window_event(const SDL_WindowEvent &e)
{
    SdlWindow *w = window_of(e.windowID);
    if (!w) return;
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE: queue(w, WM_CLOSE, 0, 0); break;
    case SDL_WINDOWEVENT_EXPOSED: sdl_present(w); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // A window disabled by the dialog hands the keyboard on to it, as on Win32.
        if (!w->disabled) g_focus = w;
        else if (g_focus && g_focus != w) show(g_focus, nzp::kActivate);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // The user resized a sizable window; echoes of our own requests change nothing.
        if (e.data1 != w->client_w || e.data2 != w->client_h) {
            w->client_w = e.data1;
            w->client_h = e.data2;
            w->outer.right = w->outer.left + w->insets.left + e.data1 + w->insets.right;
            w->outer.bottom = w->outer.top + w->insets.top + e.data2 + w->insets.bottom;
            sdl_make_canvas(w);
            sdl_present(w);
        }
        break;
    default: break;
    }
}

// Turns one event into its messages; a posted quit is reported as such.
int translate(const SDL_Event &e)
{
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: translate_key(e.key); break;
    case SDL_TEXTINPUT: translate_text(e.text); break;
    case SDL_MOUSEMOTION:
        queue(window_of(e.motion.windowID), WM_MOUSEMOVE, mouse_keys(e.motion.state), point(e.motion.x, e.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: translate_button(e.button); break;
    case SDL_MOUSEWHEEL:
        queue(window_of(e.wheel.windowID), WM_MOUSEWHEEL,
              mouse_keys(SDL_GetMouseState(nullptr, nullptr)) | (static_cast<std::uintptr_t>(static_cast<std::uint16_t>(e.wheel.y * 120)) << 16),
              0);
        break;
    case SDL_WINDOWEVENT: translate_window_event(e.window); break;
    default:
        if (e.type == g_posted) {
            const unsigned msg = e.user.windowID;
            SdlWindow *w = static_cast<SdlWindow *>(e.user.data1);
            if (!w && msg == WM_QUIT) return nzp::kQuit;
            if (sdl_live(w)) g_pending.push_back(Message{w, msg, reinterpret_cast<std::uintptr_t>(e.user.data2), e.user.code});
        }
        break;   // SDL's own quit request is not ours: signals end the program
    }
    return nzp::kDelivered;
}

nzp::Rect frame_of(int flags)
{
    const int edge = (flags & 2) ? kSizeEdge : kFixedEdge;
    return nzp::Rect{edge, edge + kCaption, edge, edge};
}

// ---- the operations -----------------------------------------------------------

nzp::Window open(int width, int height, const char *title, int flags, nzp::Proc proc, nzp::Window owner)
{
    if (!sdl_video_ready()) return nullptr;
    SdlWindow *w = new SdlWindow;
    w->proc = proc;
    w->insets = frame_of(flags);
    w->outer = nzp::Rect{0, 0, std::max(0, width), std::max(0, height)};   // Win32's default place
    w->client_w = std::max(1, w->outer.right - w->insets.left - w->insets.right);
    w->client_h = std::max(1, w->outer.bottom - w->insets.top - w->insets.bottom);
    w->title = title ? title : "";
    const Uint32 sdl_flags = SDL_WINDOW_HIDDEN | ((flags & 2) ? SDL_WINDOW_RESIZABLE : 0);
    auto create = [&] {
        w->sdl = SDL_CreateWindow(w->title.c_str(), w->insets.left, w->insets.top, w->client_w, w->client_h, sdl_flags);
    };
    create();
    if (w->sdl && !g_software_only) {
        w->renderer = SDL_CreateRenderer(w->sdl, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
        if (w->renderer && !asked_for_renderer() && rasterizes_in_software(w->renderer)) {
            // GL drawn by the processor is slower than SDL's own software renderer.
            g_software_only = true;
            SDL_DestroyRenderer(w->renderer);
            SDL_DestroyWindow(w->sdl);
            w->renderer = nullptr;
            create();
        }
    }
    if (w->sdl && !w->renderer) w->renderer = SDL_CreateRenderer(w->sdl, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (!w->renderer || !sdl_make_canvas(w)) {
        if (w->renderer) SDL_DestroyRenderer(w->renderer);
        if (w->sdl) SDL_DestroyWindow(w->sdl);
        delete w;
        return nullptr;
    }
    SDL_SetWindowData(w->sdl, "nzanth", w);
    if (SdlWindow *o = sdl_live(owner)) SDL_SetWindowModalFor(w->sdl, o->sdl);
    g_windows.push_back(w);
    deliver(w, WM_CREATE, 0, 0);
    return w;
}

int destroy(nzp::Window handle)
{
    SdlWindow *w = sdl_live(handle);
    if (!w) return 0;
    deliver(w, WM_DESTROY, 0, 0);
    g_windows.erase(std::find(g_windows.begin(), g_windows.end(), w));
    if (g_focus == w) g_focus = nullptr;
    g_pending.erase(std::remove_if(g_pending.begin(), g_pending.end(), [w](const Message &m) { return m.window == w; }),
                    g_pending.end());
    if (w->upload) SDL_DestroyTexture(w->upload);
    SDL_DestroyTexture(w->canvas);
    SDL_DestroyRenderer(w->renderer);
    SDL_DestroyWindow(w->sdl);
    delete w;
    return 1;
}

int move(nzp::Window handle, int x, int y, int width, int height)
{
    SdlWindow *w = sdl_live(handle);
    if (!w) return 0;
    w->outer = nzp::Rect{x, y, x + std::max(0, width), y + std::max(0, height)};
    SDL_SetWindowPosition(w->sdl, x + w->insets.left, y + w->insets.top);
    const int cw = std::max(1, width - w->insets.left - w->insets.right);
    const int ch = std::max(1, height - w->insets.top - w->insets.bottom);
    if (cw != w->client_w || ch != w->client_h) {
        w->client_w = cw;
        w->client_h = ch;
        SDL_SetWindowSize(w->sdl, cw, ch);
        if (!sdl_make_canvas(w)) return 0;
        sdl_present(w);
    }
    return 1;
}

int rects(nzp::Window handle, nzp::Rect *outer, nzp::Rect *client)
{
    SdlWindow *w = sdl_live(handle);
    if (outer) *outer = w ? w->outer : nzp::Rect{0, 0, 0, 0};
    if (client) *client = w ? nzp::Rect{0, 0, w->client_w, w->client_h} : nzp::Rect{0, 0, 0, 0};
    return w != nullptr;
}

int show(nzp::Window handle, int how)
{
    SdlWindow *w = sdl_live(handle);
    if (!w) return 0;
    const int was_visible = w->visible;
    switch (how) {
    case nzp::kHide:
        SDL_HideWindow(w->sdl);
        w->visible = false;
        break;
    case nzp::kShow:
    case nzp::kShowActive:
        SDL_ShowWindow(w->sdl);
        w->visible = true;
        g_focus = w;   // showing a window activates it, as on Win32
        sdl_present(w);
        if (how == nzp::kShowActive) show(w, nzp::kActivate);
        break;
    case nzp::kPaint:
        deliver(w, WM_ERASEBKGND, reinterpret_cast<std::uintptr_t>(w), 0);
        deliver(w, WM_PAINT, 0, 0);
        return 1;
    case nzp::kActivate:
        if (w->visible) {
            SDL_RaiseWindow(w->sdl);
            SDL_SetWindowInputFocus(w->sdl);
        }
        g_focus = w;
        return 1;
    default: break;
    }
    return was_visible;
}

int caption(nzp::Window handle, const char *text)
{
    SdlWindow *w = sdl_live(handle);
    return w ? static_cast<int>(deliver(w, WM_SETTEXT, 0, reinterpret_cast<std::intptr_t>(text))) : 0;
}

int screen(int which)
{
    SDL_DisplayMode mode;
    if (!sdl_video_ready() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
    if (which == nzp::kFullWidth) return mode.w;
    if (which == nzp::kFullHeight) return mode.h - kCaption;   // the client area of a full-screen window
    // What Win32 reports for the same screen: 24-bit colour in 4-byte pixels is 32.
    return SDL_BYTESPERPIXEL(mode.format) * 8;
}

int enable(nzp::Window handle, int on)
{
    SdlWindow *w = sdl_live(handle);
    if (!w) return 0;
    const int was_disabled = w->disabled;
    if (on >= 0) w->disabled = !on;
    return was_disabled;
}

int pump(int wait_ms)
{
    if (g_pending.empty()) {
        if (!sdl_video_ready()) return nzp::kNothing;
        SDL_Event e;
        int got = wait_ms == 0 ? SDL_PollEvent(&e) : wait_ms < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, wait_ms);
        // SDL ends a polling loop at a mark it leaves in the queue; what came
        // after the mark is waiting all the same.
        if (!got && wait_ms == 0 && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            got = SDL_PollEvent(&e);
        if (!got) return nzp::kNothing;
        if (translate(e) == nzp::kQuit) return nzp::kQuit;
    }
    if (!g_pending.empty()) {
        const Message m = g_pending.front();
        g_pending.pop_front();
        deliver(m.window, m.msg, m.wparam, m.lparam);
    }
    return nzp::kDelivered;
}

std::intptr_t send(nzp::Window handle, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam)
{
    SdlWindow *w = sdl_live(handle);
    return w ? deliver(w, msg, wparam, lparam) : 0;
}

const nzp::Ops kOps = {
    open, destroy, move, rects, show, caption, screen, enable,
    pump, send, sdl_post,
    sdl_get_dc, sdl_release_dc, sdl_draw, sdl_read_pixel,
    nullptr,   // no prompt of SDL's own: the window code draws it
    sdl_audio_open, sdl_audio_play, sdl_audio_pause, sdl_audio_close, sdl_audio_status,
};

} // namespace

void sdl_hints()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Ctrl+C and SIGTERM end a program with a window as they end any other.
        SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // Nearest neighbour: integer scales give exactly the pixels Win32 shows.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        // The software renderer draws into the window system's own buffer.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    });
}

bool sdl_video_ready()
{
    std::call_once(g_video_once, [] {
        sdl_hints();
        g_video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        // SDL falls back to its display-less drivers by itself; unless one was
        // asked for, that is a system without a display.
        const char *asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        if (g_video && !(asked && *asked) && display_less(SDL_GetCurrentVideoDriver())) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            g_video = false;
        }
        // No GPU to find behind a display-less driver: the software renderer straight away.
        if (g_video && display_less(SDL_GetCurrentVideoDriver())) g_software_only = true;
        if (g_video) g_posted = SDL_RegisterEvents(1);
        if (g_posted == static_cast<Uint32>(-1)) g_video = false;
    });
    return g_video;
}

SdlWindow *sdl_live(void *w)
{
    if (!w) return nullptr;
    return std::find(g_windows.begin(), g_windows.end(), static_cast<SdlWindow *>(w)) != g_windows.end()
        ? static_cast<SdlWindow *>(w) : nullptr;
}

int sdl_post(nzp::Window w, unsigned msg, std::uintptr_t wparam, std::intptr_t lparam)
{
    if (!sdl_video_ready()) return 0;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = g_posted;
    e.user.windowID = msg;
    e.user.code = static_cast<Sint32>(lparam);   // the handler's lParam is an int
    e.user.data1 = w;
    e.user.data2 = reinterpret_cast<void *>(wparam);
    return SDL_PushEvent(&e) == 1;
}

extern "C" __attribute__((visibility("default"))) const nzp::Ops *nzanth_sdl2_ops(unsigned table_size)
{
    return table_size == sizeof(nzp::Ops) ? &kOps : nullptr;
}
