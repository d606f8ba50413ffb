#include "resize/BatchCommand.h"

#include "resize/ImgProcessorThread.h"
#include "resize/SourceImageCache.h"

#include <mutex>

juce::String BatchCommand::helpText()
{
    return "Usage: pixolune-batch [--formats LIST] [--formats-file FILE] --out DIR FILE|FOLDER...\n"
           "\n"
           "Resizes every image into each chosen format: scaled to fit with its aspect kept,\n"
           "centred on black, written as JPEG into DIR/<format name>/<image name>.jpg.\n"
           "\n"
           "  --formats LIST        comma-separated format numbers (1 is the first format),\n"
           "                        device names (any case), or all (the default)\n"
           "  --formats-file FILE   read the formats from FILE instead of Formats.xml in the\n"
           "                        working directory (or the built-in list when there is none)\n"
           "  --out DIR             output folder, created when missing\n"
           "  --list                show the formats and exit\n"
           "  --help                show this text\n"
           "\n"
           "Folders are searched (not recursively) for .jpg, .jpeg, .png and .bmp files.\n"
           "Exit status: 0 when every file of every format was written, 1 when some failed,\n"
           "2 for bad arguments or an unreadable format file.\n";
}

juce::String BatchCommand::parseArguments (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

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
            options.formats = "--list";
        }
        else if (arg == "--formats")
        {
            if (! value (options.formats) || options.formats.trim().isEmpty())
                return "--formats needs a list of format numbers or names";
        }
        else if (arg == "--formats-file")
        {
            juce::String path;
            if (! value (path) || path.isEmpty())
                return "--formats-file needs a file name";
            options.formatsFile = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }
        else if (arg == "--out")
        {
            juce::String path;
            if (! value (path) || path.isEmpty())
                return "--out needs a folder";
            options.outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (path);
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

    if (options.showHelp || options.formats == "--list")
        return {};

    if (options.outputFolder == juce::File())
        return "--out is required";

    if (options.inputs.isEmpty())
        return "no input files or folders given";

    return {};
}

juce::String BatchCommand::selectFormats (const juce::String& selection, const FormatCatalog& catalog, juce::Array<int>& indices)
{
    indices.clear();

    if (selection.trim().equalsIgnoreCase ("all"))
    {
        for (int i = 0; i < catalog.size(); ++i)
            indices.add (i);
        return catalog.isEmpty() ? juce::String ("the format list is empty") : juce::String();
    }

    for (auto token : juce::StringArray::fromTokens (selection, ",", "\""))
    {
        token = token.trim().unquoted();

        if (token.isEmpty())
            continue;

        int found = -1;

        if (token.containsOnly ("0123456789"))
        {
            const auto number = token.getIntValue();
            if (juce::isPositiveAndNotGreaterThan (number, catalog.size()) && number > 0)
                found = number - 1;
        }
        else
        {
            for (int i = 0; i < catalog.size() && found < 0; ++i)
                if (catalog[i].deviceName.equalsIgnoreCase (token))
                    found = i;
        }

        if (found < 0)
            return "no format \"" + token + "\" (there are " + juce::String (catalog.size()) + "; see --list)";

        indices.addIfNotAlreadyThere (found);
    }

    return indices.isEmpty() ? juce::String ("no format chosen") : juce::String();
}

juce::StringArray BatchCommand::collectInputFiles (const juce::StringArray& inputs, juce::StringArray& problems)
{
    juce::StringArray files;

    for (const auto& input : inputs)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (input);

        if (file.isDirectory())
        {
            auto found = file.findChildFiles (juce::File::findFiles, false, "*");
            found.sort();
            int added = 0;

            for (const auto& child : found)
                if (ImgProcessorThread::isInputImageName (child.getFileName()))
                {
                    files.add (child.getFullPathName());
                    ++added;
                }

            if (added == 0)
                problems.add (file.getFullPathName() + ": no .jpg, .jpeg, .png or .bmp files in this folder");
        }
        else
        {
            // Named files are taken as they are; the worker says why one cannot be read.
            files.add (file.getFullPathName());
        }
    }

    return files;
}

juce::String BatchCommand::progressLine (const juce::String& name, int done, int total, const juce::String& file, int barWidth)
{
    const auto filled = total > 0 ? (int) ((juce::int64) done * barWidth / total) : barWidth;
    return name.paddedRight (' ', 18).substring (0, 18) + " ["
         + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", barWidth - filled) + "] "
         + juce::String (done).paddedLeft (' ', juce::String (total).length()) + "/" + juce::String (total)
         + (file.isNotEmpty() ? "  " + file : juce::String());
}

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
        loaded = catalog.loadFromText (options.formatsFile.loadFileAsString());
    }
    else
    {
        loaded = catalog.load();
    }

    if (! loaded)
    {
        err << "pixolune-batch: the format definitions could not be read (root FORMATS expected)" << std::endl;
        return 2;
    }

    if (options.formats == "--list")
    {
        for (int i = 0; i < catalog.size(); ++i)
            out << (i + 1) << "\t" << catalog[i].deviceName << "\t" << catalog[i].width << " x " << catalog[i].height << "\n";
        return 0;
    }

    juce::Array<int> chosen;
    if (const auto problem = selectFormats (options.formats, catalog, chosen); problem.isNotEmpty())
    {
        err << "pixolune-batch: " << problem << std::endl;
        return 2;
    }

    juce::StringArray problems;
    const auto files = collectInputFiles (options.inputs, problems);

    if (files.isEmpty())
    {
        for (const auto& p : problems)
            err << "pixolune-batch: " << p << "\n";
        err << "pixolune-batch: nothing to process" << std::endl;
        return 2;
    }

    if (! options.outputFolder.createDirectory())
    {
        err << "pixolune-batch: cannot create " << options.outputFolder.getFullPathName() << std::endl;
        return 2;
    }

    // Shared between the worker threads and this one, which draws the progress.
    struct Progress
    {
        juce::String name;
        int done = 0;
        juce::String file;
        bool finished = false;
    };

    std::mutex progressLock;
    std::vector<Progress> progress ((size_t) chosen.size());
    juce::StringArray failures;
    const auto sources = std::make_shared<SourceImageCache> (files, chosen.size());
    juce::OwnedArray<ImgProcessorThread> workers;

    for (int slot = 0; slot < chosen.size(); ++slot)
    {
        const auto& format = catalog[chosen[slot]];
        progress[(size_t) slot].name = format.deviceName.isNotEmpty() ? format.deviceName : juce::String ("(unnamed)");

        auto* worker = workers.add (ImgProcessorThread::forFormat (format, files, options.outputFolder, sources).release());
        worker->progressCallback = [&, slot] (double fraction, const juce::String& text)
        {
            const std::lock_guard<std::mutex> guard (progressLock);
            auto& p = progress[(size_t) slot];
            if (text != "Done.")
            {
                ++p.done;
                p.file = text.upToLastOccurrenceOf (" ", false, false);
            }
            p.finished = fraction >= 1.0;
        };
        worker->failureCallback = [&, slot] (const juce::String& path, const juce::String& reason)
        {
            const std::lock_guard<std::mutex> guard (progressLock);
            failures.add (progress[(size_t) slot].name + ": " + path + ": " + reason);
        };
    }

    for (auto* worker : workers)
        worker->startThread();

    const auto draw = [&] (bool final)
    {
        const std::lock_guard<std::mutex> guard (progressLock);

        for (const auto& p : progress)
            out << "\r\x1b[2K" << progressLine (p.name, p.done, files.size(), p.file) << "\n";
        if (! final)
            out << "\x1b[" << progress.size() << "A";
        out.flush();
    };

    std::vector<int> reported (progress.size(), -1);
    const auto printPlain = [&]
    {
        const std::lock_guard<std::mutex> guard (progressLock);
        for (size_t i = 0; i < progress.size(); ++i)
        {
            if (progress[i].done != reported[i] && (progress[i].done > 0 || progress[i].finished))
            {
                reported[i] = progress[i].done;
                out << progress[i].name << ": " << progress[i].done << "/" << files.size()
                    << (progress[i].file.isNotEmpty() ? " " + progress[i].file : juce::String()) << "\n";
            }
        }
        out.flush();
    };

    for (bool running = true; running;)
    {
        running = false;
        for (auto* worker : workers)
            running = running || worker->isThreadRunning();

        if (isTerminal)
            draw (! running);
        else
            printPlain();

        if (running)
            juce::Thread::sleep (isTerminal ? 100 : 250);
    }

    bool allWritten = true;
    for (auto* worker : workers)
        allWritten = allWritten && worker->getProcessedCount() == worker->getNumInputFiles();

    for (const auto& p : problems)
        failures.add (p);

    if (allWritten && problems.isEmpty())
    {
        out << "SUCCESS: " << files.size() << " file(s) written in " << chosen.size() << " format(s) to "
            << options.outputFolder.getFullPathName() << std::endl;
        return 0;
    }

    out << "ERROR: some files could not be processed:" << "\n";
    for (const auto& failure : failures)
        out << "  " << failure << "\n";
    out.flush();
    return 1;
}
