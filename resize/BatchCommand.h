#pragma once

#include "resize/DecodeOptions.h"
#include "resize/FormatCatalog.h"

#include <ostream>

/** pixolune-batch: the resize job without a window, for scripts. Same catalog, same worker
    code and the same output layout as the program. */
class BatchCommand final
{
public:
    struct Options
    {
        juce::String formats = "all";
        juce::File formatsFile;
        juce::File outputFolder;
        juce::StringArray inputs;
        juce::int64 maxPixels = DecodeOptions::defaultMaxPixels;
        bool showHelp = false;
    };

    /** Exit codes: 0 all written, 1 some files failed, 2 bad arguments or formats. */
    static int run (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool isTerminal);

    /** Parses the arguments; returns an error message, or nothing when they are fine. */
    static juce::String parseArguments (const juce::StringArray& args, Options& options);

    /** The catalog indices a --formats value names (1-based numbers, device names or "all");
        an error message when a token matches nothing. */
    static juce::String selectFormats (const juce::String& selection, const FormatCatalog& catalog, juce::Array<int>& indices);

    static juce::String helpText();

    /** One progress line: name, a bar, the count and the current file. */
    static juce::String progressLine (const juce::String& name, int done, int total, const juce::String& file, int barWidth = 24);

private:
    BatchCommand() = delete;
};
