#include "core/AllocatorTuning.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>   // defines __GLIBC__ where the C library is glibc

#include "core/ImageMemory.h"

#if defined(__GLIBC__)
 #include <malloc.h>
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace
{
#if defined(__GLIBC__)
std::atomic<bool> tuned { false };
constexpr size_t heapKept = 512 * 1024 * 1024;
constexpr std::uintptr_t hugePage = 2 * 1024 * 1024;

// The span of the heap ever marked for 2 MB pages.
std::atomic<std::uintptr_t> markedStart { UINTPTR_MAX }, markedEnd { 0 };

/** A job touches a few hundred megabytes of pictures page by page. In the kernel's 2 MB pages
    that is hundreds of faults instead of tens of thousands: the heap is grown once, that
    stretch marked for them, and handed back to malloc, which keeps it below the trim
    threshold. Only address space until the pictures use it. */
void reserveHugePages() noexcept
{
    constexpr size_t reserve = heapKept - 64 * 1024 * 1024;

    if (auto* block = static_cast<char*> (std::malloc (reserve)))
    {
        const auto first = reinterpret_cast<std::uintptr_t> (block);
        const auto start = (first + hugePage - 1) & ~(hugePage - 1);
        const auto end = (first + reserve) & ~(hugePage - 1);
        madvise (reinterpret_cast<void*> (start), end - start, MADV_HUGEPAGE);
        std::free (block);

        auto known = markedStart.load();
        while (start < known && ! markedStart.compare_exchange_weak (known, start)) {}
        known = markedEnd.load();
        while (end > known && ! markedEnd.compare_exchange_weak (known, end)) {}
    }
}

/** The kernel gathers a 2 MB stretch that still holds one page of 4 KB back into a whole large
    page (filling the rest), so a trimmed heap marked for them would grow again over the next
    minutes around the few small blocks a job leaves behind. */
void unmarkHugePages() noexcept
{
    const auto start = markedStart.load();
    const auto top = (reinterpret_cast<std::uintptr_t> (sbrk (0)) + hugePage - 1) & ~(hugePage - 1);
    const auto end = std::min (markedEnd.load(), top);

    if (start < end)
        madvise (reinterpret_cast<void*> (start), end - start, MADV_NOHUGEPAGE);
}
#endif
} // namespace

void AllocatorTuning::forLargeImages() noexcept
{
#if defined(__GLIBC__)
    // Above glibc's mapping threshold every picture and canvas would come fresh from the kernel,
    // each of its pages faulted in and zeroed again; kept in the heap they are reused. One
    // arena, since blocks this large are mapped afresh in the per-thread ones whatever the
    // threshold, and one heap holds less at its peak than several.
    mallopt (M_MMAP_MAX, 0);
    mallopt (M_TRIM_THRESHOLD, (int) heapKept);
    mallopt (M_ARENA_MAX, 1);
    reserveHugePages();
    tuned = true;
#elif defined(_WIN32)
    // Windows' heap gives every block this large back to the system when freed, and takes fresh
    // zeroed pages for the next: pictures keep their freed pixels for the next ones instead.
    ImageMemory::keepFreedPixels (true);
#endif
}

void AllocatorTuning::prepareForJob() noexcept
{
#if defined(__GLIBC__)
    if (tuned)
        reserveHugePages();
#endif
}

void AllocatorTuning::giveBackFreeMemory() noexcept
{
#if defined(__GLIBC__)
    if (! tuned)
        return;

    // Unmarked first: trimming splits the large pages, and nothing may join them again.
    unmarkHugePages();

    // Every arena, and the free pages inside the heap as well as its top.
    malloc_trim (0);
#elif defined(_WIN32)
    ImageMemory::releaseKeptPixels();
#endif
}
