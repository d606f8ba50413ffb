#pragma once

#include <juce_graphics/juce_graphics.h>

/** Software images whose pixel memory is checked. JUCE takes a picture's pixels from malloc and,
    when malloc says no, leaves a valid image with no pixels behind it; any write to it crashes. */
class ImageMemory final
{
public:
    ImageMemory() = delete;

    /** A software image of this format and size; std::bad_alloc when there is no memory for its
        pixels, so a failed allocation takes the same way out as any other. */
    static juce::Image make (juce::Image::PixelFormat format, int width, int height, bool clear);

    /** True when the image has memory behind its pixels (a null image has none). */
    static bool hasPixels (const juce::Image& image);

    /** A library's error message as a reason: "not enough memory to <work> (<message>)" when
        the message says its memory ran out, in any of the libraries' words, else the message. */
    static juce::String reasonFromLibrary (const juce::String& message, const juce::String& work);

    /** Whether make() keeps the pixels of large pictures once their images are gone, up to
        `limit` bytes, and gives them to the next pictures of about their size. Where the C
        library's heap hands every large block back to the system at once (Windows'), each new
        picture would otherwise fault in fresh zeroed pages. Off at start; off frees what is kept. */
    static void keepFreedPixels (bool keep, size_t limit = 512 * 1024 * 1024);

    /** Memory for a picture's other large buffers (a codec's arrays of the whole picture), from
        the same kept blocks while keepFreedPixels() is on, else from malloc; null when there is
        none. Given back with freeBlock() only. */
    static void* allocateBlock (size_t bytes) noexcept;
    static void freeBlock (void* block) noexcept;

    /** Frees what keepFreedPixels() holds, keeping it on. */
    static void releaseKeptPixels();

    /** For tests and the benchmark's log: how many large pictures were given kept pixels, and
        how many bytes are kept now. */
    struct KeptPixels
    {
        juce::int64 reused = 0, bytesKept = 0;
    };

    static KeptPixels keptPixels();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageMemory)
};
