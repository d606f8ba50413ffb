#include "core/ImageMemory.h"

#include <new>

juce::Image ImageMemory::make (juce::Image::PixelFormat format, int width, int height, bool clear)
{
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
