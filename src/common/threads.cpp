#include "common/threads.h"

namespace nz {

unsigned thread_count(std::size_t wanted, unsigned cap)
{
    unsigned n = std::thread::hardware_concurrency();
    if (cap != 0 && cap < n) n = cap;
    n = n < 1 ? 1 : n > kMaxThreads ? kMaxThreads : n;
    return wanted < 1 ? 1 : wanted < n ? static_cast<unsigned>(wanted) : n;
}

} // namespace nz
