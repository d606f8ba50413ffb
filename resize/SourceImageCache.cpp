#include "resize/SourceImageCache.h"

#include "resize/ExifOrientation.h"
#include "resize/JpegCodec.h"

SourceImageCache::SourceImageCache (const juce::StringArray& fileList, int numWorkers, int windowSize, Decoder decode)
    : files (fileList),
      window (juce::jmax (1, windowSize)),
      decoder (decode != nullptr ? std::move (decode) : Decoder ([] (const juce::File& file) { return decodeFile (file); })),
      entries ((size_t) fileList.size())
{
    for (auto& entry : entries)
        entry.remaining = juce::jmax (1, numWorkers);
}

juce::Image SourceImageCache::decodeFile (const juce::File& file)
{
    return decodeFile (file, {});
}

juce::Image SourceImageCache::decodeFile (const juce::File& file, const std::function<bool()>& shouldStop)
{
    // Read once; the pixels and the orientation note both come from these bytes.
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes) || bytes.isEmpty())
        return {};

    // JUCE's JPEG loader cannot be interrupted; the other formats are small or rare enough.
    const auto pixels = JpegCodec::looksLikeJpeg (bytes.getData(), bytes.getSize())
                            ? JpegCodec::decode (bytes.getData(), bytes.getSize(), shouldStop)
                            : juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());

    // Phone photos are stored sideways with a note on how to turn them.
    return ExifOrientation::applyOrientation (pixels, ExifOrientation::readOrientation (bytes.getData(), bytes.getSize()));
}

juce::Image SourceImageCache::acquire (int index, const std::function<bool()>& shouldStop)
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return {};

    std::unique_lock<std::mutex> guard (lock);
    auto& entry = entries[(size_t) index];

    const auto stopRequested = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };

    for (;;)
    {
        if (stopRequested())
            return {};

        if (entry.state == State::ready)
            return entry.image;

        if (entry.state == State::waiting && index < lowWater + window)
            break;

        // Waiting for another worker's decode, or for the slowest worker to catch up;
        // woken by every change, and now and then to look at the stop request.
        changed.wait_for (guard, std::chrono::milliseconds (50));
    }

    entry.state = State::decoding;
    guard.unlock();

    auto image = decoder (juce::File (files[index]));
    ++numDecodes;

    guard.lock();
    entry.image = image;
    entry.state = State::ready;
    peakAlive.store (juce::jmax (peakAlive.load(), ++alive));
    guard.unlock();

    changed.notify_all();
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
