// Worker threads for one call, shared by the areas that split their work: the
// calling thread takes part, helpers that cannot start are done without, and
// the work is the same whatever the number of threads.
#pragma once

#include <cstddef>
#include <thread>

namespace nz {

constexpr unsigned kMaxThreads = 8;

// Runs `work(t)` on `threads` threads, this one included (t = 0). The work
// units must be taken from a shared counter, so fewer threads (when one cannot
// start) only take longer.
template <typename Work>
void run_shared(unsigned threads, const Work &work)
{
    std::thread helpers[kMaxThreads];
    unsigned started = 0;
    for (unsigned t = 1; t < threads && t < kMaxThreads; ++t) {
        try {
            helpers[t] = std::thread([&work, t] { work(t); });
            ++started;
        } catch (...) {
            break;
        }
    }
    work(0);
    for (unsigned t = 1; t <= started; ++t) helpers[t].join();
}

// Waits on another thread until `ready()`: spinning a while, as the wait is
// most often short, then giving the processor up.
template <typename Ready>
void wait_until(const Ready &ready)
{
    for (int spins = 0; !ready(); ++spins) {
        if (spins < 256) {
#if defined(__i386__) || defined(__x86_64__)
            __asm__ __volatile__("pause");
#endif
        } else {
            std::this_thread::yield();
        }
    }
}

// Threads for a job that would keep `wanted` of them busy: no more than the
// processors, `cap` when it is not 0, and kMaxThreads; at least one.
unsigned thread_count(std::size_t wanted, unsigned cap);

} // namespace nz
