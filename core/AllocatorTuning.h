#pragma once

/** Sets the C library's allocator up for a program that allocates and frees pictures of tens
    of megabytes over and over, from several threads. */
struct AllocatorTuning final
{
    AllocatorTuning() = delete;

    /** Call once, early in main or the application's start. Does nothing where the C library
        is not glibc. */
    static void forLargeImages() noexcept;

    /** Readies the heap's large pages again for a job after the first, which a program that
        runs several (the window) calls as each starts. Only after forLargeImages(). */
    static void prepareForJob() noexcept;

    /** Returns the heap's free memory to the system, as after a job: the heap otherwise keeps
        what the job's pictures used for the next one. Only after forLargeImages(). */
    static void giveBackFreeMemory() noexcept;
};
