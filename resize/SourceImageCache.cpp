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
      window (juce::jmax (1, windowSize)),
      decoder (decode != nullptr ? std::move (decode) : Decoder (readFile)),
      entries ((size_t) fileList.size()),
      unwanted (std::make_unique<std::atomic<bool>[]> ((size_t) fileList.size()))
{
    for (auto& entry : entries)
        entry.remaining = juce::jmax (1, numWorkers);
}

SourceImageCache::~SourceImageCache()
{
    stopDecodingAhead();

    for (auto& thread : decodingThreads)
        thread.join();
}

juce::int64 SourceImageCache::memoryBudgetFor (juce::int64 usableMemory, int threads) noexcept
{
    constexpr juce::int64 perThread = (juce::int64) 64 << 20;
    return juce::jmax ((juce::int64) 1, juce::jmin (defaultMemoryBudget, usableMemory / 4, perThread * juce::jmax (1, threads)));
}

int SourceImageCache::startDecodingAhead (int numThreads, const std::function<bool()>& mayStart)
{
    for (int i = 0; i < numThreads; ++i)
    {
        if (mayStart != nullptr && ! mayStart())
            break;

        try
        {
            decodingThreads.emplace_back ([this]
                                          {
                                              // Each decode fails its own file when memory runs out; should
                                              // anything else, the workers decode what this thread leaves.
                                              try
                                              {
                                                  decodeAhead();
                                              }
                                              catch (const std::bad_alloc&)
                                              {
                                              }
                                          });
        }
        catch (const std::system_error&)
        {
            break;
        }
        catch (const std::bad_alloc&)
        {
            break;
        }
    }

    return (int) decodingThreads.size();
}

void SourceImageCache::stopDecodingAhead()
{
    {
        // Under the lock, so no decoding thread can miss the wake-up between its check and its wait.
        const std::lock_guard<std::mutex> guard (lock);
        stopping.store (true);
    }

    changed.notify_all();
}

int SourceImageCache::nextToDecodeAhead() const
{
    const auto end = juce::jmin ((int) entries.size(), lowWater + window);

    for (auto index = lowWater; index < end; ++index)
        if (entries[(size_t) index].state == State::waiting && entries[(size_t) index].remaining > 0)
            return index;

    return -1;
}

void SourceImageCache::decodeAhead()
{
    std::unique_lock<std::mutex> guard (lock);

    while (! stopping.load() && lowWater < (int) entries.size())
    {
        const auto index = nextToDecodeAhead();

        if (index < 0)
        {
            changed.wait (guard);
            continue;
        }

        const auto shouldStop = [this, index] { return stopping.load() || unwanted[(size_t) index].load(); };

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

bool SourceImageCache::mustWaitForMemory (int index, juce::int64 bytes, juce::int64 ownBytes, bool forFile) const
{
    // Every worker waits for the slowest one's file, and nothing before it is held: it goes now.
    if (index == lowWater)
        return false;

    // Memory goes in list order, or a later file could take what an earlier one is waiting for:
    // a file's bytes after the earlier files' bytes, a picture's after the earlier pictures.
    for (auto earlier = lowWater; earlier < index; ++earlier)
    {
        const auto& entry = entries[(size_t) earlier];

        if (entry.state == State::decoding && (forFile ? entry.awaitingFileMemory : entry.awaitingMemory))
            return true;
    }

    // Nothing held but this decode's own means nothing will be freed by waiting: it goes alone.
    return bytesInUse > ownBytes && bytesInUse + bytes > memoryBudget;
}

bool SourceImageCache::reserve (int index, juce::int64 bytes, juce::int64& reservedSoFar, const ShouldStop& shouldStop,
                                bool forFile, bool fileComplete)
{
    std::unique_lock<std::mutex> guard (lock);

    while (mustWaitForMemory (index, bytes, reservedSoFar, forFile))
    {
        if (shouldStop != nullptr && shouldStop())
            return false;

        changed.wait_for (guard, std::chrono::milliseconds (50));
    }

    if (! forFile)
        entries[(size_t) index].awaitingMemory = false;
    else if (fileComplete)
        entries[(size_t) index].awaitingFileMemory = false;
    bytesInUse += bytes;
    reservedSoFar += bytes;
    noteBytes();
    guard.unlock();

    // A later file may have waited for this one's turn.
    changed.notify_all();
    return true;
}

void SourceImageCache::noteBytes()
{
    peakBytes.store (juce::jmax (peakBytes.load(), bytesInUse));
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
        if (shouldStop != nullptr && shouldStop())
            return {};

        if (entry.state == State::ready)
        {
            if (error != nullptr)
                *error = entry.error;
            if (reduced != nullptr)
                *reduced = entry.reduced;
            return entry.image;
        }

        if (entry.state == State::waiting && index < lowWater + window)
        {
            if (! decodeEntry (index, guard, shouldStop))
                return {};

            continue;
        }

        // Waiting for another decode, or for the slowest worker to catch up;
        // woken by every change, and now and then to look at the stop request.
        changed.wait_for (guard, std::chrono::milliseconds (50));
    }
}

bool SourceImageCache::decodeEntry (int index, std::unique_lock<std::mutex>& guard, const ShouldStop& shouldStop)
{
    auto& entry = entries[(size_t) index];
    entry.state = State::decoding;
    entry.awaitingMemory = true;
    entry.awaitingFileMemory = true;
    guard.unlock();

    juce::int64 reserved = 0, fileBytes = 0;
    juce::String reason;
    juce::Image image;
    ImageResampler::ReducedCopies reduced;
    std::map<juce::String, SharedPicture> pictures;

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
            pictures = sharedPicturesOf (image, reduced);
        }
    }
    catch (const std::bad_alloc&)
    {
        image = {};
        reduced = {};
        pictures.clear();
        reason = outOfMemoryReason (fileBytes);
    }

    guard.lock();
    bytesInUse -= reserved;
    entry.awaitingMemory = false;
    entry.awaitingFileMemory = false;

    const auto givenUp = ! image.isValid() && shouldStop != nullptr && shouldStop();

    if (givenUp || entry.remaining == 0)
    {
        // Not this file's fault when given up: a worker may still want it. Nobody wants it any
        // more once every worker has passed it (the decoding threads race the workers' aborts).
        entry.state = entry.remaining == 0 ? State::released : State::waiting;
        changed.notify_all();
        return ! givenUp;
    }

    ++numDecodes;
    entry.image = image;
    entry.reduced = reduced;
    entry.pictures = std::move (pictures);
    entry.error = reason;
    entry.state = State::ready;

    if (image.isValid())
    {
        entry.bytes = bytesOf (image) + bytesOf (reduced.half) + bytesOf (reduced.quarter);
        bytesInUse += entry.bytes;
        noteBytes();
    }

    peakAlive.store (juce::jmax (peakAlive.load(), ++alive));
    changed.notify_all();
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

std::map<juce::String, SourceImageCache::SharedPicture> SourceImageCache::sharedPicturesOf (const juce::Image& image,
                                                                                           const ImageResampler::ReducedCopies& reduced) const
{
    std::map<juce::String, SharedPicture> pictures;

    if (! image.isValid())
        return pictures;

    // Laid out as each worker lays out its own (ImgProcessorThread::processFile).
    std::map<juce::String, int> users;

    for (const auto& format : formats)
    {
        const auto reduction = DecodeScale::reductionFor (image.getWidth(), image.getHeight(), reduced.largestReduction(),
                                                          DecodeScale::targetOf (format));
        const auto key = ImageResampler::layoutOf (image.getWidth(), image.getHeight(), reduction, format.width,
                                                   format.height, format.fit, format.background).key;

        if (key.isNotEmpty())
            ++users[key];
    }

    for (const auto& [key, count] : users)
        if (count > 1)
            pictures[key].takers = count - 1;

    return pictures;
}

SourceImageCache::PictureRole SourceImageCache::pictureRole (int index, const juce::String& key, juce::Image& canvas,
                                                             juce::Rectangle<int>& area, const ShouldStop& shouldStop)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return PictureRole::alone;

    std::unique_lock<std::mutex> guard (lock);
    auto& pictures = entries[(size_t) index].pictures;
    const auto found = pictures.find (key);

    if (found == pictures.end())
        return PictureRole::alone;

    auto& picture = found->second;

    if (! picture.asked)
    {
        picture.asked = true;
        return PictureRole::make;
    }

    // The caller holds the file, so its pictures stay until it releases it.
    while (! picture.done)
    {
        if (shouldStop != nullptr && shouldStop())
            return PictureRole::alone;

        changed.wait_for (guard, std::chrono::milliseconds (50));
    }

    if (! picture.canvas.isValid())
        return PictureRole::alone;

    canvas = picture.canvas;
    area = picture.area;

    // The last to take it lets it go.
    if (--picture.takers <= 0)
        picture.canvas = {};

    ++numPicturesShared;
    return PictureRole::take;
}

void SourceImageCache::sharePicture (int index, const juce::String& key, const juce::Image& canvas, juce::Rectangle<int> area)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);
        auto& pictures = entries[(size_t) index].pictures;
        const auto found = pictures.find (key);

        if (found == pictures.end())
            return;

        found->second.done = true;
        found->second.canvas = found->second.takers > 0 ? canvas : juce::Image();
        found->second.area = area;
    }

    changed.notify_all();
}

void SourceImageCache::release (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);
        auto& entry = entries[(size_t) index];

        // Nobody waits for a file to be passed by one more worker, only for its memory and its
        // place in the window, which come with the last; waking every thread for each of a
        // dozen workers' passes would only cost them their caches.
        if (--entry.remaining != 0)
            return;

        unwanted[(size_t) index].store (true);

        if (entry.state == State::ready)
            --alive;

        // A decode still running drops its picture itself when it ends.
        if (entry.state != State::decoding)
            entry.state = State::released;

        bytesInUse -= entry.bytes;
        entry.bytes = 0;
        entry.image = {};
        entry.reduced = {};
        entry.pictures.clear();
        advanceLowWater();
    }

    changed.notify_all();
}

void SourceImageCache::releaseFrom (int index)
{
    for (auto i = juce::jmax (0, index); i < (int) entries.size(); ++i)
        release (i);
}

void SourceImageCache::advanceLowWater()
{
    while (lowWater < (int) entries.size() && entries[(size_t) lowWater].remaining == 0)
        ++lowWater;
}

int SourceImageCache::getNumAliveImages() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return alive;
}
