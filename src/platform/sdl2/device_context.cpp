// Device contexts and painting: DCs of windows and of the screen, the paint
// cycle with the erase, rectangle fills and pixel reads on window surfaces.
#include "platform/sdl2/sdl_layer.h"

#include <algorithm>

namespace {

// Rectangles that don't meet give zero width or height, never a negative one: x spans 0 to 10 and
// 20 to 25 yield x0 = 20, x1 = 10 and so w = 0. Callers test w and h before drawing.
SDL_Rect intersect(const SDL_Rect &a, const SDL_Rect &b)
{
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return SDL_Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Where a window currently lies on its top-level window's surface. All values are in surface
// pixels, and both rectangles are already clipped by the enclosing client areas.
struct Placement {
    SDL_Window *sdl;
    SDL_Surface *surface;
    int ox, oy;          // client origin on the surface
    SDL_Rect client;     // visible client area
    SDL_Rect frame;      // visible window area, frame included
};

// Finds the window's position by walking from the outermost child inwards, adding each offset and
// narrowing the clip. Returns false, with the placement unfilled, when the top-level window has no
// SDL window or surface. It is worked out afresh on each call, so moved windows need no update
// here.
bool place(nz_window *w, Placement &p)
{
    nz_window *top = nz_top_level(w);
    SDL_Surface *s = top->sdl ? SDL_GetWindowSurface(top->sdl) : nullptr;
    if (!s) return false;
    top->has_surface = true;
    std::vector<nz_window *> chain;
    // The top-level window itself stays out of the chain, so for it the origin is (0, 0) and both
    // areas are the whole surface.
    for (nz_window *c = w; c->is_child(); c = c->parent) chain.push_back(c);
    std::reverse(chain.begin(), chain.end());

    SDL_Rect bound = {0, 0, s->w, s->h};
    p.frame = bound;
    int ox = 0, oy = 0;
    for (nz_window *c : chain) {
        const int fx = ox + c->rect.left, fy = oy + c->rect.top;
        // The frame is clipped to the parent's client area, so it must be taken before bound
        // shrinks to this window's own client. A child at (10, 20) with insets of 1 gets its
        // client origin at (11, 21); a child without insets at (5, 5) inside it lands at (16, 26).
        p.frame = intersect(SDL_Rect{fx, fy, c->rect.right - c->rect.left, c->rect.bottom - c->rect.top}, bound);
        ox = fx + c->insets.left;
        oy = fy + c->insets.top;
        bound = intersect(bound, SDL_Rect{ox, oy, std::max(0, c->client_w()), std::max(0, c->client_h())});
    }
    p.sdl = top->sdl;
    p.surface = s;
    p.ox = ox;
    p.oy = oy;
    p.client = bound;
    return true;
}

// The one-pixel black frame of a bordered child (its non-client area).
void draw_child_border(nz_window *w)
{
    Placement p;
    if (!w->is_child() || !(w->style & WS_BORDER) || !place(w, p)) return;
    const Uint32 black = SDL_MapRGB(p.surface->format, 0, 0, 0);
    // The origin is that of the client area, so the insets are taken off again to reach the outer
    // corner.
    const SDL_Rect outer = {p.ox - w->insets.left, p.oy - w->insets.top, w->rect.right - w->rect.left,
                            w->rect.bottom - w->rect.top};
    const SDL_Rect edges[4] = {
        {outer.x, outer.y, outer.w, 1}, {outer.x, outer.y + outer.h - 1, outer.w, 1},
        {outer.x, outer.y, 1, outer.h}, {outer.x + outer.w - 1, outer.y, 1, outer.h},
    };
    for (const SDL_Rect &e : edges) {
        // Clipped to the frame rather than the client area, since the border lies outside the
        // client.
        const SDL_Rect r = intersect(e, p.frame);
        if (r.w > 0 && r.h > 0) SDL_FillRect(p.surface, &r, black);
    }
}

// Paints a window before its children, so that the parent's drawing doesn't cover theirs. A hidden
// window ends the descent for its whole subtree.
void paint_now(HWND hwnd)
{
    nz_window *w = nz_live_window(hwnd);
    if (!w || !nz_is_shown(w)) return;
    if (w->needs_paint) SendMessageA(hwnd, WM_PAINT, 0, 0);
    // The WM_PAINT handler may have destroyed the window, so it is looked up again before its
    // members are read.
    if (!nz_live_window(hwnd)) return;
    // A copy, because a child's paint handler may add or remove windows and so change the list
    // during the loop.
    const std::vector<HWND> kids = w->children;
    for (HWND c : kids) paint_now(c);
}

} // namespace

// Resolves a DC to its surface, origin and clip at the moment of drawing. Paint DCs are marked
// deferred, which makes nz_present leave the screen update to EndPaint.
bool nz_dc_target(HDC dc, DcTarget &t)
{
    nz_dc *d = nz_live_dc(dc);
    nz_window *w = d ? nz_live_window(d->hwnd) : nullptr;
    Placement p;
    if (!w || !place(w, p)) return false;
    t = DcTarget{p.sdl, p.surface, p.ox, p.oy, p.client, d->kind == nz_dc::paint};
    return true;
}

void nz_present(const DcTarget &t, const SDL_Rect &rect)
{
    const SDL_Rect r = intersect(rect, t.clip);
    if (t.deferred || r.w <= 0 || r.h <= 0) return;
    SDL_UpdateWindowSurfaceRects(t.sdl, &r, 1);
}

Uint32 nz_map_color(const SDL_PixelFormat *format, COLORREF c)
{
    return SDL_MapRGB(format, GetRValue(c), GetGValue(c), GetBValue(c));
}

// Marks the window and all its descendants. A pending erase request survives a later call without
// erase and is dropped when BeginPaint takes it.
void nz_invalidate(nz_window *w, bool erase)
{
    w->needs_paint = true;
    w->needs_erase = w->needs_erase || erase;
    for (HWND c : w->children) nz_invalidate(c, erase);
}

HDC WINAPI GetDC(HWND hwnd)
{
    if (!hwnd) return nz_video_ready() ? nz_new_dc(nullptr, nz_dc::common) : nullptr;
    nz_window *w = nz_live_window(hwnd);
    if (!w) return nullptr;
    if (w->cls->style & CS_CLASSDC) {
        // One DC serves all windows of the class and is pointed at the latest one to ask. Code
        // that still holds it for an earlier window draws into the new one from then on.
        if (!nz_live_dc(w->cls->class_dc)) w->cls->class_dc = nz_new_dc(hwnd, nz_dc::shared);
        w->cls->class_dc->hwnd = hwnd;
        return w->cls->class_dc;
    }
    if (w->cls->style & CS_OWNDC) {
        if (!w->own_dc) w->own_dc = nz_new_dc(hwnd, nz_dc::shared);
        return w->own_dc;
    }
    return nz_new_dc(hwnd, nz_dc::common);
}

int WINAPI ReleaseDC(HWND, HDC dc)
{
    nz_dc *d = nz_live_dc(dc);
    // A paint DC is freed by EndPaint, so releasing it here is refused.
    if (!d || d->kind == nz_dc::paint) return 0;
    if (d->kind == nz_dc::common) nz_free_dc(d);
    return 1;   // class and own DCs stay with their class or window
}

// The rectangle is ignored and the whole window is marked. A null window marks all windows of the
// calling thread.
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT *, BOOL erase)
{
    if (!hwnd) {
        for (HWND w : nz_windows_of_thread()) nz_invalidate(w, erase != FALSE);
        return TRUE;
    }
    nz_window *w = nz_live_window(hwnd);
    if (!w) return FALSE;
    nz_invalidate(w, erase != FALSE);
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hwnd)
{
    if (!nz_live_window(hwnd)) return FALSE;
    paint_now(hwnd);
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hwnd, PAINTSTRUCT *ps)
{
    nz_window *w = nz_live_window(hwnd);
    if (!w || !ps) return nullptr;
    HDC dc = nz_new_dc(hwnd, nz_dc::paint);
    const bool erase = w->needs_erase;
    // The flags are cleared before WM_ERASEBKGND is sent, so that an invalidation made during the
    // erase or the painting stays set for the next round.
    w->needs_paint = w->needs_erase = false;
    draw_child_border(w);
    *ps = PAINTSTRUCT{};
    ps->hdc = dc;
    // fErase tells the caller that the background is still to be drawn: it is true when an erase
    // was due and the handler returned 0.
    ps->fErase = erase ? !SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) : FALSE;
    GetClientRect(hwnd, &ps->rcPaint);
    return dc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT *ps)
{
    nz_dc *d = ps ? nz_live_dc(ps->hdc) : nullptr;
    if (!d || d->kind != nz_dc::paint) return FALSE;
    nz_window *w = nz_live_window(hwnd);
    Placement p;
    // Shows everything the paint cycle drew in one update. The frame is used instead of the client
    // area so that the border from BeginPaint appears as well.
    if (w && place(w, p) && p.frame.w > 0 && p.frame.h > 0) SDL_UpdateWindowSurfaceRects(p.sdl, &p.frame, 1);
    nz_free_dc(d);
    return TRUE;
}

int WINAPI FillRect(HDC dc, const RECT *rect, HBRUSH brush)
{
    DcTarget t;
    COLORREF color;
    if (!rect || !nz_brush_color(brush, color) || !nz_dc_target(dc, t)) return 0;
    // With the client origin at (11, 21), a rectangle from (0, 0) to (50, 10) becomes x 11, y 21,
    // 50 wide, 10 high. One that clips away to nothing still counts as success.
    SDL_Rect r = {t.ox + rect->left, t.oy + rect->top, rect->right - rect->left, rect->bottom - rect->top};
    r = intersect(r, t.clip);
    if (r.w > 0 && r.h > 0) {
        SDL_FillRect(t.surface, &r, nz_map_color(t.surface->format, color));
        nz_present(t, r);
    }
    return 1;
}

COLORREF WINAPI GetPixel(HDC dc, int x, int y)
{
    DcTarget t;
    if (!nz_dc_target(dc, t)) return CLR_INVALID;
    const SDL_Point at = {t.ox + x, t.oy + y};
    // A point outside the visible client area has no pixel of this window, so the surface isn't
    // read.
    if (!SDL_PointInRect(&at, &t.clip)) return CLR_INVALID;
    const SDL_PixelFormat *f = t.surface->format;
    // Rows are pitch bytes apart, which may be more than the width times the pixel size.
    const Uint8 *p = static_cast<const Uint8 *>(t.surface->pixels) + at.y * t.surface->pitch + at.x * f->BytesPerPixel;
    Uint32 v = 0;
    switch (f->BytesPerPixel) {
    case 1: v = *p; break;
    case 2: v = *reinterpret_cast<const Uint16 *>(p); break;
    case 3: v = static_cast<Uint32>(p[0]) | static_cast<Uint32>(p[1]) << 8 | static_cast<Uint32>(p[2]) << 16; break;
    default: v = *reinterpret_cast<const Uint32 *>(p); break;
    }
    Uint8 r, g, b;
    SDL_GetRGB(v, f, &r, &g, &b);
    return RGB(r, g, b);
}

int WINAPI GetDeviceCaps(HDC dc, int index)
{
    if (!nz_live_dc(dc)) return 0;
    SDL_DisplayMode mode;
    nz_desktop_mode(mode);
    switch (index) {
    // Win32 counts the bits a pixel takes: 32 for a 24-bit colour screen of 4-byte pixels.
    case BITSPIXEL: return SDL_BYTESPERPIXEL(mode.format) * 8;
    case PLANES: return 1;
    case HORZRES: return mode.w;
    case VERTRES: return mode.h;
    // The resolution is reported as a fixed 96 and doesn't follow the display.
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    default: return 0;
    }
}
