#include "resize/SourceImageCache.h"

#include "core/NativePath.h"
#include "core/RegularFile.h"
#include "imageio/ImageDecoders.h"
#include "resample/ImageResampler.h"

#include <limits>
#include <system_error>

namespace
{
int bytesPerPixelOf (const juce::Image& image) noexcept
{
    return image.getFormat() == juce::Image::ARGB ? 4 : (image.getFormat() == juce::Image::RGB ? 3 : 1);
}

// Made when the program loads, for a shortage that leaves no memory even for the words.
const juce::String notEnoughMemory ("not enough memory to read it");

juce::String notAnImage()
{
    return "not a " + ImageDecoders::describeFormats() + " image";
}

juce::String outOfMemoryReason (juce::int64 fileBytes)
{
    try
    {
        return notEnoughMemory + " (" + juce::File::descriptionOfSizeInBytes (fileBytes) + ")";
    }
    catch (const std::bad_alloc&)
    {
        return notEnoughMemory;
    }
}
} // namespace

SourceImageCache::SourceImageCache (const juce::StringArray& fileList, int numWorkers, int windowSize, Decoder decode)
    : files (fileList),
      decoder (decode != nullptr ? std::move (decode) : Decoder (readFile)),
      decodeWindow (fileList.size(), numWorkers, windowSize),
      budget (fileList.size(), defaultMemoryBudget),
      entries ((size_t) fileList.size())
{
}

SourceImageCache::~SourceImageCache()
{
    stopDecodingAhead();
    decodingThreads.join();
}

juce::int64 SourceImageCache::memoryBudgetFor (juce::int64 usableMemory, int threads) noexcept
{
    constexpr juce::int64 perThread = (juce::int64) 64 << 20;
    return juce::jmax ((juce::int64) 1, juce::jmin (defaultMemoryBudget, usableMemory / 4, perThread * juce::jmax (1, threads)));
}

int SourceImageCache::startDecodingAhead (int numThreads, const std::function<bool()>& mayStart)
{
    return decodingThreads.start (numThreads, mayStart, [this] { decodeAhead(); });
}

void SourceImageCache::stopDecodingAhead()
{
    {
        // Under the lock, so no wait can miss the wake-up between its check and its sleep.
        const std::lock_guard<std::mutex> guard (lock);
        stopping.store (true);
    }

    wakeEveryWait();
}

void SourceImageCache::wake()
{
    {
        // Taken once, so that a wait that just found no stop is asleep before it is woken.
        const std::lock_guard<std::mutex> guard (lock);
    }

    wakeEveryWait();
}

void SourceImageCache::wakeEveryWait()
{
    decodesChanged.notify_all();
    memoryChanged.notify_all();
    picturesShared.notify_all();
}

void SourceImageCache::decodeAhead()
{
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        auto index = -1;
        decodesChanged.wait (guard, [this, &index]
                             {
                                 index = decodeWindow.nextToDecodeAhead();
                                 return stopping.load() || decodeWindow.allPassed() || index >= 0;
                             });

        if (stopping.load() || decodeWindow.allPassed())
            return;

        const auto shouldStop = [this, index] { return stopping.load() || decodeWindow.isUnwanted (index); };

        if (decodeEntry (index, guard, shouldStop))
            ++numDecodedAhead;
    }
}

juce::Image SourceImageCache::decodeFile (const juce::File& file)
{
    return decodeFile (file, DecodeOptions());
}

juce::Image SourceImageCache::decodeFile (const juce::File& file, const std::function<bool()>& shouldStop, juce::String* error)
{
    DecodeOptions options;
    options.shouldStop = shouldStop;
    return decodeFile (file, options, error);
}

juce::Image SourceImageCache::decodeFile (const juce::File& file, const DecodeOptions& options, juce::String* error)
{
    juce::MemoryBlock bytes;
    juce::String unread;

    if (! readInput (file, options, bytes, unread) || bytes.isEmpty())
        return {};

    return ImageDecoders::decode (bytes.getData(), bytes.getSize(), options, error);
}

juce::int64 SourceImageCache::bytesHeldFirst (juce::int64 fileSize) noexcept
{
    if (fileSize > mostInputBytes)
        return 0;

    return fileSize > readWholeUpTo ? startJudged : juce::jmax ((juce::int64) 0, fileSize);
}

juce::String SourceImageCache::refusalForStart (const void* start, size_t size, juce::int64 fileSize, const DecodeOptions& options)
{
    // Every reader asks for its picture's memory as soon as its header gives the picture's size,
    // before it allocates anything; refused, it stops there. At full size, whatever the canvases,
    // and with no pixel limit: that is the decode's to tell.
    DecodeOptions probe;
    probe.maxPixels = std::numeric_limits<juce::int64>::max();
    probe.shouldStop = options.shouldStop;
    juce::int64 pictureBytes = 0;
    probe.reserve = [&pictureBytes] (juce::int64 bytes)
    {
        pictureBytes = bytes;
        return false;
    };

    juce::String ignored;
    ImageDecoders::decode (start, size, probe, &ignored);

    if (pictureBytes <= 0 || fileSize <= readWholeUpTo || (fileSize - readWholeUpTo) / 64 <= pictureBytes)
        return {};

    return "the file is " + juce::File::descriptionOfSizeInBytes (fileSize) + ", far more than its picture ("
         + juce::File::descriptionOfSizeInBytes (pictureBytes) + " decoded) can explain; the rest is not read";
}

bool SourceImageCache::readInput (const juce::File& file, const DecodeOptions& options, juce::MemoryBlock& bytes, juce::String& error)
{
    const auto vet = [&options] (const void* start, size_t size, juce::int64 fileSize) -> juce::String
    {
        if (ImageDecoders::find (start, size) == nullptr)
            return notAnImage();

        if (auto refusal = refusalForStart (start, size, fileSize, options); refusal.isNotEmpty())
            return refusal;

        // Beyond what was held for the file before it was read.
        const auto rest = fileSize - bytesHeldFirst (fileSize);
        return options.reserveInput == nullptr || options.reserveInput (rest) ? juce::String() : juce::String ("stopped");
    };

    return RegularFile::readBounded (file, bytes, error, mostInputBytes, readWholeUpTo, (size_t) startJudged, vet);
}

juce::Image SourceImageCache::readFile (const juce::File& file, const DecodeOptions& options, juce::String& error)
{
    juce::MemoryBlock bytes;

    // One look and one open tell what is there: nothing, a folder, a link that loops, a FIFO...
    if (! readInput (file, options, bytes, error))
        return {};

    if (bytes.isEmpty())
    {
        error = "the file is empty";
        return {};
    }

    const auto* reader = ImageDecoders::find (bytes.getData(), bytes.getSize());

    if (reader == nullptr)
    {
        error = notAnImage();
        return {};
    }

    juce::String detail;
    auto image = ImageDecoders::decode (bytes.getData(), bytes.getSize(), options, &detail);
    detail = detail.trim();   // some libraries end their messages with a line break

    // The reader's own words say what is wrong with a file that looks like an image; a reader
    // that ran out of memory did not find the file unreadable.
    if (image.isValid())
        return image;

    if (options.stopRequested())
        error = "stopped";
    else if (detail.startsWith ("not enough memory") || detail.startsWith ("took too long"))
        error = detail;
    else
        error = "not a readable " + juce::String (reader->name) + " image" + (detail.isNotEmpty() ? " (" + detail + ")" : juce::String());

    return image;
}

bool SourceImageCache::reserve (int index, juce::int64 bytes, juce::int64& reservedSoFar, const ShouldStop& shouldStop,
                                bool forFile, bool fileComplete)
{
    std::unique_lock<std::mutex> guard (lock);
    auto stopped = false;

    memoryChanged.wait (guard, [&]
                        {
                            if (! budget.mustWaitForMemory (index, bytes, reservedSoFar, forFile, decodeWindow.getLowWater()))
                                return true;

                            stopped = shouldStop != nullptr && shouldStop();
                            return stopped;
                        });

    if (stopped)
        return false;

    budget.take (index, bytes, forFile, fileComplete);
    reservedSoFar += bytes;
    guard.unlock();

    // A later file may have waited for this one's turn.
    memoryChanged.notify_all();
    return true;
}

juce::Image SourceImageCache::acquire (int index, const ShouldStop& shouldStop, juce::String* error,
                                      ImageResampler::ReducedCopies* reduced)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
    {
        if (error != nullptr)
            *error = "no such input";
        return {};
    }

    std::unique_lock<std::mutex> guard (lock);
    auto& entry = entries[(size_t) index];

    for (;;)
    {
        // Waiting for another decode, or for the slowest worker to catch up.
        auto stopped = false;
        decodesChanged.wait (guard, [&]
                             {
                                 stopped = shouldStop != nullptr && shouldStop();
                                 return stopped || decodeWindow.stateOf (index) == DecodeWindow::State::ready || decodeWindow.mayDecode (index);
                             });

        if (stopped)
            return {};

        if (decodeWindow.stateOf (index) == DecodeWindow::State::ready)
        {
            if (error != nullptr)
                *error = entry.error;
            if (reduced != nullptr)
                *reduced = entry.reduced;
            return entry.image;
        }

        if (! decodeEntry (index, guard, shouldStop))
            return {};
    }
}

bool SourceImageCache::decodeEntry (int index, std::unique_lock<std::mutex>& guard, const ShouldStop& shouldStop)
{
    auto& entry = entries[(size_t) index];
    decodeWindow.startDecode (index);
    budget.beginDecode (index);
    guard.unlock();

    juce::int64 reserved = 0, fileBytes = 0;
    juce::String reason;
    juce::Image image;
    ImageResampler::ReducedCopies reduced;
    SharedPictures pictures;

    // Whatever runs out of memory here, the decode's own bookkeeping included, fails this file
    // alone: its state must leave "decoding" or the workers would wait for it forever.
    try
    {
        DecodeOptions options;
        options.maxPixels = maxPixels;
        options.targets = targets;
        options.shouldStop = shouldStop;
        options.reserve = [this, index, &reserved, &shouldStop] (juce::int64 bytes) { return reserve (index, bytes, reserved, shouldStop); };
        options.reserveInput = [this, index, &reserved, &shouldStop] (juce::int64 bytes) { return reserve (index, bytes, reserved, shouldStop, true); };

        const juce::File file (files[index]);

        // The file is read before it is decoded: its bytes are held as long as the decode runs.
        // A large one asks for the rest of its bytes once its start is judged.
        fileBytes = juce::jmax ((juce::int64) 0, NativePath::sizeOf (file));

        const auto heldFirst = bytesHeldFirst (fileBytes);

        if (reserve (index, heldFirst, reserved, shouldStop, true, heldFirst == fileBytes))
        {
            image = decoder (file, options, reason);
            reduced = reducedCopiesFor (image, options);

            if (image.isValid())
                pictures = SharedPictures (image.getWidth(), image.getHeight(), reduced.largestReduction(), formats);
        }
    }
    catch (const std::bad_alloc&)
    {
        image = {};
        reduced = {};
        pictures = {};
        reason = outOfMemoryReason (fileBytes);
    }

    guard.lock();
    budget.endDecode (index, reserved);

    const auto givenUp = ! image.isValid() && shouldStop != nullptr && shouldStop();

    if (decodeWindow.endDecode (index, givenUp) != DecodeWindow::State::ready)
    {
        wakeEveryWait();
        return ! givenUp;
    }

    ++numDecodes;
    entry.image = image;
    entry.reduced = reduced;
    entry.pictures = std::move (pictures);
    entry.error = reason;

    if (image.isValid())
    {
        entry.bytes = bytesOf (image) + bytesOf (reduced.half) + bytesOf (reduced.quarter);
        budget.hold (entry.bytes);
    }

    peakAlive.store (juce::jmax (peakAlive.load(), ++alive));
    decodesChanged.notify_all();
    memoryChanged.notify_all();
    return true;
}

juce::int64 SourceImageCache::bytesOf (const juce::Image& image)
{
    return image.isValid() ? DecodeOptions::bytesFor (image.getWidth(), image.getHeight(), bytesPerPixelOf (image)) : 0;
}

ImageResampler::ReducedCopies SourceImageCache::reducedCopiesFor (const juce::Image& image, const DecodeOptions& options) const
{
    ImageResampler::ReducedCopies copies;

    // Made once here, on the decoding thread, and counted like the picture; without memory for
    // a copy the formats read the next larger one, as they would anyway. The quarter is the
    // half halved: a quarter of the reading.
    const auto reducedCopy = [&] (const juce::Image& from, int reduction) -> juce::Image
    {
        if (! from.isValid() || ! DecodeScale::reducedServesAny (image.getWidth(), image.getHeight(), reduction, targets))
            return {};

        if (! options.reserveBytes (DecodeOptions::bytesFor ((from.getWidth() + 1) / 2, (from.getHeight() + 1) / 2, bytesPerPixelOf (from))))
            return {};

        try
        {
            return ImageResampler::halve (from, options.shouldStop);
        }
        catch (const std::bad_alloc&)
        {
            return {};
        }
    };

    copies.half = reducedCopy (image, 2);
    copies.quarter = reducedCopy (copies.half, 4);
    return copies;
}

void SourceImageCache::setFormats (const juce::Array<OutputFormat>& jobFormats)
{
    formats = jobFormats;
    targets.clear();

    for (const auto& format : formats)
        targets.push_back (DecodeScale::targetOf (format));
}

SourceImageCache::PictureRole SourceImageCache::pictureRole (int index, const juce::String& key, juce::Image& canvas,
                                                             juce::Rectangle<int>& area, const ShouldStop& shouldStop)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return PictureRole::alone;

    std::unique_lock<std::mutex> guard (lock);
    auto& pictures = entries[(size_t) index].pictures;
    const auto role = pictures.ask (key);

    if (role != SharedPictures::Role::take)
        return role == SharedPictures::Role::make ? PictureRole::make : PictureRole::alone;

    // The caller holds the file, so its pictures stay until it releases it.
    auto stopped = false;
    picturesShared.wait (guard, [&]
                         {
                             if (pictures.isShared (key))
                                 return true;

                             stopped = shouldStop != nullptr && shouldStop();
                             return stopped;
                         });

    if (stopped || ! pictures.take (key, canvas, area))
        return PictureRole::alone;

    ++numPicturesShared;
    return PictureRole::take;
}

void SourceImageCache::sharePicture (int index, const juce::String& key, const juce::Image& canvas, juce::Rectangle<int> area)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);
        entries[(size_t) index].pictures.share (key, canvas, area);
    }

    picturesShared.notify_all();
}

bool SourceImageCache::isReady (int index) const
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return false;

    const std::lock_guard<std::mutex> guard (lock);
    return decodeWindow.stateOf (index) == DecodeWindow::State::ready;
}

void SourceImageCache::release (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto wasReady = decodeWindow.stateOf (index) == DecodeWindow::State::ready;

        // Nobody waits for a file to be passed by one more worker, only for its memory and its
        // place in the window, which come with the last; waking every thread for each of a
        // dozen workers' passes would only cost them their caches.
        if (! decodeWindow.pass (index))
            return;

        if (wasReady)
            --alive;

        auto& entry = entries[(size_t) index];
        budget.free (entry.bytes);
        entry.bytes = 0;
        entry.image = {};
        entry.reduced = {};
        entry.pictures = {};
    }

    decodesChanged.notify_all();
    memoryChanged.notify_all();
}

void SourceImageCache::releaseFrom (int index)
{
    for (auto i = juce::jmax (0, index); i < (int) entries.size(); ++i)
        release (i);
}

int SourceImageCache::getNumAliveImages() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return alive;
}
