/*
 * Looks up files built into the program by name and hands them out as raw bytes, text or images.
 * Text and images both go through find(), so an absent resource ends up as null with size 0 in one
 * place and the loaders need no error handling of their own.
 */
#include "resources/EmbeddedResources.h"

#include <BinaryData.h>

namespace EmbeddedResources
{
juce::String toResourceName (const juce::String& fileName)
{
    return fileName.replaceCharacter ('.', '_').removeCharacters ("-");
}

const char* find (const juce::String& fileName, int& size)
{
    size = 0;
    const auto name = toResourceName (fileName);

    if (name.isEmpty())
        return nullptr;

    const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size);

    if (data == nullptr || size <= 0)
    {
        size = 0;
        return nullptr;
    }

    return data;
}

juce::String loadText (const juce::String& fileName)
{
    int size = 0;
    const auto* data = find (fileName, size);

    juce::String text;
    text.preallocateBytes ((size_t) size * 2 + 1);   // at most two UTF-8 bytes per character

    // Size 0 ends the loop at once, so null data is never read. The cast through unsigned char
    // keeps byte 0xE9 as character 0xE9 instead of a negative number.
    for (int i = 0; i < size && data[i] != 0; ++i)
        text += (juce::juce_wchar) (unsigned char) data[i];
    return text;
}

juce::Image loadImage (const juce::String& fileName)
{
    int size = 0;
    const auto* data = find (fileName, size);
    return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
}
} // namespace EmbeddedResources
