/*
 * Words the format switches and translates a choice between switch indices and stored device
 * names. A stored text becomes indices through indicesForNames, and after a change namesToStore
 * merges the chosen names with stored ones this list lacks. namesForIndices converts the older
 * index selections into the same text of names. Names are compared trimmed, and isChoosable
 * decides for both directions which indices count.
 */
#include "mainscreen/FormatSwitches.h"

#include "core/NativePath.h"
#include "resize/FormatCatalog.h"

namespace
{
// The range test comes first, as getReference needs a valid index. It also turns down the -1 that
// namesForIndices uses for a malformed token.
bool isChoosable (const juce::Array<OutputFormat>& formats, int index, int switches)
{
    return juce::isPositiveAndBelow (index, juce::jmin (switches, formats.size())) && formats.getReference (index).isUsable();
}
} // namespace

// JPEG, a black background and a fit that is neither cover nor exact go unmentioned, so such a
// format shows its size alone in the brackets.
juce::String FormatSwitches::label (const OutputFormat& format)
{
    juce::StringArray parts;
    parts.add (juce::String (format.width) + " x " + juce::String (format.height));

    if (format.type == OutputFormat::Type::png)
        parts.add ("PNG");
    else if (format.type == OutputFormat::Type::webp)
        parts.add ("WebP");

    if (format.hasTransparentBackground())
        parts.add ("transparent");
    else if (format.background == juce::Colours::white)
        parts.add ("white");
    else if (format.background != juce::Colours::black)
        parts.add ("#" + format.background.toDisplayString (false));

    if (CanvasFitRules::shapeOf (format.fit) == OutputFormat::Fit::cover)
        parts.add ("cover");
    else if (CanvasFitRules::shapeOf (format.fit) == OutputFormat::Fit::exact)
        parts.add ("exact");

    // A middle dot, as a comma could be part of a name.
    return NativePath::forDisplay (format.deviceName.trim()) + " (" + parts.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 ")) + ")";
}

juce::String FormatSwitches::tooltip (const OutputFormat& format)
{
    const auto type = format.type == OutputFormat::Type::png ? "PNG" : (format.type == OutputFormat::Type::webp ? "WebP" : "JPEG");
    const auto quality = format.type == OutputFormat::Type::png ? juce::String() : " at quality " + juce::String (format.quality);
    return "Saved as " + juce::String (type) + quality + " in the folder " + NativePath::forDisplay (FormatCatalog::safeFolderName (format.deviceName));
}

juce::String FormatSwitches::namesText (const juce::Array<OutputFormat>& chosen)
{
    juce::StringArray names;

    for (const auto& format : chosen)
        names.add (format.deviceName.trim());

    return names.joinIntoString ("\n");
}

juce::Array<int> FormatSwitches::indicesForNames (const juce::String& namesText, const juce::Array<OutputFormat>& formats, int switches)
{
    juce::Array<int> indices;

    for (const auto& name : juce::StringArray::fromLines (namesText))
    {
        if (name.trim().isEmpty())
            continue;

        for (int i = 0; i < formats.size(); ++i)
        {
            // Skipping indices already taken lets equal names turn on successive formats: with
            // formats A, B, A the lines "A" and "A" give 0 and then 2.
            if (isChoosable (formats, i, switches) && ! indices.contains (i) && formats.getReference (i).deviceName.trim() == name.trim())
            {
                indices.add (i);
                break;
            }
        }
    }

    indices.sort();
    return indices;
}

juce::String FormatSwitches::namesToStore (const juce::String& storedNames, const juce::Array<OutputFormat>& chosen,
                                          const juce::Array<OutputFormat>& formats, int switches)
{
    // Unusable formats are included here, so a stored name of one is dropped unless chosen. With
    // switches A and B, stored names A and C and only B chosen, the result is B and C: A was
    // switched off, C belongs to another list.
    juce::StringArray onSwitches;
    for (int i = 0; i < juce::jmin (switches, formats.size()); ++i)
        onSwitches.add (formats.getReference (i).deviceName.trim());

    auto names = juce::StringArray::fromLines (namesText (chosen));
    names.removeEmptyStrings();

    for (const auto& name : juce::StringArray::fromLines (storedNames))
        if (name.trim().isNotEmpty() && ! onSwitches.contains (name.trim()))
            names.add (name.trim());

    return names.joinIntoString ("\n");
}

juce::String FormatSwitches::namesForIndices (const juce::String& selection, const juce::Array<OutputFormat>& formats, int switches)
{
    juce::Array<int> indices;

    for (const auto& token : selectionTokens (selection))
    {
        const auto text = token.trim();
        // Nine digits at most, since 999999999 still fits an int and ten digits might not. Signs
        // and other characters make the token -1.
        const auto index = text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 9 ? text.getIntValue() : -1;

        if (isChoosable (formats, index, switches))
            indices.addIfNotAlreadyThere (index);
    }

    indices.sort();
    juce::Array<OutputFormat> named;

    for (const auto index : indices)
        named.add (formats.getReference (index));

    return namesText (named);
}

juce::StringArray FormatSwitches::selectionTokens (const juce::String& selection)
{
    juce::StringArray tokens;
    tokens.addTokens (selection.trim(), ",", {});
    // "0,3," splits into "0", "3" and an empty token, which goes. The last token is dropped even
    // when it holds something, so "0,3" yields just "0". For an empty selection the index is -1
    // and remove does nothing.
    tokens.remove (tokens.size() - 1);
    return tokens;
}
