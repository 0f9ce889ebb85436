// The records behind the Win32 handles of our SDL2 layer, shared by its files
// (and by window classes added beside them, such as the standard controls).
//
// Model: a top-level window owns one SDL window whose surface is its client
// area; the frame is virtual (insets by style, as Win32 measures them) so the
// window and client rectangles follow Win32's rules. Child windows are
// rectangles inside their parent's client area and draw into the top-level's
// surface. Each thread has a queue: messages posted (from any thread) and input
// translated from SDL events, served in Win32's order (posted, input, quit, paint).
//
// A class of our own (an "edit" control, say) is a window procedure registered
// with RegisterClassExA like any other: it keeps its state through
// GetWindowLongPtrA/SetWindowLongPtrA (GWLP_USERDATA or cbWndExtra bytes),
// paints in WM_PAINT between BeginPaint and EndPaint, and reaches the pixels of
// a DC through nz_dc_target (the paint DC presents once at EndPaint).
#pragma once

#include "platform/platform.h"

#include <SDL.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct WindowClass {
    std::string name;
    UINT style;
    WNDPROC proc;
    int wnd_extra;
    HINSTANCE instance;
    HCURSOR cursor;
    HBRUSH background;
    nz_dc *class_dc;    // the one DC of a CS_CLASSDC class, made at its first GetDC
};

struct ThreadQueue {
    DWORD thread_id = 0;
    std::mutex lock;                 // guards posted and quit: other threads post
    std::condition_variable arrived;
    std::deque<MSG> posted;
    bool quit = false;
    int quit_code = 0;
    std::deque<MSG> input;           // owner thread only
    std::vector<nz_hook *> hooks;    // owner thread only, newest first
};

struct nz_hook {
    HOOKPROC proc;
    ThreadQueue *queue;
};

struct nz_window {
    WindowClass *cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0, exstyle = 0;
    int id = 0;
    HWND parent = nullptr;           // child windows: the parent; top-level: the owner
    std::vector<HWND> children;      // in creation order, painted in that order
    std::string text;
    RECT rect = {0, 0, 0, 0};        // screen coordinates, or the parent's client coordinates
    RECT insets = {0, 0, 0, 0};      // frame thickness: left, top, right, bottom
    bool visible = false;
    bool needs_paint = false, needs_erase = false;
    bool destroying = false;
    SDL_Window *sdl = nullptr;       // top-level windows only
    int sdl_w = 0, sdl_h = 0;        // the size last asked of SDL
    bool has_surface = false;        // drawn on since creation
    std::shared_ptr<ThreadQueue> queue;
    LONG_PTR user_data = 0;
    std::vector<unsigned char> extra;
    nz_dc *own_dc = nullptr;         // CS_OWNDC

    bool is_child() const { return (style & WS_CHILD) != 0; }
    int client_w() const { return rect.right - rect.left - insets.left - insets.right; }
    int client_h() const { return rect.bottom - rect.top - insets.top - insets.bottom; }
};

struct nz_dc {
    HWND hwnd = nullptr;             // null: the whole screen
    enum Kind { common, shared, paint } kind = common;
};

// Where the pixels of a DC go: the surface of its top-level window, the DC's
// origin on it and the visible part of the DC's area, in surface coordinates.
struct DcTarget {
    SDL_Window *sdl;
    SDL_Surface *surface;
    int ox, oy;
    SDL_Rect clip;
    bool deferred;                   // a paint DC: EndPaint presents
};

// Video subsystem, started on first need; false when there is no display.
bool nz_video_ready();
bool nz_on_video_thread();
void nz_desktop_mode(SDL_DisplayMode &mode);

// Registry of live handles (safe from any thread).
nz_window *nz_live_window(HWND hwnd);
nz_dc *nz_live_dc(HDC dc);
HWND nz_window_by_sdl_id(Uint32 id);
std::shared_ptr<ThreadQueue> nz_window_queue(HWND hwnd);
std::vector<HWND> nz_windows_of_thread();
nz_dc *nz_new_dc(HWND hwnd, nz_dc::Kind kind);
void nz_free_dc(nz_dc *dc);
void nz_free_window_dcs(HWND hwnd);

WindowClass *nz_find_class(const char *name);
bool nz_brush_color(HBRUSH brush, COLORREF &color);

// Geometry.
nz_window *nz_top_level(nz_window *w);
bool nz_is_descendant(HWND w, HWND ancestor);
bool nz_is_shown(const nz_window *w);   // it and every ancestor visible
HWND nz_child_from_point(HWND top, int &x, int &y);   // x, y: client coords in and out

// Queues and messages.
ThreadQueue &nz_thread_queue();
std::shared_ptr<ThreadQueue> nz_thread_queue_shared();
void nz_queue_input(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
void nz_purge_messages(HWND hwnd);
void nz_pump_sdl_events();
void nz_set_key_state(int vk, bool down);
bool nz_key_down(int vk);

// Painting.
void nz_invalidate(nz_window *w, bool erase);
bool nz_dc_target(HDC dc, DcTarget &target);
void nz_present(const DcTarget &target, const SDL_Rect &rect);
Uint32 nz_map_color(const SDL_PixelFormat *format, COLORREF color);
