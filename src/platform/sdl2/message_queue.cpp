// The per-thread message queue, sending and dispatching, keyboard hooks,
// translation of keys into characters, and the default window procedure.
#include "platform/sdl2/sdl_layer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace {

std::atomic<DWORD> g_next_thread_id{1};
// Shared ownership lets a window or a posting thread keep the queue alive while using it. Each
// thread gets its own on first use, see nz_thread_queue_shared.
thread_local std::shared_ptr<ThreadQueue> t_queue;

int g_keys[256];   // 1 while down, as last seen in the input

DWORD now_ms()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the time wraps to 0 after about 49.7 days.
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// As a window filter, -1 selects messages that belong to the thread and to no window.
HWND const kThreadOnly = reinterpret_cast<HWND>(-1);

// A range of 0 to 0 lets all messages through. A window filter also accepts messages for its
// descendants, provided the target still lives.
bool matches(const MSG &m, HWND filter, UINT first, UINT last)
{
    if ((first || last) && (m.message < first || m.message > last)) return false;
    if (!filter) return true;
    if (filter == kThreadOnly) return m.hwnd == nullptr;
    return nz_live_window(m.hwnd) && nz_is_descendant(m.hwnd, filter);
}

bool is_key_message(UINT msg) { return msg >= WM_KEYDOWN && msg <= WM_SYSKEYUP; }

// Whether the thread's keyboard hooks swallow the key message.
bool hooks_discard(ThreadQueue &q, int code, const MSG &m)
{
    // The newest hook stands first and is the only one called here. Older ones run when it passes
    // the key on through CallNextHookEx.
    if (q.hooks.empty()) return false;
    return q.hooks.front()->proc(code, m.wParam, m.lParam) != 0;
}

// Searches depth first, so a parent is painted before its children. A hidden window hides its
// whole subtree from the search.
HWND find_paint(HWND w, HWND filter)
{
    if (!w->visible) return nullptr;
    if (w->needs_paint && (!filter || nz_is_descendant(w, filter))) return w;
    for (HWND c : w->children)
        if (HWND p = find_paint(c, filter)) return p;
    return nullptr;
}

MSG make_msg(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    return MSG{hwnd, message, wparam, lparam, now_ms(), {0, 0}};
}

// The character a key gives on a US keyboard, or -1.
int key_char(int vk, bool shift, bool caps, bool ctrl)
{
    static const char kShiftedDigits[] = ")!@#$%^&*(";
    static const struct { int vk; char plain, shifted; } kOem[] = {
        {VK_OEM_1, ';', ':'}, {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'},
        {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
        {VK_OEM_3, '`', '~'}, {VK_OEM_4, '[', '{'}, {VK_OEM_5, '\\', '|'},
        {VK_OEM_6, ']', '}'}, {VK_OEM_7, '\'', '"'},
    };
    if (vk >= 'A' && vk <= 'Z') {
        // Ctrl with a letter gives its control code: Ctrl+C is 'C' - 'A' + 1 = 3. Ctrl with
        // another key gives no character.
        if (ctrl) return vk - 'A' + 1;
        // Shift and Caps Lock cancel each other out for letters: either alone gives a capital,
        // both together a small one.
        return shift != caps ? vk : vk + ('a' - 'A');
    }
    if (ctrl) return -1;
    // The table is indexed by the digit and starts with that of 0, so Shift+0 gives ')' and
    // Shift+2 gives '@'.
    if (vk >= '0' && vk <= '9') return shift ? kShiftedDigits[vk - '0'] : vk;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return '0' + vk - VK_NUMPAD0;
    switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return '\b';
    case VK_TAB: return '\t';
    case VK_ESCAPE: return 0x1B;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    default: break;
    }
    for (const auto &k : kOem)
        if (k.vk == vk) return shift ? k.shifted : k.plain;
    return -1;
}

} // namespace

// ---- queues -----------------------------------------------------------------

std::shared_ptr<ThreadQueue> nz_thread_queue_shared()
{
    if (!t_queue) {
        t_queue = std::make_shared<ThreadQueue>();
        t_queue->thread_id = g_next_thread_id++;
    }
    return t_queue;
}

ThreadQueue &nz_thread_queue() { return *nz_thread_queue_shared(); }

// The input list is used by its own thread alone and needs no lock. Input for a window of another
// thread goes to that thread's posted list, which is locked, and wakes it.
void nz_queue_input(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    std::shared_ptr<ThreadQueue> q = nz_window_queue(hwnd);
    if (!q) return;
    if (q.get() == &nz_thread_queue()) {
        q->input.push_back(make_msg(hwnd, msg, wparam, lparam));
        return;
    }
    std::lock_guard<std::mutex> hold(q->lock);
    q->posted.push_back(make_msg(hwnd, msg, wparam, lparam));
    q->arrived.notify_one();
}

// Removes what is queued for a window from both lists of the calling thread, so it has to run on
// the window's own thread.
void nz_purge_messages(HWND hwnd)
{
    ThreadQueue &q = nz_thread_queue();
    auto aimed = [hwnd](const MSG &m) { return m.hwnd == hwnd; };
    q.input.erase(std::remove_if(q.input.begin(), q.input.end(), aimed), q.input.end());
    std::lock_guard<std::mutex> hold(q.lock);
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), aimed), q.posted.end());
}

void nz_set_key_state(int vk, bool down) { g_keys[vk & 0xFF] = down; }
bool nz_key_down(int vk) { return g_keys[vk & 0xFF] != 0; }

short WINAPI GetKeyState(int vk)
{
    // The high bit marks a key that is down and makes the short negative. The low bit, set just
    // for Caps Lock, tells that it is switched on.
    short state = nz_key_down(vk) ? static_cast<short>(0x8000) : 0;
    if (vk == VK_CAPITAL && nz_video_ready() && (SDL_GetModState() & KMOD_CAPS)) state |= 1;
    return state;
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // Without a window the message goes to the caller's own queue. A window without a queue makes
    // the post fail.
    std::shared_ptr<ThreadQueue> q = hwnd ? nz_window_queue(hwnd) : nz_thread_queue_shared();
    if (!q) return FALSE;
    std::lock_guard<std::mutex> hold(q->lock);
    q->posted.push_back(make_msg(hwnd, msg, wparam, lparam));
    q->arrived.notify_one();
    return TRUE;
}

void WINAPI PostQuitMessage(int code)
{
    ThreadQueue &q = nz_thread_queue();
    std::lock_guard<std::mutex> hold(q.lock);
    // Quitting is a flag and not a queued message, so PeekMessageA can hold it back until matching
    // posted messages and input are used up.
    q.quit = true;
    q.quit_code = code;
    q.arrived.notify_one();
}

// Calls the window procedure directly and bypasses the queue. A dead window or one of another
// thread yields 0, which looks the same as a handler's 0.
LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    nz_window *w = nz_live_window(hwnd);
    // Sending across threads is not provided: the window's thread is the only caller.
    if (!w || w->queue.get() != &nz_thread_queue()) return 0;
    return w->proc(hwnd, msg, wparam, lparam);
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    return proc ? proc(hwnd, msg, wparam, lparam) : 0;
}

LRESULT WINAPI DispatchMessageA(const MSG *msg)
{
    if (!msg || !msg->hwnd) return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Looks in a fixed order: posted messages, input, the quit flag, then windows that need painting.
// The filters apply to each stage, and keyboard hooks see input keys but not posted ones.
BOOL WINAPI PeekMessageA(LPMSG out, HWND hwnd, UINT first, UINT last, UINT remove)
{
    if (!out) return FALSE;
    ThreadQueue &q = nz_thread_queue();
    // Done before the lock is taken, since the mutex isn't recursive and PostMessageA locks it
    // too.
    nz_pump_sdl_events();
    const bool take = (remove & PM_REMOVE) != 0;
    {
        std::lock_guard<std::mutex> hold(q.lock);
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (!matches(*it, hwnd, first, last)) continue;
            *out = *it;
            if (take) q.posted.erase(it);
            return TRUE;
        }
    }
    for (size_t i = 0; i < q.input.size();) {
        // A copy, because the hook called below may itself read messages and change the list under
        // a reference.
        const MSG m = q.input[i];
        if (!matches(m, hwnd, first, last)) {
            ++i;
            continue;
        }
        // The hook learns from the code whether the key is being removed or merely looked at. A
        // key it swallows leaves the queue in both cases.
        const bool discard = is_key_message(m.message) && hooks_discard(q, take ? HC_ACTION : HC_NOREMOVE, m);
        if (take || discard) {
            if (i < q.input.size()) q.input.erase(q.input.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // The index isn't advanced, as the erase has moved the next message into this place.
        if (discard) continue;
        *out = m;
        return TRUE;
    }
    // Quit is reported when no window is given or for thread messages. Removing it clears the
    // flag, so one PostQuitMessage ends one loop.
    if (!hwnd || hwnd == kThreadOnly) {
        std::lock_guard<std::mutex> hold(q.lock);
        if (q.quit && (!(first || last) || (WM_QUIT >= first && WM_QUIT <= last))) {
            *out = make_msg(nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0);
            if (take) q.quit = false;
            return TRUE;
        }
    }
    if (hwnd != kThreadOnly && (!(first || last) || (WM_PAINT >= first && WM_PAINT <= last))) {
        for (HWND w : nz_windows_of_thread()) {
            // Children are reached through find_paint from their top-level window, so they are
            // skipped here.
            if (w->is_child()) continue;
            if (HWND p = find_paint(w, hwnd)) {
                *out = make_msg(p, WM_PAINT, 0, 0);   // stays until the window is validated
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last)
{
    // An invalid call returns -1, which is true as a condition, so a loop should test for a result
    // greater than 0.
    if (!msg || (hwnd && hwnd != kThreadOnly && !nz_live_window(hwnd))) return -1;
    ThreadQueue &q = nz_thread_queue();
    for (;;) {
        if (PeekMessageA(msg, hwnd, first, last, PM_REMOVE)) return msg->message != WM_QUIT;
        if (nz_on_video_thread()) {
            // A null event leaves the SDL event in its queue for the pump in PeekMessageA. The 10
            // ms limit bounds the delay for messages posted by other threads, which don't wake
            // this wait.
            SDL_WaitEventTimeout(nullptr, 10);
        } else {
            std::unique_lock<std::mutex> hold(q.lock);
            // The condition is checked under the lock, so a message posted since the last look
            // isn't missed. The time limit lets the loop look again for work that sends no signal,
            // such as a paint.
            q.arrived.wait_for(hold, std::chrono::milliseconds(10), [&q] { return !q.posted.empty() || q.quit; });
        }
    }
}

BOOL WINAPI TranslateMessage(const MSG *msg)
{
    if (!msg || !is_key_message(msg->message)) return FALSE;
    // Releasing a key gives no character, but the message still counts as translated.
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return TRUE;
    const bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
    // Ctrl held together with Alt isn't treated as Ctrl, so that combination gives the plain or
    // shifted character.
    const int c = key_char(static_cast<int>(msg->wParam & 0xFF), nz_key_down(VK_SHIFT), caps,
                           nz_key_down(VK_CONTROL) && !nz_key_down(VK_MENU));
    if (c < 0) return TRUE;
    const UINT char_msg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    ThreadQueue &q = nz_thread_queue();
    std::lock_guard<std::mutex> hold(q.lock);
    // Placed at the front, the character is read before messages already posted and before the
    // next key, which keeps typed text in order.
    q.posted.push_front(make_msg(msg->hwnd, char_msg, static_cast<WPARAM>(c), msg->lParam));   // read next
    return TRUE;
}

// ---- keyboard hooks ---------------------------------------------------------

HHOOK WINAPI SetWindowsHookExA(int type, HOOKPROC proc, HINSTANCE, DWORD thread_id)
{
    ThreadQueue &q = nz_thread_queue();
    // Thread keyboard hooks of the calling thread only.
    if (type != WH_KEYBOARD || !proc || thread_id != q.thread_id) return nullptr;
    nz_hook *hook = new nz_hook{proc, &q};
    // The newest hook goes to the front, where hooks_discard looks for it.
    q.hooks.insert(q.hooks.begin(), hook);
    return hook;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hook)
{
    ThreadQueue &q = nz_thread_queue();
    auto it = std::find(q.hooks.begin(), q.hooks.end(), hook);
    if (it == q.hooks.end()) return FALSE;
    q.hooks.erase(it);
    delete hook;
    return TRUE;
}

LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam)
{
    ThreadQueue &q = nz_thread_queue();
    auto it = std::find(q.hooks.begin(), q.hooks.end(), hook);
    // Passes the call to the next older hook. An unknown hook or the oldest one ends the chain
    // with 0, which lets the key through.
    if (it == q.hooks.end() || ++it == q.hooks.end()) return 0;
    return (*it)->proc(code, wparam, lparam);
}

// ---- default processing -----------------------------------------------------

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    nz_window *w = nz_live_window(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE: {
        const CREATESTRUCTA *cs = reinterpret_cast<const CREATESTRUCTA *>(lparam);
        if (cs && cs->lpszName) w->text = cs->lpszName;
        return TRUE;
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Begin and end without drawing still clear the paint flag; otherwise PeekMessageA would
        // report WM_PAINT for this window again and again.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        COLORREF color;
        // Without a usable class brush the result is 0, and BeginPaint then sets fErase for the
        // caller.
        if (!nz_brush_color(w->cls->background, color)) return 0;
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(reinterpret_cast<HDC>(wparam), &r, w->cls->background);
        return 1;
    }
    case WM_SETTEXT:
        w->text = lparam ? reinterpret_cast<const char *>(lparam) : "";
        if (w->sdl) SDL_SetWindowTitle(w->sdl, w->text.c_str());
        return TRUE;
    case WM_GETTEXT: {
        if (wparam == 0 || !lparam) return 0;
        // The size in wparam includes the terminator: with 4 and the text "hello", "hel" is copied
        // and 3 returned.
        const size_t n = std::min(static_cast<size_t>(wparam) - 1, w->text.size());
        std::memcpy(reinterpret_cast<char *>(lparam), w->text.data(), n);
        reinterpret_cast<char *>(lparam)[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
    case WM_SYSKEYDOWN:
        // Bit 29 of lparam says that Alt was down. Alt+F4 becomes SC_CLOSE for the top-level
        // window, then WM_CLOSE and finally DestroyWindow, so a window procedure can step in at
        // each stage.
        if (wparam == VK_F4 && (lparam & (1 << 29))) SendMessageA(nz_top_level(w), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved by Win32 and are masked off before
        // the comparison.
        if ((wparam & 0xFFF0) == SC_CLOSE) SendMessageA(nz_top_level(w), WM_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}
