#include "resize/SourceImageCache.h"

#include "resize/ExifOrientation.h"
#include "resize/GifCodec.h"
#include "resize/JpegCodec.h"
#include "resize/PngCodec.h"

SourceImageCache::SourceImageCache (const juce::StringArray& fileList, int numWorkers, int windowSize, Decoder decode)
    : files (fileList),
      window (juce::jmax (1, windowSize)),
      decoder (decode != nullptr ? std::move (decode) : Decoder (readFile)),
      entries ((size_t) fileList.size())
{
    for (auto& entry : entries)
        entry.remaining = juce::jmax (1, numWorkers);
}

juce::Image SourceImageCache::decodeFile (const juce::File& file)
{
    return decodeFile (file, {});
}

juce::Image SourceImageCache::decodeFile (const juce::File& file, const std::function<bool()>& shouldStop, juce::String* error)
{
    // Read once; the pixels and the orientation note both come from these bytes.
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes) || bytes.isEmpty())
        return {};

    // JUCE's loaders cannot be interrupted, and its PNG and GIF loaders read out of bounds on
    // damaged files, so every format has its own reader.
    const auto* data = bytes.getData();
    const auto size = bytes.getSize();
    juce::Image pixels;

    if (JpegCodec::looksLikeJpeg (data, size))
        pixels = JpegCodec::decode (data, size, shouldStop, error);
    else if (PngCodec::looksLikePng (data, size))
        pixels = PngCodec::decode (data, size, shouldStop, error);
    else if (GifCodec::looksLikeGif (data, size))
        pixels = GifCodec::decode (data, size, shouldStop, error);

    // Phone photos are stored sideways with a note on how to turn them.
    return ExifOrientation::applyOrientation (pixels, ExifOrientation::readOrientation (bytes.getData(), bytes.getSize()));
}

juce::Image SourceImageCache::readFile (const juce::File& file, const ShouldStop& shouldStop, juce::String& error)
{
    if (file.isDirectory())
        error = "is a folder, not an image";
    else if (! file.existsAsFile())
        error = "the file does not exist";
    else if (! file.hasReadAccess())
        error = "cannot be read: Permission denied";
    else if (file.getSize() == 0)
        error = "the file is empty";

    if (error.isNotEmpty())
        return {};

    juce::String detail;
    auto image = decodeFile (file, shouldStop, &detail);

    // The decoder's own words say what is wrong with a file that looks like an image.
    if (! image.isValid())
        error = shouldStop != nullptr && shouldStop() ? juce::String ("stopped")
                                                      : "not a readable PNG, JPEG or GIF image" + (detail.isNotEmpty() ? " (" + detail + ")" : juce::String());

    return image;
}

juce::Image SourceImageCache::acquire (int index, const ShouldStop& shouldStop, juce::String* error)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
    {
        if (error != nullptr)
            *error = "no such input";
        return {};
    }

    std::unique_lock<std::mutex> guard (lock);
    auto& entry = entries[(size_t) index];

    const auto stopRequested = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };

    for (;;)
    {
        if (stopRequested())
            return {};

        if (entry.state == State::ready)
        {
            if (error != nullptr)
                *error = entry.error;
            return entry.image;
        }

        if (entry.state == State::waiting && index < lowWater + window)
            break;

        // Waiting for another worker's decode, or for the slowest worker to catch up;
        // woken by every change, and now and then to look at the stop request.
        changed.wait_for (guard, std::chrono::milliseconds (50));
    }

    entry.state = State::decoding;
    guard.unlock();

    juce::String reason;
    auto image = decoder (juce::File (files[index]), shouldStop, reason);

    guard.lock();

    if (! image.isValid() && stopRequested())
    {
        // Not this file's fault: another worker may still want it.
        entry.state = State::waiting;
        guard.unlock();
        changed.notify_all();
        return {};
    }

    ++numDecodes;
    entry.image = image;
    entry.error = reason;
    entry.state = State::ready;
    peakAlive.store (juce::jmax (peakAlive.load(), ++alive));
    guard.unlock();

    changed.notify_all();

    if (error != nullptr)
        *error = reason;

    return image;
}

void SourceImageCache::release (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);
        auto& entry = entries[(size_t) index];

        if (--entry.remaining == 0)
        {
            if (entry.state == State::ready)
                --alive;

            entry.image = {};
            entry.state = State::released;
            advanceLowWater();
        }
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
