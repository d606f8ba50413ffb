#include "resize/FormatCatalog.h"

#include <BinaryData.h>

juce::String FormatCatalog::getBuiltInText()
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource ("Formats_xml", size);

    if (data == nullptr || size <= 0)
        return {};

    return juce::String::createStringFromData (data, size);
}

bool FormatCatalog::load()
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (fileName);

    // An existing but unreadable file gives empty text: deliberately no fallback, so the
    // user learns that their own list was not used.
    const auto text = file.exists() ? file.loadFileAsString() : getBuiltInText();
    return loadFromText (text);
}

bool FormatCatalog::loadFromText (const juce::String& xmlText)
{
    formats.clearQuick();

    const auto root = juce::parseXML (xmlText);

    // Tag names match regardless of case, attribute names exactly.
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("FORMATS"))
        return false;

    for (const auto* child : root->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("FORMAT"))
            continue;

        formats.add ({ child->getStringAttribute ("Device"),
                       child->getIntAttribute ("Width"),
                       child->getIntAttribute ("Height") });
    }

    return true;
}

juce::String FormatCatalog::safeFolderName (const juce::String& deviceName)
{
    // One plain folder name: no separators, no climbing out, nothing absolute.
    auto name = juce::File::createLegalFileName (deviceName.replaceCharacters ("/\\", "__")).trim();

    while (name.startsWith ("."))
        name = name.substring (1);

    if (name.isEmpty() && deviceName.isNotEmpty())
        name = "_";

    return name;
}
