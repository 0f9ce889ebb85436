/*
 * Both loops run on iWinMessage: when it returns 0, one sleeps a millisecond and retries until its
 * deadline, the other stops.
 */
#include "window_input.h"

#include "window/window.h"

#include <chrono>
#include <thread>

bool pump_until(const std::function<bool()> &done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!iWinMessage()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void pump_all()
{
    for (int i = 0; i < 10000 && iWinMessage(); ++i) {
    }
}
