#include <gtest/gtest.h>

#include "core/ImageMemory.h"

namespace
{
/** Turns the keeping on for one test and off again, whatever the test does. */
struct Keeping
{
    explicit Keeping (size_t limit) { ImageMemory::keepFreedPixels (true, limit); }
    ~Keeping() { ImageMemory::keepFreedPixels (false); }
};

void paint (juce::Image& image, juce::uint8 value)
{
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < bitmap.height; ++y)
        std::memset (bitmap.getLinePointer (y), value, (size_t) (bitmap.width * bitmap.pixelStride));
}

bool isAll (const juce::Image& image, juce::uint8 value)
{
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < bitmap.height; ++y)
        for (int n = 0; n < bitmap.width * bitmap.pixelStride; ++n)
            if (bitmap.getLinePointer (y)[n] != value)
                return false;

    return true;
}
} // namespace

TEST (KeptPixels, APicturesFreedPixelsGoToTheNextOfAboutItsSize)
{
    const Keeping keeping (64 * 1024 * 1024);
    const auto before = ImageMemory::keptPixels().reused;

    {
        auto first = ImageMemory::make (juce::Image::RGB, 1001, 700, false);
        paint (first, 0x5a);
    }

    EXPECT_GE (ImageMemory::keptPixels().bytesKept, 1001 * 3 * 700);

    // Slightly smaller: reused, laid out as JUCE's own software images, and cleared when asked.
    auto second = ImageMemory::make (juce::Image::RGB, 1000, 700, true);
    EXPECT_EQ (ImageMemory::keptPixels().reused, before + 1);
    EXPECT_TRUE (isAll (second, 0));
    const juce::Image::BitmapData bitmap (second, juce::Image::BitmapData::readOnly);
    EXPECT_EQ (bitmap.lineStride, 3000);
    EXPECT_EQ (bitmap.pixelStride, 3);

    // A copy is a picture of its own; drawing into it works as into any image.
    auto copy = second.createCopy();
    juce::Graphics (copy).fillAll (juce::Colours::white);
    EXPECT_TRUE (isAll (copy, 0xff));
    EXPECT_TRUE (isAll (second, 0));
}

TEST (KeptPixels, KeepsNoMoreThanItsLimitAndNothingOnceOff)
{
    const auto before = ImageMemory::keptPixels().reused;

    {
        const Keeping keeping (8 * 1024 * 1024);

        // Each about 3 MB: the limit holds two, the oldest goes first.
        for (int i = 0; i < 4; ++i)
            ImageMemory::make (juce::Image::RGB, 1024 + i * 300, 1024, false);

        EXPECT_LE (ImageMemory::keptPixels().bytesKept, 8 * 1024 * 1024);

        // Far smaller than any kept block, or small enough for the heap: nothing is given.
        ImageMemory::make (juce::Image::RGB, 700, 700, false);
        ImageMemory::make (juce::Image::ARGB, 64, 64, false);
        EXPECT_EQ (ImageMemory::keptPixels().reused, before);

        ImageMemory::releaseKeptPixels();
        EXPECT_EQ (ImageMemory::keptPixels().bytesKept, 0);
        ImageMemory::make (juce::Image::RGB, 1024, 1024, false);
        EXPECT_GT (ImageMemory::keptPixels().bytesKept, 0);
    }

    EXPECT_EQ (ImageMemory::keptPixels().bytesKept, 0);
    ImageMemory::make (juce::Image::RGB, 1024, 1024, false);
    EXPECT_EQ (ImageMemory::keptPixels().bytesKept, 0);
}

TEST (KeptPixels, ACodecsLargeBlocksShareTheKeptMemoryAndSmallOnesDoNot)
{
    constexpr size_t large = 3 * 1024 * 1024;

    {
        const Keeping keeping (64 * 1024 * 1024);
        const auto before = ImageMemory::keptPixels();

        // The whole block is usable, and once freed a picture of about its size takes it.
        auto* block = static_cast<juce::uint8*> (ImageMemory::allocateBlock (large));
        ASSERT_NE (block, nullptr);
        std::memset (block, 0x11, large);
        ImageMemory::freeBlock (block);
        EXPECT_GE (ImageMemory::keptPixels().bytesKept, before.bytesKept + (juce::int64) large);

        auto picture = ImageMemory::make (juce::Image::RGB, 1024, 1000, true);
        EXPECT_EQ (ImageMemory::keptPixels().reused, before.reused + 1);
        EXPECT_TRUE (isAll (picture, 0));
        picture = {};

        // And a freed picture's pixels serve the next block.
        auto* again = ImageMemory::allocateBlock (large);
        EXPECT_EQ (ImageMemory::keptPixels().reused, before.reused + 2);
        ImageMemory::freeBlock (again);

        // A small block is the heap's.
        const auto keptNow = ImageMemory::keptPixels().bytesKept;
        auto* small = ImageMemory::allocateBlock (4096);
        ASSERT_NE (small, nullptr);
        std::memset (small, 0x22, 4096);
        ImageMemory::freeBlock (small);
        EXPECT_EQ (ImageMemory::keptPixels().bytesKept, keptNow);
    }

    // Off, blocks are made and freed all the same, and nothing is kept.
    auto* block = ImageMemory::allocateBlock (large);
    ASSERT_NE (block, nullptr);
    ImageMemory::freeBlock (block);
    ImageMemory::freeBlock (nullptr);
    EXPECT_EQ (ImageMemory::keptPixels().bytesKept, 0);
}
