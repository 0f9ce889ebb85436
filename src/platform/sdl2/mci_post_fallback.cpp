// Stands in for the window layer's PostMessageA until that layer is linked in:
// with no message queues, a completion has nowhere to go.
#include "platform/win32_types.h"

__attribute__((weak)) BOOL PostMessageA(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}
