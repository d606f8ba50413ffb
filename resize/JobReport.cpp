/*
 * Turns a finished job's result into the words people read: a title, a dialog message, a full
 * report and a one-line summary. Failures and lowered qualities are first gathered as lines by
 * failureLines and qualityLines; dialogMessage then shows the first few with short names, while
 * fullText lists them all with full paths. The sentence above the failures comes from blame, which
 * both ask for only once there are lines to introduce. Nothing is kept between calls, so the
 * functions can be called in any order on the same result.
 */
#include "resize/JobReport.h"

#include "core/NativePath.h"
#include "resize/FormatEncoder.h"

namespace
{
// Anything but exactly 1 takes the plural, zero included: "1 file", "0 files".
juce::String plural (int n, const juce::String& one, const juce::String& many)
{
    return juce::String (n) + " " + (n == 1 ? one : many);
}

// Every name in the report is shown, never passed raw: the text goes to a terminal, a
// dialog and a report file, all for people.
juce::String shown (const juce::String& text)
{
    return NativePath::forDisplay (text);
}

// The home folder itself is not its own child, so it is shown in full rather than as "~/".
juce::String shownPath (const juce::File& file)
{
   #if JUCE_WINDOWS
    return shown (file.getFullPathName());
   #else
    // The usual short form of a path in the home folder, so it fits the dialog.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return shown (file.isAChildOf (home) ? "~/" + file.getRelativePathFrom (home) : file.getFullPathName());
   #endif
}

// Gives written over total for each format, in the result's order: 3 of 5 and 5 of 5 become "A
// 3/5, B 5/5".
juce::String writtenSummary (const ResizeJob::Result& result)
{
    juce::StringArray parts;

    for (const auto& format : result.formats)
        parts.add (shown (format.format.deviceName) + " " + juce::String (format.written) + "/" + juce::String (format.total));

    return parts.joinIntoString (", ");
}
} // namespace

juce::String JobReport::title (const ResizeJob::Result& result)
{
    // Tested before success, so a stopped job is called that whatever it managed or failed to
    // write.
    if (result.stopped)
        return "STOPPED";

    return result.succeeded() ? "SUCCESS" : "ERROR";
}

// The order of the lines matters, because the dialog shows only the first few: whole formats that
// failed come first, then single inputs in the order they first failed, then the problems met
// while reading the list.
juce::StringArray JobReport::failureLines (const ResizeJob::Result& result, bool fullPaths)
{
    // The same input failing for the same reason in several formats is said once.
    struct Line
    {
        juce::String input, reason;
        juce::StringArray formats;
    };

    std::vector<Line> lines;
    juce::StringArray text;

    // A format that failed every file for one reason (its folder) is said once.
    juce::StringArray wholeFormats;

    for (const auto& format : result.formats)
    {
        juce::StringArray reasons;
        int count = 0;

        for (const auto& failure : result.failures)
            if (failure.format == format.format.deviceName)
            {
                reasons.addIfNotAlreadyThere (failure.reason);
                ++count;
            }

        // With 5 files, 5 failures and one shared reason, the format gets a single line ending in
        // "(5 files)". Two different reasons, or 4 failures out of 5, leave the failures to be
        // listed by input below. A lone file is left to that list as well, since there its name
        // can be given.
        if (count == format.total && count > 1 && reasons.size() == 1)
        {
            wholeFormats.add (format.format.deviceName);
            text.add (shown (format.format.deviceName + ": " + reasons[0]) + " (" + plural (count, "file", "files") + ")");
        }
    }

    for (const auto& failure : result.failures)
    {
        // Already covered by the format's own line above.
        if (wholeFormats.contains (failure.format))
            continue;

        // Input and reason must both match, so one image that fails for two reasons gets two
        // lines. The search runs over all lines so far, which keeps them in first-seen order at a
        // cost that grows with the number of distinct failures.
        auto it = std::find_if (lines.begin(), lines.end(), [&] (const Line& l)
                                { return l.input == failure.input && l.reason == failure.reason; });

        if (it == lines.end())
            lines.push_back ({ failure.input, failure.reason, { failure.format } });
        else
            it->formats.add (failure.format);
    }

    for (const auto& line : lines)
    {
        const auto name = fullPaths ? line.input : NativePath::fileNameOf (line.input);
        // Compared with all formats of the job, including those summed up above: if one of three
        // formats failed as a whole and an input failed in the other two, 2 is not 3 and both are
        // named. With a single format the name would add nothing, so it is left out.
        const auto inAll = line.formats.size() == (int) result.formats.size() && result.formats.size() > 1;
        const auto where = inAll || result.formats.size() == 1 ? juce::String() : " (" + line.formats.joinIntoString (", ") + ")";
        text.add (shown (name + where + ": " + line.reason));
    }

    // These already carry their own path and reason, so `fullPaths` does not affect them.
    for (const auto& problem : result.inputProblems)
        text.add (shown (problem));

    return text;
}

// A specific sentence is chosen only when one of the three kinds occurred without the other two; a
// mixture gets the general one at the end.
juce::String JobReport::blame (const ResizeJob::Result& result)
{
    bool unreadable = false, unwritable = false, protectedInput = false;

    for (const auto& failure : result.failures)
    {
        unreadable     = unreadable     || failure.kind == FileFailure::Kind::unreadable;
        unwritable     = unwritable     || failure.kind == FileFailure::Kind::unwritable;
        protectedInput = protectedInput || failure.kind == FileFailure::Kind::protectedInput;
    }

    // A listed path that gave no image counts as unreadable, even though no format recorded a
    // failure for it.
    unreadable = unreadable || ! result.inputProblems.isEmpty();

    if (unreadable && ! unwritable && ! protectedInput)
        return "Some images could not be read:";

    if (unwritable && ! unreadable && ! protectedInput)
        return "Some files could not be written:";

    if (protectedInput && ! unreadable && ! unwritable)
        return "Some outputs would have replaced their own inputs and were not written:";

    return "Some files could not be processed:";
}

// Success returns early and never mentions the report file. Otherwise a stopped job's counts and
// the failures can both appear, one after the other.
juce::String JobReport::dialogMessage (const ResizeJob::Result& result, const juce::File& reportFile, int maxNamed)
{
    if (result.succeeded())
    {
        const auto lowered = qualityLines (result, false);

        if (lowered.isEmpty())
            return "All files have been converted.";

        // Counts outputs, not inputs: one image lowered in two formats reads "2 files were".
        auto message = "All files have been converted; " + plural (lowered.size(), "file was", "files were")
                       + " written at a lower quality to fit the maximum size:";

        // With 5 lines and `maxNamed` 3, three are shown, followed by "and 2 more."
        for (int i = 0; i < juce::jmin (maxNamed, lowered.size()); ++i)
            message << "\n" << lowered[i];

        if (lowered.size() > maxNamed)
            message << "\nand " << (lowered.size() - maxNamed) << " more.";

        return message;
    }

    juce::String message;

    if (result.stopped)
        message << "Stopped. Written: " << writtenSummary (result) << ".";

    const auto lines = failureLines (result, false);

    if (! lines.isEmpty())
    {
        // Separates the failures from the "Stopped" sentence, and avoids a blank first line when
        // there is none.
        if (message.isNotEmpty())
            message << "\n";

        message << blame (result);

        for (int i = 0; i < juce::jmin (maxNamed, lines.size()); ++i)
            message << "\n" << lines[i];

        if (lines.size() > maxNamed)
            message << "\nand " << (lines.size() - maxNamed) << " more.";
    }

    // A default-constructed File means that no report was written to point to.
    if (reportFile != juce::File() && (! lines.isEmpty() || result.stopped))
        message << "\nReport: " << shownPath (reportFile);

    return message;
}

juce::String JobReport::fullText (const ResizeJob::Result& result)
{
    juce::String text;
    text << title (result) << "\n"
         << plural (result.numInputs, "image", "images") << " into " << plural ((int) result.formats.size(), "format", "formats")
         << " under " << shown (result.outputRoot.getFullPathName()) << "\n\n";

    for (const auto& format : result.formats)
    {
        // May be empty, in which case the comma goes too and the brackets hold just the size.
        const auto output = format.format.describeOutput();
        text << shown (format.format.deviceName) << " (" << format.format.width << " x " << format.format.height
             << (output.isNotEmpty() ? ", " + output : juce::String()) << "): "
             << format.written << " of " << format.total << " written to " << shown (format.folder.getFullPathName())
             << (format.stopped ? ", stopped" : "") << "\n";
    }

    const auto notes = qualityLines (result, true);

    if (! notes.isEmpty())
    {
        text << "\nWritten at a lower quality to fit the maximum size:\n";

        for (const auto& line : notes)
            text << "  " << line << "\n";
    }

    const auto lines = failureLines (result, true);

    if (! lines.isEmpty())
    {
        text << "\n" << blame (result) << "\n";

        for (const auto& line : lines)
            text << "  " << line << "\n";
    }

    return text;
}

juce::String JobReport::writtenLine (const ResizeJob::Result& result)
{
    int files = 0, formats = 0;

    for (const auto& format : result.formats)
    {
        files += format.written;
        // Formats that wrote nothing are not counted: 3, 0 and 2 files written give "5 files
        // written in 2 formats".
        formats += format.written > 0 ? 1 : 0;
    }

    return plural (files, "file", "files") + " written in " + plural (formats, "format", "formats")
         + " to " + shownPath (result.outputRoot) + ".";
}

juce::StringArray JobReport::qualityLines (const ResizeJob::Result& result, bool fullPaths)
{
    juce::StringArray lines;

    for (const auto& format : result.formats)
    {
        // Without a maximum size no quality is lowered to fit, so the format's outputs need not be
        // looked up.
        if (format.format.maxBytes <= 0)
            continue;

        // An empty note means there is nothing to tell about that output. The short form puts the
        // format's name before the file name, as the same image may appear under several formats.
        for (const auto& output : format.writtenOutputs)
            if (const auto note = FormatEncoder::noteFor (output); note.isNotEmpty())
                lines.add (shown ((fullPaths ? output : format.format.deviceName + "/" + NativePath::fileNameOf (output)) + ": " + note));
    }

    return lines;
}
