#include "resize/NameTemplate.h"

#include "core/TextHelpers.h"
#include "resize/FormatCatalog.h"

namespace
{
// Held back on both systems, so that one Formats.xml names files alike everywhere.
const juce::String forbidden ("/\\:*?\"<>|");

enum class Part { name, device, width, height };

std::optional<Part> partNamed (const juce::String& placeholder)
{
    if (placeholder == "name")   return Part::name;
    if (placeholder == "device") return Part::device;
    if (placeholder == "width")  return Part::width;
    if (placeholder == "height") return Part::height;
    return std::nullopt;
}

/** Walks the text: `literal` for each run of plain text, `placeholder` for each {...}. Returns
    the first problem of its syntax, or an empty string. */
template <typename Literal, typename Placeholder>
juce::String walk (const juce::String& text, Literal&& literal, Placeholder&& placeholder)
{
    for (int pos = 0; pos < text.length();)
    {
        const auto open = text.indexOfChar (pos, '{');
        const auto close = text.indexOfChar (pos, '}');

        if (close >= 0 && (open < 0 || close < open))
            return "a \"}\" without its \"{\"";

        if (open < 0)
        {
            literal (text.substring (pos));
            break;
        }

        literal (text.substring (pos, open));
        const auto end = text.indexOfChar (open + 1, '}');
        const auto nextOpen = text.indexOfChar (open + 1, '{');

        if (end < 0 || (nextOpen >= 0 && nextOpen < end))
            return "a \"{\" without its \"}\"";

        const auto name = text.substring (open + 1, end);
        const auto part = partNamed (name);

        if (! part.has_value())
            return "{" + name + "} is not one of " + NameTemplate::placeholders;

        placeholder (*part);
        pos = end + 1;
    }

    return {};
}
} // namespace

juce::String NameTemplate::check (const juce::String& text)
{
    juce::String plain;
    auto placeholdersUsed = 0;
    const auto syntax = walk (text, [&] (const juce::String& run) { plain << run; }, [&] (Part) { ++placeholdersUsed; });

    if (syntax.isNotEmpty())
        return "file name " + TextHelpers::inQuotes (text) + ": " + syntax;

    for (auto p = plain.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p < 0x20 || (*p >= 0x7f && *p <= 0x9f))
            return "file name " + TextHelpers::inQuotes (text) + " holds a control character";

        if (forbidden.containsChar (*p))
            return "file name " + TextHelpers::inQuotes (text) + " holds " + TextHelpers::inQuotes (juce::String::charToString (*p))
                   + ", which a file name cannot hold";
    }

    if (placeholdersUsed == 0 && plain.removeCharacters (". ").isEmpty())
        return "file name " + TextHelpers::inQuotes (text) + " gives no usable name";

    if (plain.getNumBytesAsUTF8() > 255)
        return "file name is longer than 255 bytes";

    return {};
}

std::vector<std::string> NameTemplate::piecesFor (const OutputFormat& format)
{
    if (format.fileName == OutputFormat::defaultFileName)
        return {};

    std::vector<std::string> pieces (1);
    const auto add = [&pieces] (const juce::String& run) { pieces.back().append (run.toRawUTF8()); };

    walk (format.fileName, add, [&] (Part part)
    {
        switch (part)
        {
            case Part::name:   pieces.emplace_back(); break;
            case Part::device: add (FormatCatalog::safeFolderName (format.deviceName)); break;
            case Part::width:  add (juce::String (format.width)); break;
            case Part::height: add (juce::String (format.height)); break;
        }
    });

    return pieces;
}

std::vector<juce::StringArray> NameTemplate::stemsForFormats (const juce::Array<OutputFormat>& formats, const Planner& plan)
{
    std::vector<std::vector<std::string>> piecesOfSlot;

    for (const auto& format : formats)
        piecesOfSlot.push_back (piecesFor (format));

    std::vector<juce::StringArray> stems ((size_t) formats.size());
    std::vector<bool> done ((size_t) formats.size(), false);

    for (size_t slot = 0; slot < piecesOfSlot.size(); ++slot)
    {
        if (done[slot])
            continue;

        int extensionBytes = 0;

        for (size_t other = slot; other < piecesOfSlot.size(); ++other)
            if (piecesOfSlot[other] == piecesOfSlot[slot])
                extensionBytes = juce::jmax (extensionBytes, (int) formats.getReference ((int) other).extension().getNumBytesAsUTF8());

        const auto planned = plan (piecesOfSlot[slot], extensionBytes);

        for (size_t other = slot; other < piecesOfSlot.size(); ++other)
        {
            if (piecesOfSlot[other] == piecesOfSlot[slot])
            {
                stems[other] = planned;
                done[other] = true;
            }
        }
    }

    return stems;
}
