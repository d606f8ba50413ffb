#pragma once

#include <juce_core/juce_core.h>

/** The rules that turn a job's inputs into output paths: one plain name per input, unique
    within the job, joined to its folder without any parser that gives "~", "/" or ".." a
    meaning. */
class OutputPaths final
{
public:
    OutputPaths() = delete;

    /** The output file names for a job's inputs, in input order: the input's name with the
        given extension (".jpg" unless said otherwise); when a name is taken already (compared
        without regard to case, so that case-insensitive drives are safe too), " (2)", " (3)"...
        is added to the stem of the later input. A stem too long for the usual limit of 255
        bytes is cut before the suffix. */
    static juce::StringArray outputNamesFor (const juce::StringArray& inputPaths, const juce::String& extension = ".jpg");

    /** The same names without their extension, cut to leave room for `extensionBytes`: a job
        whose formats write different types gives every input the same stem in every folder by
        planning once for its longest extension. */
    static juce::StringArray outputStemsFor (const juce::StringArray& inputPaths, int extensionBytes);

    /** The file `name` directly inside `folder`. `name` must be one plain component. */
    static juce::File childOf (const juce::File& folder, const juce::String& name);

    /** A key that is equal for two paths exactly when they name the same existing file
        (symlinks, "..", hard links and letter case of the path all resolved by the system);
        for a path that does not exist, its absolute path (on Windows its folder's real path
        and its name, lower-cased). */
    static juce::String identityOf (const juce::File& file);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputPaths)
};
