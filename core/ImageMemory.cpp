#include "core/ImageMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace
{
/** Freed pixel blocks kept for the next pictures, largest use first. Never destroyed: images
    held by static objects may give their pixels back after the program's statics are gone. */
class PixelKeeper
{
public:
    static PixelKeeper& shared()
    {
        static auto* keeper = new PixelKeeper();
        return *keeper;
    }

    // Below this, the heap's own small blocks are reused anyway.
    static constexpr size_t smallest = 1024 * 1024;

    bool isOn() const noexcept { return on.load(); }

    void setOn (bool keep, size_t newLimit)
    {
        const std::lock_guard<std::mutex> guard (lock);
        on = keep;
        limit = newLimit;

        if (! keep)
            freeAllLocked();
    }

    /** A block of at least `bytes`, kept or new; null when there is no memory. */
    void* take (size_t bytes, size_t& capacity)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            auto best = blocks.end();

            // A block much larger than asked would sit idle where a picture of its size could use it.
            for (auto b = blocks.begin(); b != blocks.end(); ++b)
                if (b->capacity >= bytes && b->capacity - bytes <= bytes / 4
                    && (best == blocks.end() || b->capacity < best->capacity))
                    best = b;

            if (best != blocks.end())
            {
                auto* memory = best->memory;
                capacity = best->capacity;
                kept -= capacity;
                blocks.erase (best);
                ++reused;
                return memory;
            }
        }

        capacity = bytes;
        return std::malloc (bytes);
    }

    void giveBack (void* memory, size_t capacity)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (on && capacity <= limit)
            {
                // The oldest go first: a job's next pictures are most like its last.
                while (kept + capacity > limit && ! blocks.empty())
                {
                    std::free (blocks.front().memory);
                    kept -= blocks.front().capacity;
                    blocks.erase (blocks.begin());
                }

                blocks.push_back ({ memory, capacity });
                kept += capacity;
                return;
            }
        }

        std::free (memory);
    }

    void freeAll()
    {
        const std::lock_guard<std::mutex> guard (lock);
        freeAllLocked();
    }

    ImageMemory::KeptPixels counts()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return { reused, (juce::int64) kept };
    }

private:
    struct Block
    {
        void* memory;
        size_t capacity;
    };

    void freeAllLocked()
    {
        for (auto& b : blocks)
            std::free (b.memory);

        blocks.clear();
        kept = 0;
    }

    std::mutex lock;
    std::atomic<bool> on { false };
    size_t limit = 0, kept = 0;
    juce::int64 reused = 0;
    std::vector<Block> blocks;
};

/** JUCE's software pixels, laid out as SoftwareImageType lays them out, in a kept block. */
class KeptPixelData final : public juce::ImagePixelData
{
public:
    KeptPixelData (juce::Image::PixelFormat formatToUse, int w, int h, bool clear)
        : juce::ImagePixelData (formatToUse, w, h),
          pixelStride (formatToUse == juce::Image::RGB ? 3 : (formatToUse == juce::Image::ARGB ? 4 : 1)),
          lineStride ((pixelStride * juce::jmax (1, w) + 3) & ~3),
          bytes ((size_t) lineStride * (size_t) juce::jmax (1, h))
    {
        data = static_cast<juce::uint8*> (PixelKeeper::shared().take (bytes, capacity));

        if (data == nullptr)
            throw std::bad_alloc();

        if (clear)
            std::memset (data, 0, bytes);
    }

    ~KeptPixelData() override { PixelKeeper::shared().giveBack (data, capacity); }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        const auto offset = (size_t) x * (size_t) pixelStride + (size_t) y * (size_t) lineStride;
        bitmap.data = data + offset;
        bitmap.size = bytes - offset;
        bitmap.pixelFormat = pixelFormat;
        bitmap.lineStride = lineStride;
        bitmap.pixelStride = pixelStride;

        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    juce::ImagePixelData::Ptr clone() override
    {
        auto* copy = new KeptPixelData (pixelFormat, width, height, false);
        std::memcpy (copy->data, data, bytes);
        return *copy;
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

private:
    const int pixelStride, lineStride;
    const size_t bytes;
    size_t capacity = 0;
    juce::uint8* data = nullptr;
};
} // namespace

juce::Image ImageMemory::make (juce::Image::PixelFormat format, int width, int height, bool clear)
{
    auto& keeper = PixelKeeper::shared();

    if (keeper.isOn() && width > 0 && height > 0
        && (size_t) width * (size_t) height * (format == juce::Image::SingleChannel ? 1u : 3u) >= PixelKeeper::smallest)
        return juce::Image (*new KeptPixelData (format, width, height, clear));

    juce::Image image (format, width, height, clear, juce::SoftwareImageType());

    if (! hasPixels (image))
        throw std::bad_alloc();

    return image;
}

bool ImageMemory::hasPixels (const juce::Image& image)
{
    return image.isValid() && juce::Image::BitmapData (image, juce::Image::BitmapData::readOnly).data != nullptr;
}

juce::String ImageMemory::reasonFromLibrary (const juce::String& message, const juce::String& work)
{
    // libpng, libtiff and giflib say it in many ways; a size beyond a limit the file's header
    // asked for is said otherwise ("beyond the ... limit"), and is the file's fault.
    static const char* const outOfMemory[] = { "out of memory", "insufficient memory", "failed to allocate",
                                               "cannot allocate", "unable to allocate", "no space for" };

    for (const auto* words : outOfMemory)
        if (message.containsIgnoreCase (words))
            return "not enough memory to " + work + " (" + message.trim() + ")";

    return message;
}

void ImageMemory::keepFreedPixels (bool keep, size_t limit)
{
    PixelKeeper::shared().setOn (keep, limit);
}

void ImageMemory::releaseKeptPixels()
{
    PixelKeeper::shared().freeAll();
}

ImageMemory::KeptPixels ImageMemory::keptPixels()
{
    return PixelKeeper::shared().counts();
}
