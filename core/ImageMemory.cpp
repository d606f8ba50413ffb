#include "core/ImageMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace
{
/** Where a kept block's memory comes from. On Windows address space is reserved for twice the
    block and committed as it is used, so a block given to a larger picture grows in place and
    faults in only its new pages: a job's pictures are of many sizes. Elsewhere, malloc's. */
struct SystemMemory
{
    void* memory = nullptr;
    size_t capacity = 0, room = 0;   // usable now, and at most in place

#if JUCE_WINDOWS
    static SystemMemory take (size_t bytes)
    {
        constexpr size_t granularity = 64 * 1024;
        const auto room = bytes <= std::numeric_limits<size_t>::max() / 4 ? (2 * bytes + granularity - 1) & ~(granularity - 1) : bytes;

        if (auto* reserved = VirtualAlloc (nullptr, room, MEM_RESERVE, PAGE_NOACCESS))
        {
            if (VirtualAlloc (reserved, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr)
                return { reserved, bytes, room };

            VirtualFree (reserved, 0, MEM_RELEASE);
        }

        return {};
    }

    bool grow (size_t bytes)
    {
        if (bytes > room || VirtualAlloc (memory, bytes, MEM_COMMIT, PAGE_READWRITE) == nullptr)
            return false;

        capacity = bytes;
        return true;
    }

    void free() { VirtualFree (memory, 0, MEM_RELEASE); }
#else
    static SystemMemory take (size_t bytes)
    {
        auto* memory = std::malloc (bytes);
        return memory != nullptr ? SystemMemory { memory, bytes, bytes } : SystemMemory {};
    }

    bool grow (size_t) { return false; }
    void free() { std::free (memory); }
#endif
};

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

    // Below this the heap reuses its own blocks; Windows' gives those from about 1 MB back to the
    // system when they are freed, and a codec's arrays are often just under that.
    static constexpr size_t smallest = 512 * 1024;

    bool isOn() const noexcept { return on.load(); }

    void setOn (bool keep, size_t newLimit)
    {
        const std::lock_guard<std::mutex> guard (lock);
        on = keep;
        limit = newLimit;

        if (! keep)
            freeAllLocked();
    }

    /** A block of at least `bytes`, kept or new; no memory when there is none. */
    SystemMemory take (size_t bytes)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            auto best = blocks.end(), growable = blocks.end();

            // A block much larger than asked would sit idle where a picture of its size could use
            // it; of those that can grow to the size, the one with most pages in use already.
            for (auto b = blocks.begin(); b != blocks.end(); ++b)
            {
                if (b->capacity >= bytes && b->capacity - bytes <= bytes / 4
                    && (best == blocks.end() || b->capacity < best->capacity))
                    best = b;
                else if (b->capacity < bytes && b->room >= bytes && (growable == blocks.end() || b->capacity > growable->capacity))
                    growable = b;
            }

            if (best == blocks.end() && growable != blocks.end())
            {
                const auto before = growable->capacity;

                if (growable->grow (bytes))
                {
                    kept += growable->capacity - before;
                    best = growable;
                }
            }

            if (best != blocks.end())
            {
                const auto block = *best;
                kept -= block.capacity;
                blocks.erase (best);
                ++reused;
                return block;
            }
        }

        return SystemMemory::take (bytes);
    }

    void giveBack (SystemMemory block)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (on && block.capacity <= limit)
            {
                // The oldest go first: a job's next pictures are most like its last.
                while (kept + block.capacity > limit && ! blocks.empty())
                {
                    blocks.front().free();
                    kept -= blocks.front().capacity;
                    blocks.erase (blocks.begin());
                }

                blocks.push_back (block);
                kept += block.capacity;
                return;
            }
        }

        block.free();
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
    void freeAllLocked()
    {
        for (auto& b : blocks)
            b.free();

        blocks.clear();
        kept = 0;
    }

    std::mutex lock;
    std::atomic<bool> on { false };
    size_t limit = 0, kept = 0;
    juce::int64 reused = 0;
    std::vector<SystemMemory> blocks;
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
        block = PixelKeeper::shared().take (bytes);
        data = static_cast<juce::uint8*> (block.memory);

        if (data == nullptr)
            throw std::bad_alloc();

        if (clear)
            std::memset (data, 0, bytes);
    }

    ~KeptPixelData() override { PixelKeeper::shared().giveBack (block); }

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
    SystemMemory block;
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

namespace
{
// Before each block its capacity and room, which the caller does not keep, in as many bytes as
// malloc aligns to. A small block is malloc's, with no room.
constexpr size_t blockHeader = alignof (std::max_align_t);
static_assert (blockHeader >= 2 * sizeof (size_t), "no room for a block's header");
} // namespace

void* ImageMemory::allocateBlock (size_t bytes) noexcept
{
    if (bytes > std::numeric_limits<size_t>::max() / 2 - blockHeader)
        return nullptr;

    SystemMemory block;

    // Called from C libraries, through which nothing may be thrown.
    try
    {
        if (bytes + blockHeader < PixelKeeper::smallest)
            block = { std::malloc (bytes + blockHeader), bytes + blockHeader, 0 };
        else
            block = PixelKeeper::shared().take (bytes + blockHeader);
    }
    catch (...)
    {
        return nullptr;
    }

    auto* memory = static_cast<char*> (block.memory);

    if (memory == nullptr)
        return nullptr;

    std::memcpy (memory, &block.capacity, sizeof (size_t));
    std::memcpy (memory + sizeof (size_t), &block.room, sizeof (size_t));
    return memory + blockHeader;
}

void ImageMemory::freeBlock (void* memory) noexcept
{
    if (memory == nullptr)
        return;

    SystemMemory block;
    block.memory = static_cast<char*> (memory) - blockHeader;
    std::memcpy (&block.capacity, block.memory, sizeof (size_t));
    std::memcpy (&block.room, static_cast<char*> (block.memory) + sizeof (size_t), sizeof (size_t));

    if (block.room == 0)
    {
        std::free (block.memory);
        return;
    }

    try
    {
        PixelKeeper::shared().giveBack (block);
    }
    catch (...)
    {
        block.free();
    }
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
