// The text-input dialog: its buffers and rules, over the system's own prompt
// where there is one and the library's drawn dialog elsewhere.
#include "window/text_dialog.h"
#include "window/drawn_dialog.h"

#include "platform/platform.h"

#include <cstring>

namespace {

constexpr int kResultSize = 80;   // what the edit field's text is cut to

char g_text[1024];      // the prompt, then the typed text
char g_caption[256];

// Copies as much of `src` as fits, always terminated; null counts as empty.
void copy_cut(char *dst, std::size_t size, const char *src)
{
    std::size_t n = src ? std::strlen(src) : 0;
    if (n >= size) n = size - 1;
    if (n) std::memcpy(dst, src, n);
    dst[n] = '\0';
}

} // namespace

NZ_API char *NZ_CDECL iWinTextDialog(void *parent, const char *title, const char *prompt,
        const char *button)
{
    copy_cut(g_text, sizeof g_text, prompt);
    copy_cut(g_caption, sizeof g_caption, button);
    const nzp::Ops &p = nzp::ops();
    if (p.prompt) p.prompt(parent, title, g_text, kResultSize, g_caption);
    else drawn_dialog_run(parent, title, g_text, kResultSize, g_caption);
    return g_text;
}
