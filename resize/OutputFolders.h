#pragma once

#include <juce_core/juce_core.h>

/** The format folders of a job, inside the output folder. The output folder is the user's
    choice and may be a link; nothing under it may, as a link there would send outputs
    elsewhere and replace files there. */
class OutputFolders final
{
public:
    OutputFolders() = delete;

    /** Why nothing may be written into `name` inside root: it is a link (or on Windows a
        junction), wherever it points. Nothing when it is not. */
    static juce::String linkRefusal (const juce::File& root, const juce::String& name);

    /** Makes the folder `name` directly inside the existing folder root, relative to root as it
        is opened (not by a path that could meet a link); one there already is fine, another
        job or share may have just made it. */
    static juce::Result make (const juce::File& root, const juce::String& name);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputFolders)
};
