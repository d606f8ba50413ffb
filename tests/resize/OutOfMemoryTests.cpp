/*
 * Makes operator new fail at one allocation after another and checks that a decode, a worker's run
 * and an atomic write each end in a reported, consistent state. The replaced operators count
 * allocations per thread; a MemoryRunsOut arms the count, and the end of its scope disarms it
 * before the checks allocate for themselves. Each test repeats its work with the failure one
 * allocation later, first failing once and then from that point on, and stops at the first run
 * that meets no failure. Under ThreadSanitizer none of this is built.
 */
#include <gtest/gtest.h>

// ThreadSanitizer brings its own operator new and delete, which cannot be replaced beside it.
#if defined(__SANITIZE_THREAD__)
 #define PIXOLUNE_REPLACEABLE_NEW 0
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  // This check needs an #if of its own: a preprocessor without __has_feature could not parse the
  // call on the same line as defined().
  #define PIXOLUNE_REPLACEABLE_NEW 0
 #endif
#endif
#ifndef PIXOLUNE_REPLACEABLE_NEW
 // Also reached when __has_feature exists but reports no ThreadSanitizer, since neither define
 // above has run then.
 #define PIXOLUNE_REPLACEABLE_NEW 1
#endif

#if PIXOLUNE_REPLACEABLE_NEW

#include "core/AtomicFileWriter.h"
#include "resize/ImgProcessorThread.h"
#include "tests/support/TestHelpers.h"

#include <cstdlib>
#include <new>

namespace
{
// The arming thread's allocations through operator new fail at a chosen one, or from it on, as
// when memory runs out part-way through whatever the code under test is doing.
thread_local long allocationsBeforeFailure = -1;
// When true, the count stays at 0 after the first failure, so the thread's later allocations fail
// as well.
thread_local bool failingOnward = false;
// Stays set after the shortage ends, so a test can tell a run that met the failure from one that
// finished before reaching it.
thread_local bool failureHappened = false;

// Counts down and throws at 0: armed with 2, the first two allocations pass and the third fails.
// At -1 neither the throw nor the countdown applies, and memory comes straight from malloc.
void* allocate (std::size_t size)
{
    if (allocationsBeforeFailure == 0)
    {
        failureHappened = true;

        // Back at -1, the code that handles the failure can allocate again, which is the
        // single-failure case.
        if (! failingOnward)
            allocationsBeforeFailure = -1;

        throw std::bad_alloc();
    }

    if (allocationsBeforeFailure > 0)
        --allocationsBeforeFailure;

    // malloc may return null for size 0, but operator new must return a usable pointer, so at
    // least one byte is asked for.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

struct MemoryRunsOut
{
    // Arms only the thread that constructs it, as the counters are thread_local. Work that the
    // tested code hands to another thread would not meet the shortage.
    MemoryRunsOut (long allocationsFirst, bool onward)
    {
        failureHappened = false;
        failingOnward = onward;
        allocationsBeforeFailure = allocationsFirst;
    }

    // Needed on every way out: a run that finished early leaves the count above 0, and an onward
    // failure leaves it at 0, and either would hit later allocations of the test itself.
    ~MemoryRunsOut() { allocationsBeforeFailure = -1; }
};

// Bounds the loops, so a test ends even if no run ever gets through without a failure.
constexpr long mostAllocations = 100000;
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

// Every form that pairs with the deletes above, so no block is freed by another allocator's delete.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // This form must report a shortage as null and not throw. failureHappened is set all the same,
    // so the run still counts as one that ran out.
    try
    {
        return allocate (size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

TEST (OutOfMemory, ADecodeShortOfMemoryAnywhereFailsItsFileAndIsNotLeftDecoding)
{
    ScopedTempDirectory tmp;
    const auto path = writeImageFile (tmp.dir.getChildFile ("a.png"), solidImage (64, 48, juce::Colours::teal)).getFullPathName();

    // Two formats drawing the same picture: the decode also lays out the pictures they share.
    const juce::Array<OutputFormat> formats { OutputFormat { "A", 16, 12, {} }, OutputFormat { "B", 16, 12, {} } };

    for (const auto onward : { false, true })
    {
        auto failures = 0;

        for (long n = 0; n < mostAllocations; ++n)
        {
            // A new cache for each n starts with nothing decoded, so the allocations come from the
            // beginning again. The path is listed twice to give a second file, index 1, that can
            // be asked for after the first has failed.
            SourceImageCache cache ({ path, path }, 1, 2);
            cache.setFormats (formats);
            juce::String error;
            juce::Image image;
            auto escaped = false, ranOut = false;

            {
                // The inner scope ends the shortage before the checks below, whose messages need
                // memory.
                const MemoryRunsOut shortage (n, onward);

                try
                {
                    image = cache.acquire (0, {}, &error);
                }
                catch (const std::bad_alloc&)
                {
                    escaped = true;
                }

                ranOut = failureHappened;
            }

            ASSERT_FALSE (escaped) << "allocation " << n << (onward ? " on" : "");

            // A picture may be valid even though an allocation failed, when the code could do
            // without it; then no error may be reported.
            if (image.isValid())
            {
                EXPECT_TRUE (error.isEmpty()) << n << ": " << error;
            }
            else
            {
                EXPECT_TRUE (error.startsWith ("not enough memory")) << n << ": " << error;
                ++failures;
            }

            // Settled: asked again, the file answers at once (a stop on the second look ends
            // any wait), and the next file is read as usual.
            auto looks = 0;
            juce::String again;
            // The stop function answers false on its first call and true on its second, so a file
            // left marked as decoding shows up as a differing result and not as a hang.
            EXPECT_EQ (cache.acquire (0, [&looks] { return ++looks > 1; }, &again).isValid(), image.isValid()) << n;
            EXPECT_EQ (again, error) << n;
            EXPECT_TRUE (cache.acquire (1).isValid()) << n;

            // Here n has passed the number of allocations acquire makes, so larger values would
            // only repeat this run.
            if (! ranOut)
                break;
        }

        // Shows that the shortage did reach the decode; without it the loop could pass with no
        // failure ever met.
        EXPECT_GT (failures, 0) << (onward ? "onward" : "once");
    }
}

TEST (OutOfMemory, AWorkerShortOfMemoryAnywhereNamesEveryFileItDidNotWrite)
{
    ScopedTempDirectory tmp;
    juce::StringArray files;
    for (const auto* name : { "a.png", "b.jpg" })
        files.add (writeImageFile (tmp.dir.getChildFile (name), solidImage (90, 60, juce::Colours::orange)).getFullPathName());

    for (const auto onward : { false, true })
    {
        for (long n = 0; n < mostAllocations; ++n)
        {
            const auto folder = tmp.dir.getChildFile ("out");
            // The folder is emptied each round, or a file from an earlier round could satisfy the
            // existence check for an output this round never wrote.
            folder.deleteRecursively();
            folder.createDirectory();

            // Run here, not on a thread of its own, so that the shortage meets all it does.
            ImgProcessorThread worker ("w", files, folder, 20, 20, std::make_shared<SourceImageCache> (files, 1));
            auto escaped = false, ranOut = false;

            {
                const MemoryRunsOut shortage (n, onward);

                try
                {
                    worker.run();
                }
                catch (const std::bad_alloc&)
                {
                    escaped = true;
                }

                ranOut = failureHappened;
            }

            ASSERT_FALSE (escaped) << "allocation " << n << (onward ? " on" : "");

            const auto written = worker.getWrittenOutputs();
            const auto failed = worker.getFailures();
            // Both inputs must be accounted for: one written and one failed is fine, while one
            // written and none failed would mean a file was lost without a word.
            EXPECT_EQ (written.size() + failed.size(), files.size()) << n;

            for (const auto& output : written)
                EXPECT_TRUE (juce::File (output).existsAsFile()) << n << ": " << output;
            for (const auto& failure : failed)
                EXPECT_TRUE (failure.reason.startsWith ("not enough memory")) << n << ": " << failure.reason;

            if (! ranOut)
            {
                // With no allocation failed there is no excuse for a missing output, so both files
                // must have been written.
                EXPECT_EQ (written.size(), files.size());
                break;
            }
        }
    }
}

TEST (OutOfMemory, AWriteShortOfMemoryAnywhereLeavesNoTemporaryFileAndTheOldOutput)
{
    ScopedTempDirectory tmp;
    const auto target = tmp.dir.getChildFile ("out.jpg");
    // The two differ in length and content, 10 bytes of text against 4096 zero bytes, so a mixed
    // or cut file equals neither.
    const juce::MemoryBlock old ("old output", 10), fresh (4096, true);

    for (const auto onward : { false, true })
    {
        for (long n = 0; n < mostAllocations; ++n)
        {
            // Put back each round, because an earlier round may have replaced it with the new
            // content.
            ASSERT_TRUE (target.replaceWithData (old.getData(), old.getSize()));
            auto ranOut = false;
            auto written = false;

            {
                MemoryRunsOut shortage (n, onward);

                try
                {
                    // An escaping bad_alloc is accepted here, unlike in the tests above. The flag
                    // then stays false, so the old content is expected in the target.
                    written = AtomicFileWriter::write (target, fresh.getData(), fresh.getSize()).wasOk();
                }
                catch (const std::bad_alloc&)
                {
                }

                ranOut = failureHappened;
            }

            juce::MemoryBlock now;
            ASSERT_TRUE (target.loadFileAsData (now));
            EXPECT_EQ (now, written ? fresh : old) << "allocation " << n;

            // The target lies in this folder too, but passes as its name is not a temporary one.
            for (const auto& entry : juce::RangedDirectoryIterator (tmp.dir, false, "*", juce::File::findFiles))
                EXPECT_FALSE (AtomicFileWriter::isTemporaryName (entry.getFile().getFileName())) << "left behind at allocation " << n;

            if (! ranOut)
                break;
        }
    }
}

#endif
