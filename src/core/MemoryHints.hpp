#pragma once
// Hints to the kernel about large buffers; where they are refused nothing changes.
#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

// A large buffer filled once from start to end: in 2 MiB pages that is a few hundred page
// faults instead of tens of thousands.
inline void adviseHugePages([[maybe_unused]] const void* data, [[maybe_unused]] size_t bytes) {
#ifdef __linux__
    constexpr uintptr_t HUGE_PAGE = uintptr_t(1) << 21;
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t end = begin + bytes;
    const uintptr_t from = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t to = end & ~(HUGE_PAGE - 1);
    if (to > from) {
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
#endif
}
