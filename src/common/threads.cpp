#include "common/threads.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

namespace nz {

namespace {

// The processors this process may run on: a host pinned to two cores (taskset,
// a container's cpuset) gains nothing from more threads, and threads that wait
// on each other lose.
unsigned usable_processors()
{
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
#elif defined(CPU_COUNT)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

} // namespace

unsigned thread_count(std::size_t wanted, unsigned cap)
{
    unsigned n = usable_processors();
    if (cap != 0 && cap < n) n = cap;
    n = n < 1 ? 1 : n > kMaxThreads ? kMaxThreads : n;
    return wanted < 1 ? 1 : wanted < n ? static_cast<unsigned>(wanted) : n;
}

} // namespace nz
