// Windows: the handle registry, creation and destruction, geometry, text,
// enabling, focus, capture and the screen metrics.
#include "platform/sdl2/sdl_layer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {

// Frame metrics, as Win32 reports them for the classic frame.
const int kCaption = 19;
const int kBorder = 1;
const int kFixedFrame = 3;
const int kSizeFrame = 4;
const int kDefaultW = 640, kDefaultH = 480;

// Guards the two handle sets and the SDL id map. It is not recursive, so no code may call
// nz_live_window, nz_free_dc or another locking helper while holding it.
std::mutex g_registry;
std::unordered_set<nz_window *> g_windows;
std::unordered_set<nz_dc *> g_dcs;
// Holds top-level windows only, since children have no SDL window of their own.
std::unordered_map<Uint32, HWND> g_by_sdl_id;

std::once_flag g_video_once;
bool g_video = false;
std::thread::id g_video_thread;

// Focus and capture are single values for the whole process. free_tree clears them when their
// window dies, and the getters still check the handle against the registry.
HWND g_focus = nullptr;
HWND g_capture = nullptr;

// Returns the widths of the four frame sides, not a rectangle. The thickest frame style wins, a
// client edge adds 2, and the caption counts at the top only. A captioned window with WS_DLGFRAME
// gets left 3, top 3 + 19 = 22, right 3, bottom 3.
RECT frame_insets(DWORD style, DWORD exstyle)
{
    int edge = 0;
    if (style & WS_THICKFRAME) edge = kSizeFrame;
    else if (style & WS_DLGFRAME) edge = kFixedFrame;
    else if (style & WS_BORDER) edge = kBorder;
    if (exstyle & WS_EX_CLIENTEDGE) edge += 2;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set; testing for
    // either one would give a caption to a window with a plain border.
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? kCaption : 0;
    return RECT{edge, edge + caption, edge, edge};
}

void register_window(nz_window *w)
{
    std::lock_guard<std::mutex> hold(g_registry);
    g_windows.insert(w);
    if (w->sdl) g_by_sdl_id[SDL_GetWindowID(w->sdl)] = w;
}

// Client origin of `w` on its top-level's surface.
void surface_origin(const nz_window *w, int &x, int &y)
{
    // The walk ends at the top-level window without adding its position, so a top-level window
    // yields 0, 0. A child at 10, 20 with a border of 1 yields 11, 21.
    x = y = 0;
    for (; w && w->is_child(); w = w->parent) {
        x += w->rect.left + w->insets.left;
        y += w->rect.top + w->insets.top;
    }
}

// Pushes the geometry of a top-level window to its SDL window.
void sync_sdl_geometry(nz_window *w)
{
    if (!w->sdl) return;
    // The window rectangle includes the frame while SDL is given the client area, hence the
    // insets.
    SDL_SetWindowPosition(w->sdl, w->rect.left + w->insets.left, w->rect.top + w->insets.top);
    // SDL does not accept a size below 1, so an empty client area still gets a 1 by 1 SDL window.
    const int cw = std::max(1, w->client_w()), ch = std::max(1, w->client_h());
    // The last size given to SDL is remembered, so a pure move makes no resize call.
    if (cw != w->sdl_w || ch != w->sdl_h) {
        w->sdl_w = cw;
        w->sdl_h = ch;
        SDL_SetWindowSize(w->sdl, cw, ch);
    }
}

// Sends WM_DESTROY from the top down, the parent before its children, while the whole tree still
// exists. Nothing is freed here; free_tree does that afterwards.
void send_destroy(HWND hwnd)
{
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    nz_window *w = nz_live_window(hwnd);
    if (!w) return;
    // A copy, because a handler may create or destroy children and so change the list during the
    // loop.
    const std::vector<HWND> kids = w->children;
    for (HWND c : kids) send_destroy(c);
}

// Frees from the bottom up: children are gone before their parent gets WM_NCDESTROY. The window
// must still be registered while that message is handled, and its queued messages and DCs go
// before the memory does.
void free_tree(HWND hwnd)
{
    nz_window *w = nz_live_window(hwnd);
    if (!w) return;
    const std::vector<HWND> kids = w->children;
    for (HWND c : kids) free_tree(c);
    SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
    nz_purge_messages(hwnd);
    nz_free_window_dcs(hwnd);
    if (g_focus == hwnd) g_focus = nullptr;
    if (g_capture == hwnd) g_capture = nullptr;
    {
        // The handle leaves the registry before the object is deleted, so from here on
        // nz_live_window rejects it. The SDL id has to be read while the SDL window still exists.
        std::lock_guard<std::mutex> hold(g_registry);
        g_windows.erase(w);
        if (w->sdl) g_by_sdl_id.erase(SDL_GetWindowID(w->sdl));
    }
    if (w->sdl) SDL_DestroyWindow(w->sdl);
    delete w;
}

} // namespace

// ---- video subsystem --------------------------------------------------------

bool nz_video_ready()
{
    // Runs once per process, on whichever thread asks first, and that thread becomes the video
    // thread. A failure is remembered too: later calls return false without another attempt.
    std::call_once(g_video_once, [] {
        // Keeps SDL from posting a quit event when its last window closes.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        g_video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        g_video_thread = std::this_thread::get_id();
    });
    return g_video;
}

bool nz_on_video_thread() { return g_video && std::this_thread::get_id() == g_video_thread; }

void nz_desktop_mode(SDL_DisplayMode &mode)
{
    // On failure the mode is zeroed, so callers can test mode.w for zero instead of a separate
    // result.
    if (!nz_video_ready() || SDL_GetDesktopDisplayMode(0, &mode) != 0) std::memset(&mode, 0, sizeof mode);
}

// ---- registry ---------------------------------------------------------------

nz_window *nz_live_window(HWND hwnd)
{
    // The handle is looked up by address and never dereferenced, so a destroyed window's handle
    // can be passed in. The lock ends with the call, so the answer holds only until something may
    // destroy the window; that is why callers ask again after sending a message.
    if (!hwnd) return nullptr;
    std::lock_guard<std::mutex> hold(g_registry);
    return g_windows.count(hwnd) ? hwnd : nullptr;
}

nz_dc *nz_live_dc(HDC dc)
{
    if (!dc) return nullptr;
    std::lock_guard<std::mutex> hold(g_registry);
    return g_dcs.count(dc) ? dc : nullptr;
}

HWND nz_window_by_sdl_id(Uint32 id)
{
    std::lock_guard<std::mutex> hold(g_registry);
    auto it = g_by_sdl_id.find(id);
    return it == g_by_sdl_id.end() ? nullptr : it->second;
}

// Returns a shared pointer, so the queue stays alive for the caller even if the window is
// destroyed meanwhile. A null or dead handle gives an empty pointer.
std::shared_ptr<ThreadQueue> nz_window_queue(HWND hwnd)
{
    std::lock_guard<std::mutex> hold(g_registry);
    return g_windows.count(hwnd) ? hwnd->queue : nullptr;
}

// Returns a snapshot of the windows whose queue is that of the calling thread, in no particular
// order. Entries may die while a caller walks it, so they need nz_live_window before use.
std::vector<HWND> nz_windows_of_thread()
{
    ThreadQueue *mine = &nz_thread_queue();
    std::vector<HWND> out;
    std::lock_guard<std::mutex> hold(g_registry);
    for (nz_window *w : g_windows)
        if (w->queue.get() == mine) out.push_back(w);
    return out;
}

nz_dc *nz_new_dc(HWND hwnd, nz_dc::Kind kind)
{
    nz_dc *dc = new nz_dc{hwnd, kind};
    std::lock_guard<std::mutex> hold(g_registry);
    g_dcs.insert(dc);
    return dc;
}

void nz_free_dc(nz_dc *dc)
{
    {
        std::lock_guard<std::mutex> hold(g_registry);
        // Whoever removes the entry from the set owns the deletion. A second call for the same DC,
        // or a null one, finds nothing and returns.
        if (!g_dcs.erase(dc)) return;
    }
    delete dc;
}

void nz_free_window_dcs(HWND hwnd)
{
    // The DCs are collected under the lock and freed after it: nz_free_dc takes the same mutex and
    // would also erase from the set being walked.
    std::vector<nz_dc *> gone;
    {
        std::lock_guard<std::mutex> hold(g_registry);
        for (nz_dc *dc : g_dcs)
            if (dc->hwnd == hwnd) {
                // The DC shared by a class is only detached from the window, so that the class can
                // keep it; UnregisterClassA frees it.
                if (dc->kind == nz_dc::shared && hwnd->cls->class_dc == dc) dc->hwnd = nullptr;
                else gone.push_back(dc);
            }
    }
    for (nz_dc *dc : gone) nz_free_dc(dc);
}

// ---- geometry helpers -------------------------------------------------------

nz_window *nz_top_level(nz_window *w)
{
    while (w && w->is_child()) w = w->parent;
    return w;
}

// A window counts as its own descendant. The walk stops at a top-level window, so an owned window
// is not a descendant of its owner even though parent points there.
bool nz_is_descendant(HWND w, HWND ancestor)
{
    for (; w; w = w->is_child() ? w->parent : nullptr)
        if (w == ancestor) return true;
    return false;
}

// A window is shown only if it and its ancestors up to the top-level window are visible; the owner
// of a top-level window is not consulted.
bool nz_is_shown(const nz_window *w)
{
    for (; w; w = w->is_child() ? w->parent : nullptr)
        if (!w->visible) return false;
    return true;
}

// Goes down from top to the deepest child under the point and rewrites x and y into that child's
// client coordinates. With a child at 294, 45 and a border of 1, the point 300, 50 becomes 5, 4.
// With no hit, top comes back and the point is unchanged.
HWND nz_child_from_point(HWND top, int &x, int &y)
{
    HWND at = top;
    for (bool found = true; found;) {
        found = false;
        // The last created child lies on top.
        for (auto it = at->children.rbegin(); it != at->children.rend(); ++it) {
            nz_window *c = *it;
            // A hidden or disabled child is skipped with its whole subtree, so the point falls to
            // a sibling beneath it or to the parent.
            if (!c->visible || (c->style & WS_DISABLED)) continue;
            if (x < c->rect.left || x >= c->rect.right || y < c->rect.top || y >= c->rect.bottom) continue;
            // On the child's frame the result can be negative, as child rectangles include the
            // frame.
            x -= c->rect.left + c->insets.left;
            y -= c->rect.top + c->insets.top;
            at = c;
            found = true;
            break;
        }
    }
    return at;
}

// ---- creation and destruction -----------------------------------------------

HWND WINAPI CreateWindowExA(DWORD exstyle, LPCSTR class_name, LPCSTR name, DWORD style,
        int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    WindowClass *cls = nz_find_class(class_name);
    if (!cls) return nullptr;
    const bool child = (style & WS_CHILD) != 0;
    // For a child, parent is the containing window; for any other window it is the owner, which
    // may be null.
    if (parent && !nz_live_window(parent)) return nullptr;
    if (child && !parent) return nullptr;
    if (!child && !(style & WS_POPUP)) style |= WS_CAPTION | WS_CLIPSIBLINGS;   // overlapped: always a caption
    if (!nz_video_ready()) return nullptr;

    // A default x discards y as well, and a default width discards height, so neither pair is ever
    // half default.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
        width = kDefaultW;
        height = kDefaultH;
    }
    nz_window *w = new nz_window;
    w->cls = cls;
    w->proc = cls->proc;
    // WS_VISIBLE is held back so that the window starts hidden; ShowWindow at the end sees a real
    // change and sends WM_SHOWWINDOW. The creation structure still carries the bit.
    w->style = style & ~WS_VISIBLE;
    w->exstyle = exstyle;
    w->parent = parent;
    // For a child the menu argument is its control id, the number GetDlgItem searches for.
    w->id = child ? static_cast<int>(reinterpret_cast<std::intptr_t>(menu)) : 0;
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w->insets = frame_insets(w->style, exstyle);
    w->queue = nz_thread_queue_shared();
    w->extra.assign(static_cast<size_t>(cls->wnd_extra), 0);
    // A child takes its parent's queue, whatever thread creates it. Appending it to the list also
    // puts it on top of its siblings, as nz_child_from_point searches from the end.
    if (child) {
        w->queue = parent->queue;
        parent->children.push_back(w);
    } else {
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
        if ((style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
        w->sdl_w = std::max(1, w->client_w());
        w->sdl_h = std::max(1, w->client_h());
        w->sdl = SDL_CreateWindow(name ? name : "", w->rect.left + w->insets.left,
                                  w->rect.top + w->insets.top, w->sdl_w, w->sdl_h, flags);
        if (!w->sdl) {
            delete w;
            return nullptr;
        }
    }
    // Registration must come before the first message: the procedure may already use the handle,
    // and the helpers accept only registered windows.
    register_window(w);

    CREATESTRUCTA cs = {param, instance, menu, parent, height, width, y, x,
                        static_cast<LONG>(style), name, class_name, exstyle};
    // WM_NCCREATE refuses with zero, WM_CREATE with -1. In both cases the window is already
    // registered and linked to its parent, so it is undone through DestroyWindow rather than a
    // plain delete.
    if (!SendMessageA(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        SendMessageA(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (!nz_live_window(w)) return nullptr;   // destroyed by its own procedure
    if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
    return w;
}

// Works in a fixed order: owned windows, hiding, WM_DESTROY down the tree, unlinking from the
// parent, then freeing up the tree. Only the thread that owns the window's queue may do this;
// others get FALSE.
BOOL WINAPI DestroyWindow(HWND hwnd)
{
    nz_window *w = nz_live_window(hwnd);
    if (!w || w->destroying || w->queue.get() != &nz_thread_queue()) return FALSE;
    for (HWND owned : nz_windows_of_thread())   // owned top-level windows go first
        if (nz_live_window(owned) && !owned->is_child() && owned->parent == hwnd) DestroyWindow(owned);
    // Set before any message for this window goes out, so a handler that calls DestroyWindow on it
    // again gets FALSE instead of starting a second teardown.
    w->destroying = true;
    if (w->visible) ShowWindow(hwnd, SW_HIDE);
    send_destroy(hwnd);
    if (!nz_live_window(hwnd)) return TRUE;
    nz_window *parent = w->is_child() ? w->parent : nullptr;
    if (parent) {
        auto &kids = parent->children;
        // Unlinked before freeing, so the parent's list does not keep a pointer to a deleted
        // window.
        kids.erase(std::remove(kids.begin(), kids.end(), hwnd), kids.end());
    }
    free_tree(hwnd);
    if (parent) nz_invalidate(parent, true);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) { return nz_live_window(hwnd) != nullptr; }

BOOL WINAPI IsWindowVisible(HWND hwnd)
{
    nz_window *w = nz_live_window(hwnd);
    return w && nz_is_shown(w);
}

// Returns whether the window was visible before the call, not whether the call succeeded.
BOOL WINAPI ShowWindow(HWND hwnd, int cmd)
{
    nz_window *w = nz_live_window(hwnd);
    if (!w) return FALSE;
    const BOOL was_visible = w->visible;
    const bool show = cmd != SW_HIDE;
    if (show != w->visible) {
        // Sent while the old state still holds. The handler may destroy the window, hence the
        // check before w is touched again.
        SendMessageA(hwnd, WM_SHOWWINDOW, show, 0);
        if (!nz_live_window(hwnd)) return was_visible;
        w->visible = show;
        w->style = show ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
        if (w->sdl) {
            if (show) SDL_ShowWindow(w->sdl);
            else SDL_HideWindow(w->sdl);
        }
        // Hiding a child uncovers part of its parent, which therefore has to be repainted.
        if (show) nz_invalidate(w, true);
        else if (w->is_child()) nz_invalidate(w->parent, true);
    }
    if (w->sdl && show) {
        if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE) SDL_MinimizeWindow(w->sdl);
        else if (cmd == SW_MAXIMIZE) SDL_MaximizeWindow(w->sdl);
        else if (cmd == SW_RESTORE) SDL_RestoreWindow(w->sdl);
        const bool activate = cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE;
        // Focus is left alone if it already lies in this window or one of its children; otherwise
        // showing the window again would take it away from an edit control inside.
        if (activate && !(g_focus && nz_is_descendant(g_focus, hwnd))) SetFocus(hwnd);
    }
    return was_visible;
}

// ---- geometry ---------------------------------------------------------------

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    nz_window *w = nz_live_window(hwnd);
    if (!w) return FALSE;
    const int old_cw = w->client_w(), old_ch = w->client_h();
    const RECT old = w->rect;
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    sync_sdl_geometry(w);
    if (w->client_w() != old_cw || w->client_h() != old_ch)
        SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(std::max(0, w->client_w()), std::max(0, w->client_h())));
    if (!nz_live_window(hwnd)) return TRUE;
    if (w->rect.left != old.left || w->rect.top != old.top)
        SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left + w->insets.left, w->rect.top + w->insets.top));
    if (!nz_live_window(hwnd)) return TRUE;
    if (repaint) {
        nz_invalidate(w, true);
        if (w->is_child()) nz_invalidate(w->parent, true);
    }
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect)
{
    nz_window *w = nz_live_window(hwnd);
    if (!w || !rect) return FALSE;
    *rect = w->rect;
    if (w->is_child()) {   // to screen coordinates
        // A child's rectangle is relative to its parent's client area, so that area's screen
        // origin is added to all four sides.
        POINT p = {0, 0};
        ClientToScreen(w->parent, &p);
        rect->left += p.x;
        rect->right += p.x;
        rect->top += p.y;
        rect->bottom += p.y;
    }
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect)
{
    nz_window *w = nz_live_window(hwnd);
    if (!w || !rect) return FALSE;
    *rect = RECT{0, 0, std::max(0, w->client_w()), std::max(0, w->client_h())};
    return TRUE;
}

// Adds the offset of the window within its top-level surface to the screen position of that
// surface. For a top-level window the first part is 0, leaving its corner plus insets.
BOOL WINAPI ClientToScreen(HWND hwnd, POINT *point)
{
    nz_window *w = nz_live_window(hwnd);
    if (!w || !point) return FALSE;
    int x, y;
    surface_origin(w, x, y);
    nz_window *top = nz_top_level(w);
    point->x += x + top->rect.left + top->insets.left;
    point->y += y + top->rect.top + top->insets.top;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, POINT *point)
{
    // Converting 0, 0 gives the client origin on the screen; subtracting it reverses
    // ClientToScreen exactly.
    POINT origin = {0, 0};
    if (!point || !ClientToScreen(hwnd, &origin)) return FALSE;
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

int WINAPI GetSystemMetrics(int index)
{
    SDL_DisplayMode mode;
    nz_desktop_mode(mode);
    // The whole screen stands in if SDL cannot report the usable area. Without video every screen
    // metric here is 0.
    SDL_Rect usable = {0, 0, mode.w, mode.h};
    if (mode.w) SDL_GetDisplayUsableBounds(0, &usable);
    switch (index) {
    case SM_CXSCREEN: return mode.w;
    case SM_CYSCREEN: return mode.h;
    case SM_CXFULLSCREEN: return usable.w;
    // The caption is taken off the usable height: 1040 gives 1021. An unknown height stays 0
    // instead of becoming negative.
    case SM_CYFULLSCREEN: return usable.h ? usable.h - kCaption : 0;
    case SM_CYCAPTION: return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME: return kFixedFrame;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME: return kSizeFrame;
    default: return 0;
    }
}

// ---- text -------------------------------------------------------------------

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text)
{
    if (!nz_live_window(hwnd)) return FALSE;
    // Text goes through messages rather than to the window directly, so a window procedure can
    // handle or replace it.
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    // Terminated first, so the caller has an empty string even if the window is dead or its
    // procedure writes nothing.
    buffer[0] = '\0';
    if (!nz_live_window(hwnd)) return 0;
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int WINAPI GetWindowTextLengthA(HWND hwnd)
{
    if (!nz_live_window(hwnd)) return 0;
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---- family -----------------------------------------------------------------

HWND WINAPI GetParent(HWND hwnd)
{
    nz_window *w = nz_live_window(hwnd);
    // For an owned top-level window this is its owner.
    return w ? w->parent : nullptr;
}

HWND WINAPI GetDlgItem(HWND dialog, int id)
{
    nz_window *w = nz_live_window(dialog);
    if (!w) return nullptr;
    // Looks at direct children only; if ids repeat, the child created first wins.
    for (HWND c : w->children)
        if (c->id == id) return c;
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hwnd)
{
    nz_window *w = nz_live_window(hwnd);
    return w && w->is_child() ? w->id : 0;
}

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageA(item, msg, wparam, lparam) : 0;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size)
{
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // GetWindowTextA is not reached without an item, so the buffer is emptied here.
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(item, buffer, size));
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextA(item, text) : FALSE;
}

// ---- enabling, focus, capture -----------------------------------------------

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable)
{
    nz_window *w = nz_live_window(hwnd);
    if (!w) return FALSE;
    const BOOL was_disabled = (w->style & WS_DISABLED) != 0;
    // Nothing changes and no WM_ENABLE is sent if the window is already in the wanted state. The
    // result tells whether it was disabled before the call.
    if (was_disabled == !enable) return was_disabled;
    if (enable) w->style &= ~WS_DISABLED;
    else {
        w->style |= WS_DISABLED;
        // A disabled window must not keep the keyboard or the mouse, and neither may a child
        // inside it.
        if (g_focus && nz_is_descendant(g_focus, hwnd)) SetFocus(nullptr);
        if (g_capture && nz_is_descendant(g_capture, hwnd)) g_capture = nullptr;
    }
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd)
{
    nz_window *w = nz_live_window(hwnd);
    return w && !(w->style & WS_DISABLED);
}

HWND WINAPI SetFocus(HWND hwnd)
{
    if (hwnd && !nz_live_window(hwnd)) return nullptr;
    HWND previous = nz_live_window(g_focus);
    if (previous == hwnd) return previous;
    // Stored before the messages, so GetFocus already reports the new window during WM_KILLFOCUS.
    g_focus = hwnd;
    if (previous) SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere or destroyed the new window;
    // then g_focus differs and WM_SETFOCUS is not sent.
    if (hwnd && g_focus == hwnd) SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND WINAPI GetFocus(void) { return nz_live_window(g_focus); }

HWND WINAPI SetCapture(HWND hwnd)
{
    HWND previous = nz_live_window(g_capture);
    // A null or dead handle leaves the present capture in place; ReleaseCapture is what ends it.
    if (nz_live_window(hwnd)) g_capture = hwnd;
    return previous;
}

BOOL WINAPI ReleaseCapture(void)
{
    g_capture = nullptr;
    return TRUE;
}

HWND WINAPI GetCapture(void) { return nz_live_window(g_capture); }

// ---- window longs -----------------------------------------------------------

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index)
{
    nz_window *w = nz_live_window(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exstyle);
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID: return w->id;
    case GWLP_USERDATA: return w->user_data;
    default: break;
    }
    LONG_PTR v = 0;
    // The whole value must fit in the extra bytes: with 8 of them and an 8-byte LONG_PTR, only
    // index 0 passes. Copying by memcpy lets the index be unaligned. Other indices read as 0.
    if (index >= 0 && static_cast<size_t>(index) + sizeof v <= w->extra.size())
        std::memcpy(&v, &w->extra[static_cast<size_t>(index)], sizeof v);
    return v;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    nz_window *w = nz_live_window(hwnd);
    if (!w) return 0;
    // Read before the switch overwrites it. A result of 0 can mean a previous value of 0 as well
    // as a bad handle or index.
    const LONG_PTR old = GetWindowLongPtrA(hwnd, index);
    switch (index) {
    case GWL_STYLE: w->style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE: w->exstyle = static_cast<DWORD>(value); break;
    // A null procedure is ignored, so the window always keeps one to call.
    case GWLP_WNDPROC: if (value) w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_ID: w->id = static_cast<int>(value); break;
    case GWLP_USERDATA: w->user_data = value; break;
    default:
        if (index >= 0 && static_cast<size_t>(index) + sizeof value <= w->extra.size())
            std::memcpy(&w->extra[static_cast<size_t>(index)], &value, sizeof value);
        else return 0;
    }
    return old;
}

DWORD WINAPI GetCurrentThreadId(void) { return nz_thread_queue().thread_id; }
