#pragma once

#include "imageio/DecodeOptions.h"
#include "resample/ImageResampler.h"
#include "resize/DecodeWindow.h"
#include "resize/DecodingThreads.h"
#include "resize/MemoryBudget.h"
#include "resize/OutputFormat.h"
#include "resize/SharedPictures.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** The decoded input images of one job, shared by all its workers. Every worker walks the
    list in order: decoding threads, once started, decode the files ahead of the workers in
    list order; a worker that reaches a file nobody decodes yet decodes it itself, others wait
    for that decode and reuse it, and the image is dropped once every worker has passed it.
    No decode runs more than `window` files ahead of the slowest worker, and a decode takes
    its input file's bytes and then its pixels' memory only when the decoded images leave room
    for them (or the slowest worker waits for it), in list order, which bounds memory whatever
    the batch. The rules are DecodeWindow's, MemoryBudget's and SharedPictures'; this class
    holds them under one lock and runs the waits and the DecodingThreads. */
class SourceImageCache final
{
public:
    using ShouldStop = std::function<bool()>;

    /** Reads one file within the options; on failure a null image and the reason in `error`. */
    using Decoder = std::function<juce::Image (const juce::File&, const DecodeOptions&, juce::String& error)>;

    /** Input files being read and decoded pictures held at once; one file whose bytes and
        picture are larger than this is decoded alone. */
    static constexpr juce::int64 defaultMemoryBudget = (juce::int64) 1 << 30;

    /** The budget of a job whose `threads` decode for a process that may use `usableMemory`
        bytes: min (1 GiB, usableMemory / 4, 64 MB x threads). A quarter leaves the rest to the
        canvases and the program; 64 MB a thread keeps about two photos ahead of each, which is
        all the speed more memory would buy. */
    static juce::int64 memoryBudgetFor (juce::int64 usableMemory, int threads) noexcept;

    SourceImageCache (const juce::StringArray& files, int numWorkers, int window = 4, Decoder decoder = {});

    /** Ends the decoding threads, giving up their decodes. */
    ~SourceImageCache();

    /** Starts threads that decode files ahead of the workers; they end once every worker has
        passed every file, or on a stop. Call once, before or while the workers run. A thread
        the system cannot start (no memory for its stack), or that `mayStart` refuses (a test's
        stand-in for that), ends the starting: the workers go on with the threads there are,
        decoding for themselves when there are none. Returns how many started. */
    int startDecodingAhead (int numThreads, const std::function<bool()>& mayStart = {});

    int getNumDecodingThreads() const noexcept               { return decodingThreads.size(); }
    int getWindow() const noexcept                           { return decodeWindow.getWindow(); }

    /** Makes the decoding threads give up at once, without waiting for them. Safe from any thread. */
    void stopDecodingAhead();

    /** Wakes every wait of the cache to ask its ShouldStop again: call it after a stop that
        a waiting acquire or pictureRole is to see. Safe from any thread. */
    void wake();

    /** Set before any worker starts. */
    void setMaxPixels (juce::int64 pixels) noexcept         { maxPixels = pixels; }
    void setMemoryBudget (juce::int64 bytes) noexcept       { budget.setBudget (bytes); }
    juce::int64 getMemoryBudget() const noexcept            { return budget.getBudget(); }


    /** The canvases of every format of the job, so a picture is decoded no larger than they need. */
    void setTargets (std::vector<DecodeScale::Target> canvases)  { targets = std::move (canvases); }

    /** The formats of the job: their canvases as setTargets, and which of them draw the same
        picture of a file, so that it is filtered once (see pictureRole). Set before any worker starts. */
    void setFormats (const juce::Array<OutputFormat>& jobFormats);

    /** What a worker holding file `index` does about its picture, laid out with `key`
        (ImageResampler::layoutOf): alone when no other format of the job draws the same one;
        make when it is the first to ask, and then hands its canvas over with sharePicture, a
        null one too when it has none; take when another made it, which it waits for: `canvas`
        and `area` then get that canvas and where the picture is on it. Alone as well when the
        maker had no canvas or shouldStop says so while waiting (see wake). */
    enum class PictureRole { alone, make, take };
    PictureRole pictureRole (int index, const juce::String& key, juce::Image& canvas, juce::Rectangle<int>& area,
                             const ShouldStop& shouldStop = {});

    void sharePicture (int index, const juce::String& key, const juce::Image& canvas, juce::Rectangle<int> area);

    /** How many canvases were taken from another format's picture instead of filtered. */
    int getNumPicturesShared() const noexcept { return numPicturesShared.load(); }

    /** The decoded image of file `index` (null when it cannot be read), waiting for the
        decode or for the slowest worker when needed. Returns null at once when `shouldStop`
        says so while waiting (see wake) or decoding; a decode given up that way is left for another
        worker. Each worker calls release (index) afterwards. `error` gets why a file
        gave no image. `reduced` gets the picture's halved and quartered copies (ImageResampler::halve,
        and halve of that), each made with the decode when it serves some format of the job. */
    juce::Image acquire (int index, const ShouldStop& shouldStop = {}, juce::String* error = nullptr,
                         ImageResampler::ReducedCopies* reduced = nullptr);

    /** Whether file `index` is decoded (or known to give no image), so acquire would not wait. */
    bool isReady (int index) const;

    /** This worker is done with file `index` (whether or not it acquired it). */
    void release (int index);

    /** This worker gives up the rest of the list from `index` on (an abort). */
    void releaseFrom (int index);

    int getNumDecodes() const noexcept        { return numDecodes.load(); }
    int getNumDecodedAhead() const noexcept   { return numDecodedAhead.load(); }
    int getNumAliveImages() const;
    int getPeakAliveImages() const noexcept   { return peakAlive.load(); }

    /** The most bytes of input files and pixels held and reserved at once. */
    juce::int64 getPeakBytes() const noexcept { return budget.getPeakBytes(); }

    /** Reads an image file, upright: the decoders recognise PNG, JPEG and GIF by content,
        and an EXIF orientation is applied. A decode gives up (null) when `shouldStop` says so. */
    static juce::Image decodeFile (const juce::File& file);
    static juce::Image decodeFile (const juce::File& file, const std::function<bool()>& shouldStop, juce::String* error = nullptr);
    static juce::Image decodeFile (const juce::File& file, const DecodeOptions& options, juce::String* error = nullptr);

    /** decodeFile with the reason when there is no image: a missing, unreadable or empty
        file, anything but a regular file, one too large (see mostInputBytes and
        refusalForStart), or one no decoder recognises or can read. A file larger than
        readWholeUpTo is judged by its first startJudged bytes before the rest is read, whose
        bytes it asks for through `options.reserveInput` (see bytesHeldFirst). */
    static juce::Image readFile (const juce::File& file, const DecodeOptions& options, juce::String& error);

    /** The most bytes an input file may have: larger ones are refused unread. */
    static constexpr juce::int64 mostInputBytes = (juce::int64) 2 << 30;

    /** Files up to this size are read whole at once. */
    static constexpr juce::int64 readWholeUpTo = (juce::int64) 64 << 20;

    /** What a larger file's start is judged by: room for any header's metadata. */
    static constexpr juce::int64 startJudged = (juce::int64) 4 << 20;

    /** The bytes of a file of this size that reading it holds before it asks its options for
        more: what a job reserves for the file before it decodes it (nothing for one refused unread). */
    static juce::int64 bytesHeldFirst (juce::int64 fileSize) noexcept;

    /** Why a file of `fileSize` bytes is far larger than the picture described at its start
        can explain (more than 64 bytes a pixel of it, and readWholeUpTo besides, which no
        image file of any format comes near), or empty when it is not or the start does not say. */
    static juce::String refusalForStart (const void* start, size_t size, juce::int64 fileSize, const DecodeOptions& options);

private:
    struct Entry
    {
        juce::Image image;
        ImageResampler::ReducedCopies reduced;
        SharedPictures pictures;
        juce::String error;
        juce::int64 bytes = 0;
    };

    static juce::int64 bytesOf (const juce::Image& image);
    static bool readInput (const juce::File& file, const DecodeOptions& options, juce::MemoryBlock& bytes, juce::String& error);
    ImageResampler::ReducedCopies reducedCopiesFor (const juce::Image& image, const DecodeOptions& options) const;

    /** Takes `bytes` of the budget for the decode of file `index`, waiting for room; false on a
        stop (see MemoryBudget::mustWaitForMemory). */
    bool reserve (int index, juce::int64 bytes, juce::int64& reservedSoFar, const ShouldStop& shouldStop, bool forFile = false,
                  bool fileComplete = true);

    /** Decodes a waiting file, unlocking while it runs; false when the decode was given up. */
    bool decodeEntry (int index, std::unique_lock<std::mutex>& guard, const ShouldStop& shouldStop);
    void decodeAhead();
    void wakeEveryWait();

    const juce::StringArray files;
    const Decoder decoder;
    juce::int64 maxPixels = DecodeOptions::defaultMaxPixels;
    std::vector<DecodeScale::Target> targets;
    juce::Array<OutputFormat> formats;

    // One lock over the window, the budget and the entries; each wait has its own condition,
    // and a stop wakes them all.
    mutable std::mutex lock;
    std::condition_variable decodesChanged;    // a decode ended, or the low-water mark moved
    std::condition_variable memoryChanged;     // bytes were given back, or a decode took its turn
    std::condition_variable picturesShared;
    DecodeWindow decodeWindow;
    MemoryBudget budget;
    std::vector<Entry> entries;
    int alive = 0;
    std::atomic<int> numDecodes { 0 };
    std::atomic<int> numDecodedAhead { 0 };
    std::atomic<int> numPicturesShared { 0 };
    std::atomic<bool> stopping { false };
    std::atomic<int> peakAlive { 0 };
    DecodingThreads decodingThreads;   // last: joined before the rest goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceImageCache)
};
