#pragma once

/** Sets the C library's allocator up for a program that allocates and frees pictures of tens
    of megabytes over and over, from several threads. */
struct AllocatorTuning final
{
    AllocatorTuning() = delete;

    /** Call once, early in main or the application's start. Does nothing where the C library
        is not glibc. */
    static void forLargeImages() noexcept;
};
