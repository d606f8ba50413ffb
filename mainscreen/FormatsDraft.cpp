/*
 * Keeps a format list in memory as XML elements, edits them by index and asks FormatCatalog what
 * is wrong with each. loadText() fills the list, the editing methods change it, and toText() gives
 * the text that is compared with savedText to tell whether anything has changed. loadedNames runs
 * beside entries, one name per index, so an insertion, removal or swap has to be done on both.
 * Once the caller has stored the text, markSaved() makes the current state the new baseline and
 * reports the renames.
 */
#include "mainscreen/FormatsDraft.h"

#include "core/SafeXmlReader.h"
#include "resize/FormatCatalog.h"

namespace
{
bool isRequired (const juce::String& attribute)
{
    return attribute == "Device" || attribute == "Width" || attribute == "Height";
}

/** The field a part of the catalog's reason is about, or empty. */
juce::String fieldOf (const juce::String& part)
{
    // "Width is given twice" and the like name the attribute itself.
    for (const auto& name : FormatsDraft::fieldNames())
        if (part.startsWith (name + " is given"))
            return name;

    // Tested ahead of the prefixes below, so such a part goes to Device even when it starts with
    // another field's name.
    if (part.contains ("device name"))
        return "Device";

    if (part.startsWith ("WebP sides"))
        return "Width";

    if (part.startsWith ("a transparent background"))
        return "Background";

    for (const auto& name : FormatsDraft::fieldNames())
    {
        // A part that starts "Maximum size" or "File name" matches only through this spoken form,
        // as the attribute names have no space.
        const auto spoken = name == "FileName" ? juce::String ("file name") : name == "MaxSize" ? juce::String ("maximum size") : name;

        if (part.startsWithIgnoreCase (name) || part.startsWithIgnoreCase (spoken))
            return name;
    }

    return {};
}
} // namespace

const juce::StringArray& FormatsDraft::fieldNames()
{
    // setValue() places a new attribute by its index here, so reordering these names changes the
    // order in the written text.
    static const juce::StringArray names { "Device", "Width", "Height", "Type", "Quality", "Background",
                                           "Fit", "MaxSize", "Metadata", "FileName", "Enlarge" };
    return names;
}

bool FormatsDraft::loadText (const juce::String& xmlText, juce::String& reason, bool asEdit)
{
    // The catalog's own reading decides what is a format document.
    FormatCatalog check;

    if (! check.loadFromText (xmlText))
    {
        reason = check.getLoadError().fromFirstOccurrenceOf (": ", false, false);
        return false;
    }

    // Parsed a second time for the elements themselves, since the draft edits XML and not the
    // catalog's entries.
    const auto root = SafeXmlReader::parse (xmlText, reason);

    if (root == nullptr)
        return false;

    // Cleared only after both readings have succeeded, which is what leaves the current list in
    // place on a failure.
    entries.clear();
    loadedNames.clear();

    for (const auto* child : root->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("FORMAT"))
            continue;

        // A deep copy, because root and its children are deleted when this method returns. The tag
        // is set again since "format" in any case is accepted above.
        auto* copy = entries.add (new juce::XmlElement (*child));
        copy->setTagName ("FORMAT");
        // An empty name tells markSaved() that the entry had no earlier one, so an imported list
        // reports no renames.
        loadedNames.add (asEdit ? juce::String() : child->getStringAttribute ("Device").trim());
    }

    // With asEdit the old savedText stays, and the new list counts as changed when its text
    // differs from that.
    if (! asEdit)
        savedText = toText();

    return true;
}

juce::String FormatsDraft::value (int index, const juce::String& attribute) const
{
    return juce::isPositiveAndBelow (index, entries.size()) ? entries[index]->getStringAttribute (attribute) : juce::String();
}

void FormatsDraft::setValue (int index, const juce::String& attribute, const juce::String& text)
{
    if (! juce::isPositiveAndBelow (index, entries.size()))
        return;

    auto& element = *entries[index];

    if (text.isEmpty() && ! isRequired (attribute))
    {
        element.removeAttribute (attribute);
        return;
    }

    // A new attribute goes where the fields put it, so written lists read in one order.
    if (! element.hasAttribute (attribute))
    {
        // Copies the attributes in order and slips the new one in before the first that belongs
        // after it: Quality (index 4) added to Device, Width, Height and Metadata (index 8) lands
        // before Metadata. Attributes without a field have index -1, so they never trigger the
        // insertion.
        juce::XmlElement rebuilt ("FORMAT");
        const auto position = fieldNames().indexOf (attribute);

        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto name = element.getAttributeName (i);
            const auto other = fieldNames().indexOf (name);

            if (position >= 0 && other > position && ! rebuilt.hasAttribute (attribute))
                rebuilt.setAttribute (attribute, text);

            rebuilt.setAttribute (name, element.getAttributeValue (i));
        }

        // Reached without the attribute when no later one was met, or when it has no field; it
        // then goes last.
        if (! rebuilt.hasAttribute (attribute))
            rebuilt.setAttribute (attribute, text);

        element = rebuilt;
        return;
    }

    element.setAttribute (attribute, text);
}

juce::String FormatsDraft::unusedName (const juce::String& base) const
{
    const auto taken = [this] (const juce::String& name)
    {
        for (const auto* e : entries)
            if (e->getStringAttribute ("Device").trim() == name)
                return true;
        return false;
    };

    if (! taken (base))
        return base;

    // Ends because each taken name needs an entry of its own. With "New format" and "New format 2"
    // in the list the result is "New format 3".
    for (int n = 2;; ++n)
        if (const auto name = base + " " + juce::String (n); ! taken (name))
            return name;
}

int FormatsDraft::add (int index)
{
    if (entries.size() >= maxEntries)
        return -1;

    const auto at = juce::isPositiveAndBelow (index, entries.size()) ? index + 1 : entries.size();
    auto* element = entries.insert (at, new juce::XmlElement ("FORMAT"));
    element->setAttribute ("Device", unusedName ("New format"));
    element->setAttribute ("Width", "1080");
    element->setAttribute ("Height", "1080");
    loadedNames.insert (at, {});
    return at;
}

int FormatsDraft::duplicate (int index)
{
    if (entries.size() >= maxEntries || ! juce::isPositiveAndBelow (index, entries.size()))
        return -1;

    auto* element = entries.insert (index + 1, new juce::XmlElement (*entries[index]));
    // entries[index] is still the original here, since the copy went in after it.
    element->setAttribute ("Device", unusedName (entries[index]->getStringAttribute ("Device").trim() + " copy"));
    loadedNames.insert (index + 1, {});
    return index + 1;
}

void FormatsDraft::remove (int index)
{
    if (! juce::isPositiveAndBelow (index, entries.size()))
        return;

    entries.remove (index);
    loadedNames.remove (index);
}

int FormatsDraft::move (int index, int step)
{
    const auto to = index + step;

    // At either end of the list the index comes back unchanged and nothing moves.
    if (! juce::isPositiveAndBelow (index, entries.size()) || ! juce::isPositiveAndBelow (to, entries.size()))
        return index;

    entries.swap (index, to);
    // The loaded name travels with its entry; otherwise markSaved() would take a move for two
    // renames.
    loadedNames.getReference (index).swapWith (loadedNames.getReference (to));
    return to;
}

juce::String FormatsDraft::problem (int index) const
{
    if (! juce::isPositiveAndBelow (index, entries.size()))
        return {};

    // A document of this entry alone, read by the catalog: its reason is the catalog's own.
    juce::OwnedArray<juce::XmlElement> one;
    // The array deletes what it holds, so it gets a copy and the draft keeps its own element.
    one.add (new juce::XmlElement (*entries[index]));

    FormatCatalog catalog;

    if (! catalog.loadFromText (FormatCatalog::writeText (one)) || catalog.isEmpty())
        return catalog.getLoadError();

    return catalog[0].problem;
}

juce::StringPairArray FormatsDraft::fieldProblems (int index) const
{
    juce::StringPairArray byField (false);

    for (const auto& part : juce::StringArray::fromTokens (problem (index), ";", {}))
    {
        const auto text = part.trim();

        if (text.isEmpty())
            continue;

        const auto field = fieldOf (text);
        // Two parts can concern one field: "Width is given twice" and a part starting "WebP sides"
        // both go under Width, joined in the order the catalog gave them.
        const auto before = byField[field];
        byField.set (field, before.isEmpty() ? text : before + "; " + text);
    }

    return byField;
}

juce::StringArray FormatsDraft::problems() const
{
    juce::StringArray lines;

    for (int i = 0; i < entries.size(); ++i)
        if (const auto text = problem (i); text.isNotEmpty())
            lines.add ("Format " + juce::String (i + 1) + " \"" + value (i, "Device").trim() + "\": " + text);

    return lines;
}

juce::String FormatsDraft::toText() const
{
    return FormatCatalog::writeText (entries);
}

juce::StringPairArray FormatsDraft::markSaved()
{
    juce::StringPairArray renamed (false);

    for (int i = 0; i < entries.size(); ++i)
    {
        const auto now = value (i, "Device").trim();

        // Compared before the loaded name is replaced below. An entry loaded as "Phone" and now
        // called "Tablet" gives the pair Phone, Tablet; a new entry has no loaded name and is
        // passed over.
        if (loadedNames[i].isNotEmpty() && loadedNames[i] != now)
            renamed.set (loadedNames[i], now);

        loadedNames.set (i, now);
    }

    // Taken after the loop only for the baseline: hasChanges() is false from here until an edit
    // alters the text.
    savedText = toText();
    return renamed;
}
