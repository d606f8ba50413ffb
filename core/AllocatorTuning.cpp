#include "core/AllocatorTuning.h"

#include <cstdlib>   // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

void AllocatorTuning::forLargeImages() noexcept
{
#if defined(__GLIBC__)
    // Above glibc's mapping threshold every picture and canvas would come fresh from the kernel,
    // each of its pages faulted in and zeroed again; kept in the heap they are reused. 32 MB is
    // the most glibc allows. One arena, since blocks this large are mapped afresh in the
    // per-thread ones whatever the threshold, and one heap holds less at its peak than several.
    mallopt (M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt (M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt (M_ARENA_MAX, 1);
#endif
}
