/*
 * Swaps the text between named comment markers of a help page for text made at run time; the two
 * public calls differ only in the marker name.
 */
#include "mainscreen/HelpPageText.h"

juce::String HelpPageText::withFormats (const juce::String& page, const juce::String& formats)
{
    return withSection (page, "formats", formats);
}

juce::String HelpPageText::withShortcuts (const juce::String& page, const juce::String& shortcuts)
{
    return withSection (page, "shortcuts", shortcuts);
}

juce::String HelpPageText::withSection (const juce::String& page, const juce::String& name, const juce::String& text)
{
    const auto open = "<!--" + name + "-->";
    const auto close = "<!--/" + name + "-->";

    juce::String result;
    int from = 0;

    for (;;)
    {
        const auto start = page.indexOf (from, open);
        const auto end = start < 0 ? -1 : page.indexOf (start + open.length(), close);

        if (end < 0)
            break;

        result << page.substring (from, start + open.length()) << text;
        // Goes on at the end marker, not past it, so the next round or the tail copies it and the
        // page keeps both markers.
        from = end;
    }

    return result + page.substring (from);
}
