#pragma once

#include "imageio/DecodeOptions.h"
#include "resize/FormatCatalog.h"

#include <iostream>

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
        juce::StringArray fileLists;   // --files-from sources in order; "-" is standard input
        bool nulSeparated = false;
        int shardIndex = 1;
        int shardCount = 1;
        bool jsonSummary = false;
        juce::int64 maxPixels = DecodeOptions::defaultMaxPixels;
        int threads = 0;                 // 0: the CPUs the process may use
        juce::int64 memoryBytes = 0;     // 0: a share of the memory the process may use
        bool verbose = false;
        bool quiet = false;              // no progress lines: a share's log stays small
        bool showHelp = false;
    };

    /** Exit codes: 0 all written, 1 some files failed, 2 bad arguments or formats. Lists
        given as "-" are read from `in`. Every write to `out` and `err` is checked: one that
        fails makes a 0 into 1, with a message on `err` naming what was lost and why. */
    static int run (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool isTerminal,
                    std::istream& in = std::cin);

    /** Parses the arguments; returns an error message, or nothing when they are fine. */
    static juce::String parseArguments (const juce::StringArray& args, Options& options);

    /** The catalog indices a --formats value names (1-based numbers, device names or "all");
        an error message when a token matches nothing. */
    static juce::String selectFormats (const juce::String& selection, const FormatCatalog& catalog, juce::Array<int>& indices);

    /** Reads a whole number from 1 to `maximum`, digits only, as --threads and --memory take;
        false (and `value` untouched) for anything else. */
    static bool parseCount (const juce::String& text, juce::int64 maximum, juce::int64& value);

    /** Reads a --shard value "K/N" (1 <= K <= N); an error message when it is not one. */
    static juce::String parseShard (const juce::String& text, int& index, int& count);

    /** The paths of a --files-from list held whole, split as FileList splits a streamed one:
        one per line (a trailing CR is dropped), or NUL-separated; empty entries are skipped.
        Fails on NUL bytes in a line list, UTF-16 and entries longer than any path. */
    static juce::String splitFileList (const juce::MemoryBlock& data, bool nulSeparated, juce::StringArray& paths);

    static juce::String helpText();

    /** What --list prints under a usable format: each attribute as Formats.xml writes it
        (Type="png"), one a line. */
    static juce::StringArray attributeLines (const OutputFormat& format);

    /** One progress line: name, a bar, the count and the current file, both shown as
        NativePath::forDisplay does, since the line goes to a terminal. */
    static juce::String progressLine (const juce::String& name, int done, int total, const juce::String& file, int barWidth = 24);

private:
    struct WriteCheck;
    static int runChecked (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool isTerminal,
                           std::istream& in, WriteCheck& check);

    BatchCommand() = delete;
};
