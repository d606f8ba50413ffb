#include "resize/SourceImageCache.h"

#include "resize/ImageDecoders.h"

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

    if (! file.loadFileAsData (bytes) || bytes.isEmpty())
        return {};

    return ImageDecoders::decode (bytes.getData(), bytes.getSize(), options, error);
}

juce::Image SourceImageCache::readFile (const juce::File& file, const DecodeOptions& options, juce::String& error)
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

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes) || bytes.isEmpty())
    {
        error = "the file cannot be read";
        return {};
    }

    const auto* reader = ImageDecoders::find (bytes.getData(), bytes.getSize());

    if (reader == nullptr)
    {
        error = "not a " + ImageDecoders::describeFormats() + " image";
        return {};
    }

    juce::String detail;
    auto image = ImageDecoders::decode (bytes.getData(), bytes.getSize(), options, &detail);
    detail = detail.trim();   // some libraries end their messages with a line break

    // The reader's own words say what is wrong with a file that looks like an image.
    if (! image.isValid())
        error = options.stopRequested() ? juce::String ("stopped")
                                        : "not a readable " + juce::String (reader->name) + " image"
                                              + (detail.isNotEmpty() ? " (" + detail + ")" : juce::String());

    return image;
}

bool SourceImageCache::reserve (juce::int64 bytes, juce::int64& reservedSoFar, const ShouldStop& shouldStop)
{
    std::unique_lock<std::mutex> guard (lock);

    // Nothing held means nothing will be freed by waiting: the picture is decoded alone.
    while (bytesInUse > 0 && bytesInUse + bytes > memoryBudget)
    {
        if (shouldStop != nullptr && shouldStop())
            return false;

        changed.wait_for (guard, std::chrono::milliseconds (50));
    }

    bytesInUse += bytes;
    reservedSoFar += bytes;
    noteBytes();
    return true;
}

void SourceImageCache::noteBytes()
{
    peakBytes.store (juce::jmax (peakBytes.load(), bytesInUse));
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

    juce::int64 reserved = 0;
    DecodeOptions options;
    options.maxPixels = maxPixels;
    options.targets = targets;
    options.shouldStop = shouldStop;
    options.reserve = [this, &reserved, &shouldStop] (juce::int64 bytes) { return reserve (bytes, reserved, shouldStop); };

    juce::String reason;
    auto image = decoder (juce::File (files[index]), options, reason);

    guard.lock();
    bytesInUse -= reserved;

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

    if (image.isValid())
    {
        const auto bytesPerPixel = image.getFormat() == juce::Image::ARGB ? 4 : (image.getFormat() == juce::Image::RGB ? 3 : 1);
        entry.bytes = DecodeOptions::bytesFor (image.getWidth(), image.getHeight(), bytesPerPixel);
        bytesInUse += entry.bytes;
        noteBytes();
    }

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

            bytesInUse -= entry.bytes;
            entry.bytes = 0;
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
