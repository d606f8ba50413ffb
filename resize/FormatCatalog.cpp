/*
 * Reads the list of output formats from XML and checks each entry, and turns device names into
 * folder names. The various loads end in loadFrom, which replaces the formats, the source name and
 * the load error together. A list that cannot be read as such fails the load, while a faulty entry
 * stays in the list with its problems as text, for getProblems to report. The check and read
 * helpers return an empty string when they find nothing wrong, and leave a default in the format
 * where an optional attribute is absent.
 */
#include "resize/FormatCatalog.h"

#include "core/NativePath.h"
#include "core/SafeXmlReader.h"
#include "core/SettingsStore.h"
#include "core/TextFile.h"
#include "core/TextHelpers.h"
#include "resize/NameTemplate.h"

#include <BinaryData.h>

#include <limits>

namespace
{
// Keeps an absent attribute apart from an empty one: without Width the entry is told that it is
// missing, while Width="" reaches the number check and is refused as not a whole number.
std::optional<juce::String> attributeText (const juce::XmlElement& element, const char* name)
{
    if (! element.hasAttribute (name))
        return std::nullopt;

    return element.getStringAttribute (name);
}

/** A whole number from min to max, blanks around it allowed; value receives the number when
    the text is one that fits an int, else 0. */
juce::String checkWholeNumber (const juce::String& text, const char* what, int min, int max, int& value)
{
    value = 0;
    const auto trimmed = text.trim();
    auto digits = trimmed.getCharPointer();

    // A minus is read so that "-5" is reported as out of range, which says more than "not a number".
    const auto negative = *digits == '-';

    if (negative)
        ++digits;

    if (digits.isEmpty())
        return juce::String (what) + " " + TextHelpers::inQuotes (trimmed) + " is not a whole number";

    // Accumulating stops once past the int range, so long digit strings cannot wrap.
    constexpr juce::int64 intMax = std::numeric_limits<int>::max();
    // For "99999999999" the sum stops growing at 9999999999, the first value past the int range.
    // At most one digit is added to a value within that range, which a 64-bit number holds easily.
    juce::int64 magnitude = 0;

    for (auto p = digits; ! p.isEmpty(); ++p)
    {
        // Still tested after the sum has stopped growing, so a long run of digits with a letter at
        // its end is called not a number rather than out of range.
        if (*p < '0' || *p > '9')
            return juce::String (what) + " " + TextHelpers::inQuotes (trimmed) + " is not a whole number";

        if (magnitude <= intMax)
            magnitude = magnitude * 10 + (juce::int64) (*p - '0');
    }

    // Set before the range is tested, so a refused number can still reach the caller: "-5" stores
    // -5 and then fails against a minimum of 1. A number too large for an int leaves 0.
    if (magnitude <= intMax)
        value = (int) (negative ? -magnitude : magnitude);

    if (magnitude > intMax || value < min || value > max)
        return juce::String (what) + " " + trimmed + " is out of range (" + juce::String (min) + " to " + juce::String (max) + ")";

    return {};
}

/** black, white, transparent (in any case) or #RRGGBB; nullopt for anything else. */
std::optional<juce::Colour> backgroundColour (const juce::String& text)
{
    if (text.equalsIgnoreCase ("black"))
        return juce::Colours::black;

    if (text.equalsIgnoreCase ("white"))
        return juce::Colours::white;

    if (text.equalsIgnoreCase ("transparent"))
        return juce::Colours::transparentBlack;

    // The digits after the # give the colour and the alpha is always full: "#ff8000" becomes
    // 0xffff8000. The exact length of six rules out short forms and forms with their own alpha.
    const auto hex = text.substring (1);

    if (text.startsWithChar ('#') && hex.length() == 6 && hex.containsOnly ("0123456789abcdefABCDEF"))
        return juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) hex.getHexValue32()));

    return std::nullopt;
}
}

juce::String FormatCatalog::getBuiltInText()
{
    // Filled in by getNamedResource, which returns null for a name it does not know; the caller
    // then gets an empty text, which loadFrom treats like any other text to parse.
    int size = 0;
    const auto* data = BinaryData::getNamedResource ("Formats_xml", size);

    if (data == nullptr || size <= 0)
        return {};

    return juce::String::createStringFromData (data, size);
}

juce::String FormatCatalog::writeText (const juce::OwnedArray<juce::XmlElement>& entries)
{
    // One entry a line, as people write these lists by hand.
    const auto oneLine = juce::XmlElement::TextFormat().withoutHeader().singleLine();
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FORMATS>\n");

    for (const auto* entry : entries)
        text << "  " << entry->toString (oneLine) << "\n";

    return text + "</FORMATS>\n";
}

// The order is the precedence: load takes the first of these that exists, so a list in the
// settings folder hides one in the working directory.
juce::Array<juce::File> FormatCatalog::searchedFiles()
{
    return { SettingsStore::getSettingsFolder().getChildFile (fileName),
             juce::File::getCurrentWorkingDirectory().getChildFile (fileName) };
}

bool FormatCatalog::load()
{
    return load (searchedFiles());
}

bool FormatCatalog::load (const juce::Array<juce::File>& candidates)
{
    // Deliberately no fallback past an existing but unreadable file (a link to nothing too),
    // so the user learns that their own list was not used.
    for (const auto& file : candidates)
        if (NativePath::exists (file) || file.isSymbolicLink())
            return loadFromFile (file);

    return loadFrom (getBuiltInText(), builtInSourceName);
}

bool FormatCatalog::loadFromFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    juce::String text, reason;

    if (TextFile::read (file, maxFileBytes, "a formats file", text, reason))
    {
        if (text.isNotEmpty())
            return loadFrom (text, path);

        reason = "the file is empty";
    }

    // This path does not reach loadFrom, so the state is replaced here as well; otherwise the
    // formats of an earlier load would stay beside the new error.
    formats.clearQuick();
    sourceName = path;
    loadError = path + ": " + reason;
    return false;
}

bool FormatCatalog::loadFromText (const juce::String& xmlText)
{
    return loadFrom (xmlText, textSourceName);
}

// The old state goes first, so a failed load leaves no formats behind. True means that the text
// was a format list, even if it holds no entries or just faulty ones.
bool FormatCatalog::loadFrom (const juce::String& xmlText, const juce::String& source)
{
    formats.clearQuick();
    sourceName = source;
    loadError.clear();

    juce::String reason;
    const auto root = SafeXmlReader::parse (xmlText, reason);

    if (root == nullptr)
    {
        loadError = source + ": not a format list: " + reason;
        return false;
    }

    // Tag names match regardless of case, attribute names exactly.
    if (! root->getTagName().equalsIgnoreCase ("FORMATS"))
    {
        loadError = source + ": the root element is <" + root->getTagName() + ">, not <FORMATS>";
        return false;
    }

    for (const auto* child : root->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("FORMAT"))
            continue;

        OutputFormat format;
        // Kept with its surrounding blanks; the code that checks, shows or turns it into a folder
        // name trims it for itself.
        format.deviceName = child->getStringAttribute ("Device");

        // Every check runs even after one has failed, so that one load names all the problems of
        // an entry. The order matters: the sides are read before readOutputAttributes compares
        // them with the WebP limit, and Fit is read there before Enlarge adjusts it in
        // readNameAttributes.
        juce::StringArray problems;
        problems.add (checkRepeatedAttributes (*child));
        problems.add (checkDimension (attributeText (*child, "Width"), "width", format.width));
        problems.add (checkDimension (attributeText (*child, "Height"), "height", format.height));
        // Has to see the full name, before the shortening below brings it down to the limit and
        // hides that it was too long.
        problems.add (checkDeviceName (format.deviceName));

        // A name past the limit is kept only as far as a switch or a message can show it.
        if (const auto name = format.deviceName.trim(); NativePath::bytesOnDisk (name) > maxDeviceNameBytes)
            format.deviceName = NativePath::cutToBytesOnDisk (name, maxDeviceNameBytes) + juce::String::charToString (0x2026);

        problems.add (readOutputAttributes (*child, format));
        problems.add (readMetadataAttribute (*child, format));
        problems.add (readNameAttributes (*child, format));
        problems.add (readMaxSize (*child, format));

        // Checks that passed added empty strings, which would otherwise leave stray separators in
        // the joined text. An entry without problems ends up with an empty one.
        problems.removeEmptyStrings();
        format.problem = problems.joinIntoString ("; ");
        // Faulty entries are added too, so that an index in formats still matches the position
        // among the FORMAT elements, which getProblems reports.
        formats.add (format);
    }

    return true;
}

// The argument limits how many entries are looked at, not how many lines come back: with 3, a
// fault in the fourth entry is left out even if the first three are fine. Numbers in the lines
// start at 1.
juce::StringArray FormatCatalog::getProblems (int firstEntries) const
{
    juce::StringArray lines;

    for (int i = 0; i < juce::jmin (firstEntries, formats.size()); ++i)
    {
        const auto& format = formats.getReference (i);

        if (format.isUsable())
            continue;

        const auto name = format.deviceName.trim().isEmpty() ? juce::String ("(no name)")
                                                             : TextHelpers::inQuotes (NativePath::forDisplay (format.deviceName));
        lines.add ("Format " + juce::String (i + 1) + " " + name + ": " + format.problem);
    }

    return lines;
}

juce::String FormatCatalog::checkDeviceName (const juce::String& deviceName)
{
    // Blanks around the name are dropped everywhere, so only what is inside them counts.
    const auto name = deviceName.trim();

    if (name.isEmpty())
        return "has no device name";

    juce::StringArray problems;

    if (NativePath::bytesOnDisk (name) > maxDeviceNameBytes)
        problems.add ("the device name is longer than " + juce::String ((int) maxDeviceNameBytes) + " bytes");

    // Such characters would reach folder names and terminals, where they move the cursor,
    // recolour the text or hide what follows.
    const auto isControl = [] (juce::juce_wchar c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); };
    const auto isSurrogate = [] (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdfff; };
    auto control = false, surrogate = false;

    // The loop only notes what it meets, so a name with five control characters yields one
    // message, not five.
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        control = control || isControl (*p);
        surrogate = surrogate || isSurrogate (*p);
    }

    if (control)
        problems.add ("the device name holds a control character");

    // Only a character reference gives one: it is no character, and in a path the program
    // takes U+DC80 and up for a raw byte of a name that is not UTF-8.
    if (surrogate)
        problems.add ("the device name holds a surrogate code point, which is no character");

    return problems.joinIntoString ("; ");
}

juce::String FormatCatalog::checkRepeatedAttributes (const juce::XmlElement& entry)
{
    // JUCE's reader keeps every copy and answers with the first; which one was meant is unknown.
    juce::StringArray problems;

    // These are the names the loader reads, in the exact case it asks for. An attribute added to
    // the loader must be added here too, or its repeats go unreported.
    for (const auto* name : { "Device", "Width", "Height", "Type", "Quality", "Background", "Fit",
                              "Metadata", "FileName", "Enlarge", "MaxSize" })
    {
        int count = 0;

        for (int i = 0; i < entry.getNumAttributes(); ++i)
            if (entry.getAttributeName (i) == name)
                ++count;

        if (count > 1)
            problems.add (juce::String (name) + " is given " + (count == 2 ? juce::String ("twice") : juce::String (count) + " times"));
    }

    return problems.joinIntoString ("; ");
}

// Unlike the other attributes read from an entry's text, the sides have no default to fall back
// on, so a missing one is a problem in itself.
juce::String FormatCatalog::checkDimension (const std::optional<juce::String>& text, const char* what, int& value)
{
    value = 0;

    if (! text.has_value())
        return juce::String (what) + " is missing";

    return checkWholeNumber (*text, what, 1, maxDimension, value);
}

// Type is read first because the quality and background rules depend on it. Without a Type
// attribute the format's default type counts as known, so those rules apply to it as well.
juce::String FormatCatalog::readOutputAttributes (const juce::XmlElement& entry, OutputFormat& format)
{
    juce::StringArray problems;

    // Rules that depend on the type are left unsaid while the type itself is wrong.
    auto typeKnown = true;

    if (const auto text = attributeText (entry, "Type"))
    {
        const auto value = text->trim();

        if (value.equalsIgnoreCase ("jpeg"))
            format.type = OutputFormat::Type::jpeg;
        else if (value.equalsIgnoreCase ("png"))
            format.type = OutputFormat::Type::png;
        else if (value.equalsIgnoreCase ("webp"))
            format.type = OutputFormat::Type::webp;
        else
        {
            typeKnown = false;
            problems.add ("type " + TextHelpers::inQuotes (value) + " is not one of jpeg, png, webp");
        }
    }

    if (const auto text = attributeText (entry, "Quality"))
    {
        // Read into a local, so that a refused quality leaves the format's own value in place.
        int quality = 0;
        const auto problem = checkWholeNumber (*text, "quality", 1, 100, quality);

        if (problem.isNotEmpty())
            problems.add (problem);
        else if (typeKnown && format.type == OutputFormat::Type::png)
            problems.add ("quality is for jpeg and webp only; PNG is lossless");
        else
            format.quality = quality;
    }

    if (const auto text = attributeText (entry, "Background"))
    {
        const auto value = text->trim();

        if (const auto colour = backgroundColour (value))
        {
            // Stored before the next test, which asks the format about its background and type
            // rather than looking at the text.
            format.background = *colour;

            if (typeKnown && format.hasTransparentBackground() && format.type == OutputFormat::Type::jpeg)
                problems.add ("a transparent background needs type png or webp");
        }
        else
        {
            problems.add ("background " + TextHelpers::inQuotes (value) + " is not black, white, #RRGGBB or transparent");
        }
    }

    if (const auto text = attributeText (entry, "Fit"))
    {
        const auto value = text->trim();

        if (value.equalsIgnoreCase ("contain"))
            format.fit = OutputFormat::Fit::contain;
        else if (value.equalsIgnoreCase ("cover"))
            format.fit = OutputFormat::Fit::cover;
        else if (value.equalsIgnoreCase ("exact"))
            format.fit = OutputFormat::Fit::exact;
        else
            problems.add ("fit " + TextHelpers::inQuotes (value) + " is not one of contain, cover, exact");
    }

    // Sides out of every range are named once, by the size check.
    const auto longest = juce::jmax (format.width, format.height);

    if (format.type == OutputFormat::Type::webp && longest > maxWebpDimension && longest <= maxDimension)
        problems.add ("WebP sides are limited to " + juce::String (maxWebpDimension) + " pixels");

    return problems.joinIntoString ("; ");
}

juce::String FormatCatalog::readMetadataAttribute (const juce::XmlElement& entry, OutputFormat& format)
{
    // An absent attribute is no problem and leaves the mode the format started with.
    const auto text = attributeText (entry, "Metadata");

    if (! text.has_value())
        return {};

    if (! MetadataCopy::parseMode (*text, format.metadata))
        return "metadata " + TextHelpers::inQuotes (text->trim()) + " is not one of none, copyright, no-location, all";

    if (format.metadata != MetadataCopy::Mode::none && ! MetadataCopy::isAvailable())
    {
        // The problem is reported and the mode is set back as well, so the format does not go on
        // asking for something this build cannot do.
        format.metadata = MetadataCopy::Mode::none;
        return "metadata " + TextHelpers::inQuotes (text->trim()) + " is not supported by this build; only none is";
    }

    return {};
}

juce::String FormatCatalog::readNameAttributes (const juce::XmlElement& entry, OutputFormat& format)
{
    juce::StringArray problems;

    if (const auto text = attributeText (entry, "FileName"))
    {
        const auto value = text->trim();

        // The template is checked before it is stored, so a refused one leaves the format's
        // default name in use.
        if (const auto problem = NameTemplate::check (value); problem.isNotEmpty())
            problems.add (problem);
        else
            format.fileName = value;
    }

    if (const auto text = attributeText (entry, "Enlarge"))
    {
        const auto value = text->trim();

        // Enlarge has no field of its own: it changes the fit already in the format, which is why
        // it must come after Fit. Without the attribute the fit stays as it was chosen.
        if (value.equalsIgnoreCase ("yes") || value.equalsIgnoreCase ("no"))
            format.fit = CanvasFitRules::withEnlarging (format.fit, value.equalsIgnoreCase ("yes"));
        else
            problems.add ("enlarge " + TextHelpers::inQuotes (value) + " is not yes or no");
    }

    return problems.joinIntoString ("; ");
}

// Makes one folder name out of a device name by replacing what the system does not allow, so
// "Phone/Tablet" becomes "Phone_Tablet". A name of blanks gives an empty string, which the caller
// has to expect.
juce::String FormatCatalog::safeFolderName (const juce::String& deviceName)
{
    // Surrounding blanks are invisible in a file browser and easy to mistype.
    auto name = deviceName.trim();

    if (name.isEmpty())
        return {};

   #if JUCE_WINDOWS
    juce::String legal;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        legal += (*p < 32 || juce::String ("<>:\"/\\|?*").containsChar (*p)) ? juce::juce_wchar ('_') : *p;

    name = legal;

    // Windows drops trailing dots, which would leave nothing of these names.
    if (name.containsOnly ("."))
        name = juce::String::repeatedString ("_", name.length());

    // CON and the like stay reserved whatever extension follows, so the mark goes before it.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false);
    // The stem is compared without its trailing blanks and in any case, so "con.txt" is caught and
    // becomes "con_.txt".
    const auto reserved = juce::StringArray::fromTokens ("CON PRN AUX NUL COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 COM9 "
                                                         "LPT1 LPT2 LPT3 LPT4 LPT5 LPT6 LPT7 LPT8 LPT9",
                                                         false);

    if (reserved.contains (stem.trimEnd(), true))
        name = stem + "_" + name.substring (stem.length());

    // Cut after the underscore was added, since that lengthens the name, and before trailing dots
    // and blanks are dropped, since the cut may leave one at the end.
    name = NativePath::cutToBytesOnDisk (name, 255);

    while (name.endsWithChar ('.') || name.endsWithChar (' '))
        name = name.dropLastCharacters (1);

    // A name such as ". ." passes the test for dots alone but loses everything in the loop above.
    if (name.isEmpty())
        name = "_";
   #else
    // Trimmed again because the cut may fall just after a blank inside the name.
    name = NativePath::cutToBytesOnDisk (name.replaceCharacter ('/', '_'), 255).trimEnd();

    // These two would mean the folder itself and its parent; ".." becomes "__".
    if (name == "." || name == "..")
        name = juce::String::repeatedString ("_", name.length());
   #endif

    return name;
}

// Reads a number with an optional unit: "1.5 MB" splits into "1.5" and "mb" and gives 1500000. The
// result is 0 whenever a problem is returned.
juce::String FormatCatalog::parseByteSize (const juce::String& text, juce::int64& bytes)
{
    bytes = 0;
    const auto trimmed = text.trim();
    const auto bad = [&] { return "maximum size " + TextHelpers::inQuotes (trimmed) + " is not a size such as 300KB, 1MB or 1024KiB"; };

    auto end = 0;
    auto dots = 0;

    // Takes the leading digits and dots; whatever follows must be a unit, with blanks allowed
    // between the two.
    while (end < trimmed.length() && (juce::CharacterFunctions::isDigit (trimmed[end]) || trimmed[end] == '.'))
        dots += trimmed[end++] == '.' ? 1 : 0;

    const auto number = trimmed.substring (0, end);
    const auto unit = trimmed.substring (end).trim().toLowerCase();

    // Tested before the number, because the scan stops at the minus and "-5KB" would otherwise be
    // reported as badly written.
    if (trimmed.startsWithChar ('-') && trimmed.length() > 1)
        return "maximum size " + TextHelpers::inQuotes (trimmed) + " is not above 0";

    // Refuses text that starts with no number, a lone dot, and more than one dot as in "1.2.3".
    if (number.isEmpty() || dots > 1 || number == ".")
        return bad();

    // Units with an i count in powers of 1024, the others in powers of 1000: 300KB is 300000 bytes
    // and 300KiB is 307200. No unit means bytes.
    static const std::pair<const char*, double> units[] = { { "", 1.0 },       { "b", 1.0 },
                                                            { "kb", 1.0e3 },   { "mb", 1.0e6 },
                                                            { "gb", 1.0e9 },   { "kib", 1024.0 },
                                                            { "mib", 1048576.0 }, { "gib", 1073741824.0 } };
    const auto* found = std::find_if (std::begin (units), std::end (units), [&] (const auto& u) { return unit == u.first; });

    if (found == std::end (units))
        return bad();

    if (dots > 0 && found->second == 1.0)
        return "maximum size " + TextHelpers::inQuotes (trimmed) + " is not a whole number of bytes";

    // More than any picture the catalog allows could need; also keeps the product in range.
    constexpr double largest = 1.0e12;
    // Compared as a double before the conversion, which is undefined for values a 64-bit integer
    // cannot hold. Exactly 1000GB still passes.
    const auto value = number.getDoubleValue() * found->second;

    if (value > largest)
        return "maximum size " + TextHelpers::inQuotes (trimmed) + " is over 1000 GB";

    // Rounded down, so that a fraction of a byte never raises the limit.
    bytes = (juce::int64) std::floor (value);

    if (bytes < minMaxBytes)
    {
        bytes = 0;
        return "maximum size " + TextHelpers::inQuotes (trimmed) + " is under " + juce::String (minMaxBytes) + " bytes";
    }

    return {};
}

juce::String FormatCatalog::readMaxSize (const juce::XmlElement& entry, OutputFormat& format)
{
    const auto text = attributeText (entry, "MaxSize");

    if (! text.has_value())
        return {};

    juce::int64 bytes = 0;
    const auto problem = parseByteSize (*text, bytes);

    // Stored on success alone, so a refused size leaves the format with the limit it started with,
    // as an absent attribute does.
    if (problem.isEmpty())
        format.maxBytes = bytes;

    return problem;
}
