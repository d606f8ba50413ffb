#include "core/NativePath.h"

juce::String NativePath::fromBytes (const char* bytes, size_t size)
{
    return juce::String::fromUTF8 (bytes, (int) size);
}

std::string NativePath::bytesOf (const juce::String& path)
{
    return path.toStdString();
}

juce::String NativePath::forDisplay (const juce::String& text)
{
    return text;
}
