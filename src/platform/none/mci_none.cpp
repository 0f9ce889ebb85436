// No media devices: every command fails as on a system without a driver.
#include "platform/mci.h"

MCIERROR WINAPI mciSendStringA(LPCSTR, LPSTR ret, UINT retlen, HWND)
{
    if (ret && retlen > 0) ret[0] = '\0';
    return MCIERR_CANNOT_LOAD_DRIVER;
}
