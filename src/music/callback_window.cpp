// The one place the music routines learn the main window.
#include "music/music.h"

HWND music_callback_window()
{
    return nullptr;
}
