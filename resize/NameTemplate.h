#pragma once

#include "resize/OutputFormat.h"

#include <functional>
#include <string>
#include <vector>

/** The FileName of a format: the output name without its extension, in which {name} stands
    for the input's name without its extension, {device} for the device name (made a file name
    as its folder's is), {width} and {height} for the canvas size. */
class NameTemplate final
{
public:
    NameTemplate() = delete;

    /** Why a FileName cannot be used, or an empty string: an unknown or unclosed placeholder, a
        character no file name may hold on Linux or Windows, or a name that is empty or only
        dots and blanks, or longer than 255 bytes without its placeholders. */
    static juce::String check (const juce::String& text);

    /** The format's FileName with {device}, {width} and {height} put in, as UTF-8 pieces
        between the places where the input's stem goes; empty for "{name}" alone, so the
        outputs are named as they always were. The FileName must have passed check(). */
    static std::vector<std::string> piecesFor (const OutputFormat& format);

    /** Each format's stems, one plan per distinct name after its template (formats named
        alike share theirs, planned for the longest extension among them): `plan` makes the
        stems for a template's pieces and an extension length. */
    using Planner = std::function<juce::StringArray (const std::vector<std::string>& pieces, int extensionBytes)>;
    static std::vector<juce::StringArray> stemsForFormats (const juce::Array<OutputFormat>& formats, const Planner& plan);

    /** The names a FileName may use. */
    static constexpr const char* placeholders = "{name}, {device}, {width}, {height}";

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameTemplate)
};
