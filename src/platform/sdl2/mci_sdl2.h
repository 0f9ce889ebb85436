// Our media control interface on SDL2_mixer: one device at a time, opened
// with a type and an alias, played, halted, queried and closed by command
// strings; "notify" completions go to the callback window as MM_MCINOTIFY.
#pragma once

#include "platform/mci.h"

// Receives each completion: wparam is the MCI_NOTIFY_ code, lparam the device
// id. Called on the caller's thread or on the audio thread, so it must be
// thread-safe. The default posts MM_MCINOTIFY with PostMessageA.
typedef void (*MciNotifySink)(HWND window, WPARAM code, LPARAM device_id);

// Replaces the sink (tests observe completions this way); null restores the
// default. Returns the previous one.
MciNotifySink mci_set_notify_sink(MciNotifySink sink);
