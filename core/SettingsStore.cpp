#include "core/SettingsStore.h"

#include "core/SafeXmlReader.h"
#include "core/TextFile.h"

#include <utility>

namespace
{
const char* const fileTag = "PROPERTIES";
const char* const valueTag = "VALUE";
const char* const nameAttribute = "name";
const char* const valueAttribute = "val";
} // namespace

juce::File SettingsStore::getSettingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Talvorin")
        .getChildFile ("Pixolune");
}

SettingsStore::SettingsStore()
    : file (getSettingsFolder().getChildFile ("Pixolune.globals"))
{
    load();

    // Creates the folder and the file at first start; a folder that cannot be made just
    // leaves the program without memory.
    save();
}

SettingsStore::~SettingsStore()
{
    stopTimer();

    if (needsSaving)
        save();
}

juce::String SettingsStore::getSettingOrDefault (const juce::String& key, const juce::String& defaultValue) const
{
    const juce::ScopedLock sl (lock);
    const auto value = values.getValue (key, {});
    return value.isEmpty() ? defaultValue : value;
}

void SettingsStore::setValue (const juce::String& key, const juce::String& value)
{
    const juce::ScopedLock sl (lock);

    if (key.isEmpty() || (values.containsKey (key) && values[key] == value))
        return;

    values.set (key, value);
    needsSaving = true;
    startTimer (saveDelayMilliseconds);
}

bool SettingsStore::hasValue (const juce::String& key) const
{
    const juce::ScopedLock sl (lock);
    return values.containsKey (key);
}

void SettingsStore::removeValue (const juce::String& key)
{
    const juce::ScopedLock sl (lock);

    if (! values.containsKey (key))
        return;

    values.remove (juce::StringRef (key));
    needsSaving = true;
    startTimer (saveDelayMilliseconds);
}

void SettingsStore::reload()
{
    load();
}

juce::String SettingsStore::takeDamageNotice()
{
    const juce::ScopedLock sl (lock);
    return std::exchange (damageNotice, {});
}

juce::String SettingsStore::readValues (const juce::String& text, juce::StringPairArray& values)
{
    juce::String reason;
    const auto root = SafeXmlReader::parse (text, reason);

    if (root == nullptr)
        return "not a settings file: " + reason;

    if (! root->hasTagName (fileTag))
        return "the root element is <" + root->getTagName() + ">, not <" + fileTag + ">";

    for (const auto* entry : root->getChildWithTagNameIterator (valueTag))
    {
        const auto name = entry->getStringAttribute (nameAttribute);

        // Older files kept a value that looked like XML as a child element.
        if (name.isNotEmpty())
            values.set (name, entry->getFirstChildElement() != nullptr
                                  ? entry->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                  : entry->getStringAttribute (valueAttribute));
    }

    return {};
}

juce::String SettingsStore::setAsideName (const juce::String& fileName, juce::Time when)
{
    return fileName + ".damaged-" + when.formatted ("%Y%m%d-%H%M%S");
}

void SettingsStore::timerCallback()
{
    save();
}

void SettingsStore::load()
{
    const juce::ScopedLock sl (lock);

    // None yet (also a link to nothing): the first start, which save() ends.
    if (! file.exists())
        return;

    juce::String text, reason;

    if (TextFile::read (file, maxFileBytes, "a settings file", text, reason))
    {
        // Holds nothing to keep or to warn about.
        if (text.isEmpty())
            return;

        juce::StringPairArray read (false);
        reason = readValues (text, read);

        if (reason.isEmpty())
        {
            values.addArray (read);
            mayWrite = true;
            return;
        }
    }

    // Kept for a look (it may hold choices worth copying back), and out of the way of the next start.
    const auto now = juce::Time::getCurrentTime();
    auto aside = file.getSiblingFile (setAsideName (file.getFileName(), now));

    for (int n = 2; aside.exists() || aside.isSymbolicLink(); ++n)
        aside = file.getSiblingFile (setAsideName (file.getFileName(), now) + "-" + juce::String (n));

    const auto where = file.getFullPathName();

    if (file.moveFileTo (aside))
    {
        mayWrite = true;
        damageNotice = "The settings file " + where + " could not be read (" + reason + "). It was set aside as "
                     + aside.getFileName() + ", and Pixolune starts with its default settings.";
    }
    else
    {
        mayWrite = false;
        damageNotice = "The settings file " + where + " could not be read (" + reason + ") nor set aside. Pixolune starts with its "
                     + "default settings and leaves that file as it is, so the choices made now are not remembered.";
    }
}

bool SettingsStore::save()
{
    const juce::ScopedLock sl (lock);
    stopTimer();

    if (! mayWrite || file.isDirectory() || ! file.getParentDirectory().createDirectory())
        return false;

    // Every value as an attribute: read back as it was, whatever it holds.
    juce::XmlElement document (fileTag);

    for (int i = 0; i < values.size(); ++i)
    {
        auto* entry = document.createNewChildElement (valueTag);
        entry->setAttribute (nameAttribute, values.getAllKeys()[i]);
        entry->setAttribute (valueAttribute, values.getAllValues()[i]);
    }

    // Written to a temporary file and moved into place, so a failed write leaves the old one.
    if (! document.writeTo (file, {}))
        return false;

    needsSaving = false;
    return true;
}
