/*
 * Turns a command line into one resize job, follows it to its end and reports the outcome as an
 * exit code. run() drives the steps in a fixed order: parse the arguments, load the catalog,
 * choose formats, plan the job, start it, then poll its progress until it has finished. The
 * parsing and selecting helpers touch no stream; they hand back a message, empty when all is well,
 * and run() prints it. Formats change shape on the way, from the text of the option to catalog
 * indices to copies held by slot.
 */
#include "resize/BatchCommand.h"

#include "resize/ImageDecoders.h"
#include "resize/ImgProcessorThread.h"
#include "resize/JobReport.h"
#include "resize/ResizeJob.h"

juce::String BatchCommand::helpText()
{
    return "Usage: pixolune-batch [--formats LIST] [--formats-file FILE] [--max-pixels N] --out DIR FILE|FOLDER...\n"
           "\n"
           "Resizes every image into each chosen format: scaled to fit with its aspect kept,\n"
           "centred on black, written as JPEG into DIR/<format name>/<image name>.jpg.\n"
           "\n"
           "  --formats LIST        comma-separated format numbers (1 is the first format),\n"
           "                        device names (any case), or all (the default)\n"
           "  --formats-file FILE   read the formats from FILE instead of Formats.xml in the\n"
           "                        working directory (or the built-in list when there is none)\n"
           "  --out DIR             output folder, created when missing\n"
           "  --max-pixels N        refuse images of more than N pixels (default "
           + juce::String (DecodeOptions::defaultMaxPixels) + ");\n"
           "                        larger ones need about 3 to 8 bytes of memory per pixel\n"
           "  --list                show the formats and exit\n"
           "  --help                show this text\n"
           "\n"
           "Folders are searched (not recursively) for " + ImageDecoders::describeFormats() + " images,\n"
           "recognised by their content whatever their names; a file named twice is resized once. Every input gets its own output: when two inputs would\n"
           "share a name (a/pic.jpg and b/pic.jpg, or x.png and x.jpg) the later one is written\n"
           "as \"pic (2).jpg\", then \"pic (3).jpg\" and so on. An output that would replace an\n"
           "input of the job is not written. Files are replaced whole or not at all.\n"
           "\n"
           "Exit status: 0 when every file of every format was written, 1 when some failed or\n"
           "could not be read, 2 for bad arguments, an unreadable format file, an unusable\n"
           "format, or formats that would share a folder.\n";
}

// Fills options while it reads, so after an error they are only partly set. A repeated option
// overrides the earlier one, while inputs add up.
juce::String BatchCommand::parseArguments (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Moves the loop's own index on, so the value is not read again as an option or an input.
        // It is taken as it stands, even when it begins with a dash.
        const auto value = [&] (juce::String& target) -> bool
        {
            if (i + 1 >= args.size())
                return false;
            target = args[++i];
            return true;
        };

        if (arg == "--help" || arg == "-h")
        {
            options.showHelp = true;
        }
        else if (arg == "--list")
        {
            // The request to list travels in the formats field itself; the check after the loop
            // and run() both look for this text. A later --formats replaces it.
            options.formats = "--list";
        }
        else if (arg == "--formats")
        {
            // A value such as "," passes here and is turned down by selectFormats(), which finds
            // no token in it.
            if (! value (options.formats) || options.formats.trim().isEmpty())
                return "--formats needs a list of format numbers or names";
        }
        else if (arg == "--formats-file")
        {
            juce::String path;
            if (! value (path) || path.isEmpty())
                return "--formats-file needs a file name";
            options.formatsFile = ResizeJob::fileForPath (path);
        }
        else if (arg == "--out")
        {
            juce::String path;
            if (! value (path) || path.isEmpty())
                return "--out needs a folder";
            options.outputFolder = ResizeJob::fileForPath (path);
        }
        else if (arg == "--max-pixels")
        {
            juce::String number;
            if (! value (number) || ! DecodeOptions::parsePixelCount (number, options.maxPixels))
                return "--max-pixels needs a whole number of pixels, such as 300000000";
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            return "unknown option " + arg;
        }
        else
        {
            options.inputs.add (arg);
        }
    }

    // Help and the list need neither folder nor input. The whole line has been read by now, so an
    // unknown option is still an error beside --help.
    if (options.showHelp || options.formats == "--list")
        return {};

    if (options.outputFolder == juce::File())
        return "--out is required";

    if (options.inputs.isEmpty())
        return "no input files or folders given";

    return {};
}

// The indices are zero-based, without duplicates and in the order asked for. After an error they
// may hold the tokens accepted before it, so the caller must not use them.
juce::String BatchCommand::selectFormats (const juce::String& selection, const FormatCatalog& catalog, juce::Array<int>& indices)
{
    indices.clear();

    if (selection.trim().equalsIgnoreCase ("all"))
    {
        // The unusable ones have been listed already; "all" means all that can be used.
        for (int i = 0; i < catalog.size(); ++i)
            if (catalog[i].isUsable())
                indices.add (i);
        return indices.isEmpty() ? juce::String ("the format list has no usable format") : juce::String();
    }

    // Quotes keep a comma inside a device name: "A, B",2 gives two tokens, and unquoted() then
    // strips the marks.
    for (auto token : juce::StringArray::fromTokens (selection, ",", "\""))
    {
        token = token.trim().unquoted();

        if (token.isEmpty())
            continue;

        int found = -1;

        // Digits alone are a position, never a name, so a device named only with digits has to be
        // chosen by its number. In a catalog of 5, "3" gives index 2; the extra test for 0 is
        // needed because the JUCE check lets zero through.
        if (token.containsOnly ("0123456789"))
        {
            const auto number = token.getIntValue();
            if (juce::isPositiveAndNotGreaterThan (number, catalog.size()) && number > 0)
                found = number - 1;
        }
        else
        {
            // Stops at the first match, so of two devices with the same name the earlier one is
            // taken.
            for (int i = 0; i < catalog.size() && found < 0; ++i)
                if (catalog[i].deviceName.equalsIgnoreCase (token))
                    found = i;
        }

        if (found < 0)
            return "no format \"" + token + "\" (there are " + juce::String (catalog.size()) + "; see --list)";

        // A format asked for by itself is refused with its reason, whereas "all" passes over it.
        if (! catalog[found].isUsable())
            return "format " + juce::String (found + 1) + " \"" + catalog[found].deviceName + "\" cannot be used: " + catalog[found].problem;

        indices.addIfNotAlreadyThere (found);
    }

    return indices.isEmpty() ? juce::String ("no format chosen") : juce::String();
}

juce::String BatchCommand::progressLine (const juce::String& name, int done, int total, const juce::String& file, int barWidth)
{
    // With 3 of 8 done and a width of 24, 9 places are filled and 15 are dashes. Rounding down
    // keeps the bar short of full until done reaches total; the 64-bit product cannot overflow on
    // large counts. An empty job shows a full bar.
    const auto filled = total > 0 ? (int) ((juce::int64) done * barWidth / total) : barWidth;
    return name.paddedRight (' ', 18).substring (0, 18) + " ["
         + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", barWidth - filled) + "] "
         + juce::String (done).paddedLeft (' ', juce::String (total).length()) + "/" + juce::String (total)
         + (file.isNotEmpty() ? "  " + file : juce::String());
}

// Every return of 2 comes before job.start(); once the job runs, the result is 0 or 1.
int BatchCommand::run (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool isTerminal)
{
    Options options;

    if (const auto problem = parseArguments (args, options); problem.isNotEmpty())
    {
        err << "pixolune-batch: " << problem << "\n" << "Try 'pixolune-batch --help'." << std::endl;
        return 2;
    }

    if (options.showHelp)
    {
        out << helpText();
        return 0;
    }

    FormatCatalog catalog;
    bool loaded = false;

    if (options.formatsFile != juce::File())
    {
        if (! options.formatsFile.existsAsFile())
        {
            err << "pixolune-batch: " << options.formatsFile.getFullPathName() << " does not exist" << std::endl;
            return 2;
        }
        loaded = catalog.loadFromFile (options.formatsFile);
    }
    else
    {
        loaded = catalog.load();
    }

    if (! loaded)
    {
        err << "pixolune-batch: the format definitions could not be read: " << catalog.getLoadError() << std::endl;
        return 2;
    }

    // Needs the loaded catalog but no selection, so it sits between the two. Unusable formats stay
    // in the list with their reason, which keeps the numbers equal to those --formats takes.
    if (options.formats == "--list")
    {
        for (int i = 0; i < catalog.size(); ++i)
            out << (i + 1) << "\t" << catalog[i].deviceName << "\t" << catalog[i].width << " x " << catalog[i].height
                << (catalog[i].isUsable() ? juce::String() : "\tcannot be used: " + catalog[i].problem) << "\n";
        return 0;
    }

    // These do not end the run; only choosing an unusable format, or having no usable one, does.
    for (const auto& problem : catalog.getProblems())
        err << "pixolune-batch: " << problem << std::endl;

    juce::Array<int> chosen;
    if (const auto problem = selectFormats (options.formats, catalog, chosen); problem.isNotEmpty())
    {
        err << "pixolune-batch: " << problem << std::endl;
        return 2;
    }

    // From here on a format is known by its slot in this array, not its catalog index: "5,2" puts
    // catalog entry 4 in slot 0 and entry 1 in slot 1.
    juce::Array<OutputFormat> formats;
    for (auto index : chosen)
        formats.add (catalog[index]);

    ResizeJob job (options.inputs, options.outputFolder, formats);
    job.setMaxPixels (options.maxPixels);

    if (const auto refusal = job.plan(); refusal.isNotEmpty())
    {
        // No report follows on this path, so the input problems are printed ahead of the refusal.
        for (const auto& p : job.getInputProblems())
            err << "pixolune-batch: " << p << "\n";
        err << "pixolune-batch: " << refusal << std::endl;
        return 2;
    }

    job.start();

    const auto total = job.getInputs().size();
    const auto nameOf = [&] (int slot)
    {
        return formats[slot].deviceName;
    };

    // The count last printed for each slot; -1 differs from any real count, so a slot that
    // finishes with 0 done still gets its line.
    std::vector<int> reported ((size_t) formats.size(), -1);

    for (bool running = true; running;)
    {
        // Asked before the progress is read, so one more pass follows the finish and shows the
        // final counts.
        running = ! job.isFinished();

        if (isTerminal)
        {
            for (int slot = 0; slot < formats.size(); ++slot)
            {
                const auto p = job.getProgress (slot);
                // Clears the line first, or a shorter file name would leave the end of the longer
                // one behind.
                out << "\r\x1b[2K" << progressLine (nameOf (slot), p.done, total, p.file) << "\n";
            }
            // Climbs back over the block, 3 lines for 3 formats, so the next pass draws on top of
            // it. The last pass stays below, where the report goes.
            if (running)
                out << "\x1b[" << formats.size() << "A";
        }
        else
        {
            for (int slot = 0; slot < formats.size(); ++slot)
            {
                const auto p = job.getProgress (slot);
                // Without a terminal a line appears only when the count has changed, so a log does
                // not repeat itself; files completed between two polls share one line.
                if (p.done != reported[(size_t) slot] && (p.done > 0 || p.finished))
                {
                    reported[(size_t) slot] = p.done;
                    out << nameOf (slot) << ": " << p.done << "/" << total << (p.file.isNotEmpty() ? " " + p.file : juce::String()) << "\n";
                }
            }
        }

        out.flush();

        if (running)
            juce::Thread::sleep (isTerminal ? 100 : 250);
    }

    const auto result = job.getResult();

    if (result.succeeded())
    {
        out << "SUCCESS: " << total << " file(s) written in " << formats.size() << " format(s) to "
            << options.outputFolder.getFullPathName() << std::endl;
        return 0;
    }

    out << JobReport::fullText (result);
    out.flush();
    return 1;
}
