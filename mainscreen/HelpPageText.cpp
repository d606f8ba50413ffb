#include "mainscreen/HelpPageText.h"

juce::String HelpPageText::withFormats (const juce::String& page, const juce::String& formats)
{
    static const juce::String open ("<!--formats-->");
    static const juce::String close ("<!--/formats-->");

    juce::String result;
    int from = 0;

    for (;;)
    {
        const auto start = page.indexOf (from, open);
        const auto end = start < 0 ? -1 : page.indexOf (start + open.length(), close);

        if (end < 0)
            break;

        result << page.substring (from, start + open.length()) << formats;
        from = end;
    }

    return result + page.substring (from);
}
