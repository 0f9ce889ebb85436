// Win32 types, constants and calls as our own non-Windows layers provide them
// (sdl2/ on Linux, none/ where there is no display). Numbers and record layouts
// are Win32's, so a host's message handler is portable; handles are pointers to
// the layer's own records. Only what the library uses is declared.
#pragma once

#include <cstdint>

#define WINAPI
#define CALLBACK

// An int, not a bool: results are tested against zero, and GetMessageA can also return -1.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef WORD ATOM;
typedef unsigned int UINT;
// Fixed at 32 bits, since unsigned long has 64 on 64-bit Linux and would change the record layouts
// below. LONG is fixed for the same reason.
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
// Message parameters and results are as wide as a pointer, so that an address can travel in them.
typedef std::uintptr_t WPARAM;
typedef std::uintptr_t UINT_PTR;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef std::intptr_t LONG_PTR;
typedef DWORD COLORREF;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef const char *LPCSTR;
typedef char *LPSTR;

// Declared but not defined here. Separate types let the compiler reject an HDC passed as an HWND,
// which plain void pointers would not.
struct nz_window;
struct nz_dc;
struct nz_gdiobj;
struct nz_module;
struct nz_cursor;
struct nz_menu;
struct nz_hook;
typedef nz_window *HWND;
typedef nz_dc *HDC;
typedef nz_gdiobj *HGDIOBJ;
typedef nz_gdiobj *HBRUSH;
typedef nz_gdiobj *HFONT;
typedef nz_module *HINSTANCE;
typedef nz_module *HMODULE;
typedef nz_cursor *HCURSOR;
typedef nz_cursor *HICON;
typedef nz_menu *HMENU;
typedef nz_hook *HHOOK;

#ifndef TRUE
#  define TRUE 1
#  define FALSE 0
#endif

// Carries a 16-bit number in a pointer, so the result must not be read as a string.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
// The result is unsigned. A coordinate that may be negative needs a cast to short: 0xFFFF is 65535
// here but -1 as a short.
#define LOWORD(l) (static_cast<WORD>(static_cast<std::uintptr_t>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<std::uintptr_t>(l) >> 16) & 0xFFFF))
// Goes through DWORD so that the upper half of a 64-bit LPARAM stays zero. MAKELPARAM(10, 20)
// gives 0x0014000A.
#define MAKELPARAM(lo, hi) (static_cast<LPARAM>(static_cast<DWORD>((static_cast<WORD>(lo)) | (static_cast<DWORD>(static_cast<WORD>(hi)) << 16))))
// Red sits in the lowest byte: RGB(255, 128, 0) is 0x000080FF.
#define RGB(r, g, b) (static_cast<COLORREF>((BYTE)(r) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>(c))
#define GetGValue(c) (static_cast<BYTE>((c) >> 8))
#define GetBValue(c) (static_cast<BYTE>((c) >> 16))
// RGB leaves the top byte zero, so no colour it builds can equal this value.
#define CLR_INVALID 0xFFFFFFFF

// ---- records ----------------------------------------------------------------

struct POINT { LONG x, y; };
// Right and bottom lie just outside the area, so the width is right - left with no 1 added.
struct RECT { LONG left, top, right, bottom; };
typedef RECT *LPRECT;

typedef LRESULT (CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT (CALLBACK *HOOKPROC)(int code, WPARAM, LPARAM);

// Callers zero the record, set cbSize to its size and then fill in what they need, as open does on
// Windows.
struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // Height comes before width and y before x, the reverse of CreateWindowExA's arguments, so
    // filling this by position is easy to get wrong.
    int cy, cx, y, x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG *LPMSG;

// BeginPaint fills this in, and the same record goes back to EndPaint.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

#pragma pack(push, 2)
// The fields fall on their natural offsets anyway; packing only lowers the alignment the record
// demands.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // Positive means the bottom row comes first in memory, negative means the top row does.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    // Zero stands for the full table of the depth, 256 colours at 8 bits.
    DWORD biClrUsed;
    DWORD biClrImportant;
};
#pragma pack(pop)
// Blue comes first, the opposite of COLORREF, so the two cannot be copied into each other.
struct RGBQUAD { BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved; };
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // Only the start of the table: the real storage behind the header is longer. With BI_BITFIELDS
    // the channel masks stand here instead.
    RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the DIB header is 40 bytes");

// ---- constants --------------------------------------------------------------

// Messages.
#define WM_NULL           0x0000
// Sent from inside CreateWindowExA, before the caller has the handle.
#define WM_CREATE         0x0001
#define WM_DESTROY        0x0002
#define WM_MOVE           0x0003
#define WM_SIZE           0x0005
#define WM_ACTIVATE       0x0006
#define WM_SETFOCUS       0x0007
#define WM_KILLFOCUS      0x0008
#define WM_ENABLE         0x000A
#define WM_SETTEXT        0x000C
#define WM_GETTEXT        0x000D
#define WM_GETTEXTLENGTH  0x000E
#define WM_PAINT          0x000F
// A request only: the window is destroyed if the message reaches DefWindowProcA, and a procedure
// that handles it can keep the window open.
#define WM_CLOSE          0x0010
// Belongs to no window: it ends the loop by making GetMessageA return 0 and is not dispatched.
#define WM_QUIT           0x0012
#define WM_ERASEBKGND     0x0014
#define WM_SHOWWINDOW     0x0018
#define WM_SETFONT        0x0030
#define WM_GETFONT        0x0031
#define WM_NCCREATE       0x0081
#define WM_NCDESTROY      0x0082
// wParam is the virtual key. In lParam, bit 30 is set on auto-repeat and bit 31 on release.
#define WM_KEYDOWN        0x0100
#define WM_KEYUP          0x0101
// Produced by TranslateMessage from a key press, so a loop without that call gets no typed text.
#define WM_CHAR           0x0102
#define WM_SYSKEYDOWN     0x0104
#define WM_SYSKEYUP       0x0105
#define WM_SYSCHAR        0x0106
#define WM_COMMAND        0x0111
#define WM_SYSCOMMAND     0x0112
#define WM_MOUSEMOVE      0x0200
#define WM_LBUTTONDOWN    0x0201
#define WM_LBUTTONUP      0x0202
// Arrives in place of the second button-down, and only for classes registered with CS_DBLCLKS.
#define WM_LBUTTONDBLCLK  0x0203
#define WM_RBUTTONDOWN    0x0204
#define WM_RBUTTONUP      0x0205
#define WM_RBUTTONDBLCLK  0x0206
#define WM_MBUTTONDOWN    0x0207
#define WM_MBUTTONUP      0x0208
#define WM_MBUTTONDBLCLK  0x0209
// Unlike the other mouse messages, its lParam holds screen coordinates. The signed wheel step is
// in the high word of wParam.
#define WM_MOUSEWHEEL     0x020A
#define WM_USER           0x0400
// Answers a command sent with "notify"; wParam is one of the MCI_NOTIFY values below.
#define MM_MCINOTIFY      0x03B9

#define MCI_NOTIFY_SUCCESSFUL 0x0001
#define MCI_NOTIFY_SUPERSEDED 0x0002
#define MCI_NOTIFY_ABORTED    0x0004
#define MCI_NOTIFY_FAILURE    0x0008

// The low four bits of WM_SYSCOMMAND's wParam are used by the system, so mask with 0xFFF0 before
// comparing.
#define SC_CLOSE    0xF060
#define SIZE_RESTORED 0
#define MK_LBUTTON  0x0001
#define MK_RBUTTON  0x0002
#define MK_SHIFT    0x0004
#define MK_CONTROL  0x0008
#define MK_MBUTTON  0x0010
#define BN_CLICKED  0

// Class styles.
#define CS_VREDRAW  0x0001
#define CS_HREDRAW  0x0002
#define CS_DBLCLKS  0x0008
#define CS_OWNDC    0x0020
#define CS_CLASSDC  0x0040

// Window styles.
#define WS_OVERLAPPED   0x00000000L
#define WS_POPUP        0x80000000L
#define WS_CHILD        0x40000000L
#define WS_MINIMIZE     0x20000000L
#define WS_VISIBLE      0x10000000L
#define WS_DISABLED     0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE     0x01000000L
// Two bits, WS_BORDER and WS_DLGFRAME together; test with (style & WS_CAPTION) == WS_CAPTION, or a
// bare border also matches.
#define WS_CAPTION      0x00C00000L
#define WS_BORDER       0x00800000L
#define WS_DLGFRAME     0x00400000L
#define WS_VSCROLL      0x00200000L
#define WS_HSCROLL      0x00100000L
#define WS_SYSMENU      0x00080000L
#define WS_THICKFRAME   0x00040000L
// Shares its bit with WS_MAXIMIZEBOX: on a control it means a tab stop, on a top-level window the
// maximise box.
#define WS_TABSTOP      0x00010000L
#define WS_MINIMIZEBOX  0x00020000L
#define WS_MAXIMIZEBOX  0x00010000L
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_EX_CLIENTEDGE 0x00000200L
#define SS_LEFTNOWORDWRAP 0x0000000BL
#define ES_AUTOHSCROLL  0x0080L
#define BS_PUSHBUTTON   0x0000L
#define CW_USEDEFAULT   (static_cast<int>(0x80000000u))

// Window long indexes.
#define GWL_STYLE     (-16)
#define GWL_EXSTYLE   (-20)
#define GWLP_WNDPROC  (-4)
#define GWLP_ID       (-12)
#define GWLP_USERDATA (-21)

// ShowWindow commands.
#define SW_HIDE           0
#define SW_SHOWNORMAL     1
#define SW_SHOWMINIMIZED  2
#define SW_SHOWMAXIMIZED  3
// Same value as SW_SHOWMAXIMIZED, so a switch cannot have a case for both.
#define SW_MAXIMIZE       3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW           5
#define SW_MINIMIZE       6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA         8
#define SW_RESTORE        9

// PeekMessage flags.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE   0x0001

// System metrics.
#define SM_CXSCREEN     0
#define SM_CYSCREEN     1
#define SM_CYCAPTION    4
#define SM_CXBORDER     5
#define SM_CYBORDER     6
#define SM_CXFIXEDFRAME 7
#define SM_CYFIXEDFRAME 8
// The client area of a maximised window, so smaller than the SM_CYSCREEN height.
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXSIZEFRAME  32
#define SM_CYSIZEFRAME  33

// Cursors, stock objects, system colours.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define WHITE_BRUSH  0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH   2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH  4
#define NULL_BRUSH   5
#define SYSTEM_FONT  13
#define DEFAULT_GUI_FONT 17
#define COLOR_WINDOW     5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE    15
#define COLOR_BTNTEXT    18

// Device capabilities and DIBs.
#define HORZRES    8
#define VERTRES    10
#define BITSPIXEL  12
#define PLANES     14
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define BI_RGB       0
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
#define SRCCOPY 0x00CC0020

// Hooks.
#define WH_KEYBOARD 2
#define HC_ACTION   0
// The message was only peeked at and stays queued, so a hook that acts on it here may act twice.
#define HC_NOREMOVE 3

// Virtual keys (letters and digits are their ASCII capitals).
#define VK_LBUTTON  0x01
#define VK_RBUTTON  0x02
#define VK_MBUTTON  0x04
#define VK_BACK     0x08
#define VK_TAB      0x09
#define VK_RETURN   0x0D
#define VK_SHIFT    0x10
#define VK_CONTROL  0x11
#define VK_MENU     0x12
#define VK_PAUSE    0x13
#define VK_CAPITAL  0x14
#define VK_ESCAPE   0x1B
#define VK_SPACE    0x20
#define VK_PRIOR    0x21
#define VK_NEXT     0x22
#define VK_END      0x23
#define VK_HOME     0x24
#define VK_LEFT     0x25
#define VK_UP       0x26
#define VK_RIGHT    0x27
#define VK_DOWN     0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT   0x2D
#define VK_DELETE   0x2E
#define VK_LWIN     0x5B
#define VK_RWIN     0x5C
#define VK_APPS     0x5D
// The digits follow in order: keypad 5 is 0x60 + 5 = 0x65.
#define VK_NUMPAD0  0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD      0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL  0x6E
#define VK_DIVIDE   0x6F
// Function keys are consecutive: Fn is 0x70 + n - 1, so F24 is 0x87.
#define VK_F1       0x70
#define VK_F4       0x73
#define VK_F10      0x79
#define VK_F24      0x87
#define VK_NUMLOCK  0x90
#define VK_SCROLL   0x91
// The character on this key depends on the keyboard layout; take text from WM_CHAR instead.
#define VK_OEM_1      0xBA
#define VK_OEM_PLUS   0xBB
#define VK_OEM_COMMA  0xBC
#define VK_OEM_MINUS  0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2      0xBF
#define VK_OEM_3      0xC0
#define VK_OEM_4      0xDB
#define VK_OEM_5      0xDC
#define VK_OEM_6      0xDD
#define VK_OEM_7      0xDE

// ---- calls ------------------------------------------------------------------

// Modules, classes, resources.
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA *wc);
BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE instance);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
HGDIOBJ WINAPI GetStockObject(int object);
DWORD WINAPI GetSysColor(int index);
DWORD WINAPI GetCurrentThreadId(void);

// Windows.
HWND WINAPI CreateWindowExA(DWORD exstyle, LPCSTR class_name, LPCSTR name, DWORD style,
        int x, int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL WINAPI DestroyWindow(HWND hwnd);
BOOL WINAPI IsWindow(HWND hwnd);
BOOL WINAPI IsWindowVisible(HWND hwnd);
BOOL WINAPI ShowWindow(HWND hwnd, int cmd);
BOOL WINAPI UpdateWindow(HWND hwnd);
BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
BOOL WINAPI ClientToScreen(HWND hwnd, POINT *point);
BOOL WINAPI ScreenToClient(HWND hwnd, POINT *point);
int WINAPI GetSystemMetrics(int index);
BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text);
// Returns the length without the closing zero; longer text is cut to fit size.
int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int size);
int WINAPI GetWindowTextLengthA(HWND hwnd);
HWND WINAPI GetParent(HWND hwnd);
HWND WINAPI GetDlgItem(HWND dialog, int id);
int WINAPI GetDlgCtrlID(HWND hwnd);
LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam);
UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND hwnd);
HWND WINAPI SetFocus(HWND hwnd);
HWND WINAPI GetFocus(void);
HWND WINAPI SetCapture(HWND hwnd);
BOOL WINAPI ReleaseCapture(void);
HWND WINAPI GetCapture(void);
LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index);
// Returns the previous value, which a replaced window procedure needs for CallWindowProcA.
LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
// Negative while the key is down; the lowest bit holds the toggle state of keys such as Caps Lock.
short WINAPI GetKeyState(int vk);

// Messages.
LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove);
BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last);
BOOL WINAPI TranslateMessage(const MSG *msg);
LRESULT WINAPI DispatchMessageA(const MSG *msg);
// Posts a message to a window's queue (a null window: the calling thread's); safe from any thread.
BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Returns only after the window procedure has handled the message, whereas PostMessageA queues it
// and returns at once.
LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
void WINAPI PostQuitMessage(int code);
HHOOK WINAPI SetWindowsHookExA(int type, HOOKPROC proc, HINSTANCE module, DWORD thread_id);
BOOL WINAPI UnhookWindowsHookEx(HHOOK hook);
LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam);

// Painting and device contexts.
HDC WINAPI GetDC(HWND hwnd);
int WINAPI ReleaseDC(HWND hwnd, HDC dc);
// Marks the area as painted. A WM_PAINT handler that skips it, and does not validate the area
// otherwise, is sent the message again and again.
HDC WINAPI BeginPaint(HWND hwnd, PAINTSTRUCT *paint);
BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT *paint);
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase);
int WINAPI FillRect(HDC dc, const RECT *rect, HBRUSH brush);
COLORREF WINAPI GetPixel(HDC dc, int x, int y);
int WINAPI GetDeviceCaps(HDC dc, int index);
// The source and target sizes may differ, and the picture is then scaled. A result of 0 means no
// rows were copied.
int WINAPI StretchDIBits(HDC dc, int xdst, int ydst, int wdst, int hdst, int xsrc, int ysrc,
        int wsrc, int hsrc, const void *bits, const BITMAPINFO *info, UINT usage, DWORD rop);
