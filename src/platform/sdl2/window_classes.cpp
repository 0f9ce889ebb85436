// Window classes, the module handle, cursors, stock objects and system colours.
#include "platform/sdl2/sdl_layer.h"

#include <strings.h>

#include <list>

namespace {

// Guards g_classes. The mutex is not recursive and nz_find_class takes it itself, so registration
// and removal look the name up first and lock afterwards.
std::mutex g_class_lock;
std::list<WindowClass> g_classes;   // stable addresses: windows point at their class

// Only the address of g_module matters: it serves as the one non-null module handle.
struct nz_module_token {};
nz_module_token g_module;

// null_brush is kept apart from brush so that nz_brush_color can refuse it although both sit in
// the same table.
enum class ObjectKind { brush, null_brush, font };

} // namespace

struct nz_gdiobj {
    ObjectKind kind;
    COLORREF color;
};
struct nz_cursor {
    int id;
};

namespace {

// GetStockObject indexes this table with the object number itself, so the entries must stay in the
// order WHITE_BRUSH to NULL_BRUSH.
nz_gdiobj g_stock[] = {
    {ObjectKind::brush, RGB(255, 255, 255)},   // WHITE_BRUSH
    {ObjectKind::brush, RGB(192, 192, 192)},   // LTGRAY_BRUSH
    {ObjectKind::brush, RGB(128, 128, 128)},   // GRAY_BRUSH
    {ObjectKind::brush, RGB(64, 64, 64)},      // DKGRAY_BRUSH
    {ObjectKind::brush, RGB(0, 0, 0)},         // BLACK_BRUSH
    {ObjectKind::null_brush, 0},               // NULL_BRUSH
};
nz_gdiobj g_fonts[] = {
    {ObjectKind::font, 0},   // SYSTEM_FONT
    {ObjectKind::font, 0},   // DEFAULT_GUI_FONT
};
nz_cursor g_arrow = {32512};

} // namespace

HMODULE WINAPI GetModuleHandleA(LPCSTR name)
{
    // One module: the program and the library are not told apart.
    return name ? nullptr : reinterpret_cast<HMODULE>(&g_module);
}

// Names compare without regard to case, so "Edit" and "edit" are one class. The pointer remains
// usable after the lock is released, until UnregisterClassA removes that class.
WindowClass *nz_find_class(const char *name)
{
    if (!name) return nullptr;
    std::lock_guard<std::mutex> hold(g_class_lock);
    for (WindowClass &c : g_classes)
        if (strcasecmp(c.name.c_str(), name) == 0) return &c;
    return nullptr;
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA *wc)
{
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpfnWndProc || !wc->lpszClassName ||
        !wc->lpszClassName[0] || wc->cbWndExtra < 0)
        return 0;
    if (nz_find_class(wc->lpszClassName)) return 0;   // already registered
    std::lock_guard<std::mutex> hold(g_class_lock);
    g_classes.push_back(WindowClass{wc->lpszClassName, wc->style, wc->lpfnWndProc, wc->cbWndExtra,
                                    wc->hInstance, wc->hCursor, wc->hbrBackground, nullptr});
    return static_cast<ATOM>(0xC000 + g_classes.size());
}

BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE)
{
    WindowClass *c = nz_find_class(name);
    if (!c) return FALSE;
    for (HWND w : nz_windows_of_thread())
        if (nz_live_window(w) && w->cls == c) return FALSE;   // still in use
    // The class DC outlives the windows that used it, because nz_free_window_dcs merely detaches
    // it; it has to go with its class.
    if (c->class_dc) nz_free_dc(c->class_dc);
    std::lock_guard<std::mutex> hold(g_class_lock);
    g_classes.remove_if([c](const WindowClass &k) { return &k == c; });
    return TRUE;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    // The system's arrow only; the pointer's look is the window system's.
    if (instance || name != IDC_ARROW) return nullptr;
    return &g_arrow;
}

HGDIOBJ WINAPI GetStockObject(int object)
{
    if (object >= WHITE_BRUSH && object <= NULL_BRUSH) return &g_stock[object];
    if (object == SYSTEM_FONT) return &g_fonts[0];
    if (object == DEFAULT_GUI_FONT) return &g_fonts[1];
    return nullptr;
}

DWORD WINAPI GetSysColor(int index)
{
    switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    default: return RGB(192, 192, 192);
    }
}

// An HBRUSH holds either a small number or a pointer into g_stock. COLOR_BTNFACE + 1, for example,
// is 16, which becomes index 15 and yields RGB(240, 240, 240). A null handle, NULL_BRUSH or a font
// returns false and leaves color untouched.
bool nz_brush_color(HBRUSH brush, COLORREF &color)
{
    const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(brush);
    if (v >= 1 && v <= 31) {   // a system colour index plus one
        color = GetSysColor(static_cast<int>(v - 1));
        return true;
    }
    for (const nz_gdiobj &o : g_stock)
        if (&o == brush && o.kind == ObjectKind::brush) {
            color = o.color;
            return true;
        }
    return false;
}
