#pragma once

#include <juce_core/juce_core.h>

/** What the help page says that is known only when the program runs. */
class HelpPageText final
{
public:
    HelpPageText() = delete;

    /** The page with the text between every <!--formats--> and <!--/formats--> replaced by
        the formats this build reads, so that the page never names one it cannot. A start
        without its end is left as it is. */
    static juce::String withFormats (const juce::String& page, const juce::String& formats);

    /** Likewise between <!--shortcuts--> and <!--/shortcuts-->: the keys the screen answers. */
    static juce::String withShortcuts (const juce::String& page, const juce::String& shortcuts);

private:
    static juce::String withSection (const juce::String& page, const juce::String& name, const juce::String& text);
};
