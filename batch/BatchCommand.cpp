/*
 * Runs the command-line resizer from its arguments to its exit status. run() wraps runChecked(),
 * which parses the arguments, loads the formats, gathers the inputs from the command line and the
 * lists, then plans and starts a ResizeJob and polls it until it ends. The helpers report errors
 * as text, an empty string meaning success, and runChecked() turns them into a message and status
 * 2. One WriteCheck follows both output streams, so that lost output changes the status. The job
 * must be planned before it is started, and its result is read only once it has finished.
 */
#include "batch/BatchCommand.h"

#include "core/NativePath.h"
#include "core/SettingsStore.h"
#include "core/StreamedFile.h"
#include "core/TextFile.h"
#include "imageio/ImageDecoders.h"
#include "imageio/MetadataCopy.h"
#include "resize/FileList.h"
#include "resize/ImgProcessorThread.h"
#include "resize/JobReport.h"
#include "resize/ResizeJob.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// JUCE's JSON writer emits \a, which JSON does not have, and juce::String grows slowly when
// appended to piece by piece, so the summary is written here, into a std::string.
void writeJsonString (std::string& out, const juce::String& text)
{
    const auto escape = [&out] (juce::juce_wchar c)
    {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += "0123456789abcdef"[(c >> shift) & 15];
    };

    out += '"';

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += (char) c;
        }
        else if (c == '\n')
        {
            out += "\\n";
        }
        else if (c < 0x20 || c == 0x7f || (c >= 0xd800 && c <= 0xdfff))
        {
            // A byte of a name that is not UTF-8 is carried as \udc80 + byte, as Python's
            // "surrogateescape" reads it; the text stays valid UTF-8.
            escape (c);
        }
        else if (c <= 0x10ffff)
        {
            // UTF-8 needs at most four bytes for a code point up to 0x10ffff, so the buffer has
            // room to spare. How far the writer has moved gives the length: two bytes for an e
            // with an acute accent.
            char buffer[8] {};
            juce::CharPointer_UTF8 writer (buffer);
            writer.write (c);
            out.append (buffer, (size_t) (writer.getAddress() - buffer));
        }
        else
        {
            // Past Unicode's last code point there is no valid encoding, so the replacement
            // character is written.
            escape (0xfffd);
        }
    }

    out += '"';
}

// Calls itself for nested values, two spaces deeper each time. The caller has already placed the
// start of the value, so nothing is indented before an opening bracket, while the closing one
// returns to `indent`. Whatever has no branch of its own, text and doubles among them, ends as a
// quoted string.
void writeJson (std::string& out, const juce::var& value, int indent)
{
    const auto newLine = "\n" + std::string ((size_t) indent + 2, ' ');
    const auto closing = "\n" + std::string ((size_t) indent, ' ');

    if (auto* object = value.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        out += '{';
        for (int i = 0; i < properties.size(); ++i)
        {
            // The comma is written ahead of the second and later entries, so none is left after
            // the last one, which JSON does not allow.
            out += (i > 0 ? "," : "") + newLine;
            writeJsonString (out, properties.getName (i).toString());
            out += ": ";
            writeJson (out, properties.getValueAt (i), indent + 2);
        }
        // An empty object stays {} on one line; only one with entries gets its closing bracket on
        // a new line.
        out += (properties.size() > 0 ? closing : std::string()) + "}";
    }
    else if (const auto* array = value.getArray())
    {
        out += '[';
        for (int i = 0; i < array->size(); ++i)
        {
            out += (i > 0 ? "," : "") + newLine;
            writeJson (out, array->getReference (i), indent + 2);
        }
        out += (array->isEmpty() ? std::string() : closing) + "]";
    }
    else if (value.isBool())
    {
        out += (bool) value ? "true" : "false";
    }
    else if (value.isInt() || value.isInt64())
    {
        out += std::to_string ((juce::int64) value);
    }
    else if (value.isVoid() || value.isUndefined())
    {
        out += "null";
    }
    else
    {
        writeJsonString (out, value.toString());
    }
}

// These words are what a script reads as "kind" in the summary, so they are spelled out here and
// do not change when an enumerator is renamed. The switch has no default, which lets a compiler
// warn about a kind that was added but not named.
const char* kindName (FileFailure::Kind kind)
{
    switch (kind)
    {
        case FileFailure::Kind::unreadable:
            return "unreadable";
        case FileFailure::Kind::unwritable:
            return "unwritable";
        case FileFailure::Kind::protectedInput:
            return "protectedInput";
    }
    return "unknown";
}

/** What an engine collects from one run: the share, then per format what was written and
    what failed with the reason. `result` is null when the run was refused with `error`. */
std::string jsonSummary (const BatchCommand::Options& options, int status, const ResizeJob::Result* result, const juce::String& error)
{
    // DynamicObject is reference-counted and the var holds a reference, so `root` may be used as a
    // plain pointer while rootVar lives, and nothing is deleted by hand. The nested objects are
    // handed over in the same way.
    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty ("status", status);
    root->setProperty ("succeeded", status == 0);

    auto* shard = new juce::DynamicObject();
    shard->setProperty ("index", options.shardIndex);
    shard->setProperty ("count", options.shardCount);
    root->setProperty ("shard", juce::var (shard));

    if (error.isNotEmpty())
        root->setProperty ("error", error);

    if (result != nullptr)
    {
        root->setProperty ("outputFolder", result->outputRoot.getFullPathName());
        root->setProperty ("listed", result->numListed);
        root->setProperty ("inputs", result->numInputs);
        root->setProperty ("stopped", result->stopped);

        juce::Array<juce::var> formats;
        for (const auto& format : result->formats)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("name", format.format.deviceName);
            entry->setProperty ("folder", format.folder.getFullPathName());

            juce::Array<juce::var> written;
            for (const auto& path : format.writtenOutputs)
                written.add (path);
            entry->setProperty ("written", written);

            juce::Array<juce::var> failed;
            // The result keeps the failures of all formats in one list, so each format picks out
            // its own by device name. A name that did not match exactly would leave the failure
            // out of the summary.
            for (const auto& failure : result->failures)
            {
                if (failure.format != format.format.deviceName)
                    continue;

                auto* item = new juce::DynamicObject();
                item->setProperty ("input", failure.input);
                item->setProperty ("kind", kindName (failure.kind));
                item->setProperty ("reason", failure.reason);
                failed.add (juce::var (item));
            }
            entry->setProperty ("failed", failed);
            formats.add (juce::var (entry));
        }
        root->setProperty ("formats", formats);

        juce::Array<juce::var> problems;
        for (const auto& problem : result->inputProblems)
            problems.add (problem);
        root->setProperty ("inputProblems", problems);
    }

    std::string text;
    writeJson (text, rootVar, 0);
    return text + "\n";
}

/** Reads one --files-from source in pieces, appending its paths; an error message when it cannot. */
juce::String readFileList (const juce::String& source, bool nulSeparated, std::istream& in, PathList& paths)
{
    FileList list (nulSeparated);
    // One megabyte is read at a time, so the raw bytes of a long list are never held all at once.
    std::vector<char> piece ((size_t) 1 << 20);
    juce::String problem;

    // PowerShell 5 writes its lists in UTF-16; they reach the list as UTF-8.
    TextFile::PieceDecoder decoder;
    std::string decoded;
    // Sends one piece through the decoder and then the list, reusing `decoded` from piece to
    // piece. The first complaint from either ends the reading, as both loops below go on only
    // while `problem` is empty.
    const auto take = [&] (size_t count)
    {
        decoded.clear();
        const auto broken = decoder.add (piece.data(), count, decoded);
        return broken.isNotEmpty() ? broken : list.add (decoded.data(), decoded.size(), paths);
    };

    if (source == "-")
    {
        while (problem.isEmpty() && in.good())
        {
            // The last read usually comes up short and sets the stream's end and fail flags, yet
            // gcount() still tells how many bytes arrived. They are taken before the loop looks at
            // good() again.
            in.read (piece.data(), (std::streamsize) piece.size());

            if (const auto count = in.gcount(); count > 0)
                problem = take ((size_t) count);
        }

        // The loop also stops at the normal end of input; only bad() marks a real read error.
        if (in.bad())
            return "--files-from -: standard input could not be read";
    }
    else
    {
        const auto file = ResizeJob::fileForPath (source);

        if (NativePath::isFolder (file))
            return "--files-from " + source + " is a folder, not a list";
        if (! NativePath::exists (file))
            return "--files-from " + source + ": there is no such file";

        StreamedFile stream (file);

        while (problem.isEmpty())
        {
            // A negative count is an error, zero is the end of the list, and a count above zero is
            // the number of bytes to take.
            const auto count = stream.read (piece.data(), piece.size());

            if (count < 0)
                return "--files-from " + source + ": " + stream.getError();

            if (count == 0)
                break;

            problem = take ((size_t) count);
        }
    }

    if (problem.isEmpty())
    {
        // The decoder is finished before the list, because any text it gives at the end must still
        // pass through the list. Without the clear, the last piece would be added a second time.
        decoded.clear();
        problem = decoder.finish (decoded);

        if (problem.isEmpty())
            problem = list.add (decoded.data(), decoded.size(), paths);
    }

    if (problem.isEmpty())
        problem = list.finish (paths);

    return problem.isEmpty() ? juce::String() : "--files-from " + source + ": " + problem;
}
} // namespace

// Spells a format out for --list as name="value" lines. Quality is left out for PNG and MaxSize
// when there is no limit; the other attributes are given for each format, even where they are at
// their defaults.
juce::StringArray BatchCommand::attributeLines (const OutputFormat& format)
{
    const auto attribute = [] (const char* name, const juce::String& value) { return juce::String (name) + "=\"" + value + "\""; };
    const auto isPng = format.type == OutputFormat::Type::png;
    const auto shape = CanvasFitRules::shapeOf (format.fit);
    juce::StringArray lines;

    lines.add (attribute ("Type", isPng ? "png" : (format.type == OutputFormat::Type::webp ? "webp" : "jpeg")));

    // PNG has no quality to give.
    if (! isPng)
        lines.add (attribute ("Quality", juce::String (format.quality)));

    // Transparency is asked about first, since the colour is printed without its alpha. Black and
    // white get their names, and another colour becomes six hex digits: red 16, green 32, blue 48
    // gives #102030.
    lines.add (attribute ("Background", format.hasTransparentBackground() ? juce::String ("transparent")
                                        : format.background == juce::Colours::black ? juce::String ("black")
                                        : format.background == juce::Colours::white ? juce::String ("white")
                                                                                   : "#" + format.background.toDisplayString (false)));
    // The single fit value answers two questions, the shape and whether small pictures are
    // enlarged, so it is written as two attributes.
    lines.add (attribute ("Fit", shape == CanvasFit::cover ? "cover" : (shape == CanvasFit::exact ? "exact" : "contain")));
    lines.add (attribute ("Enlarge", CanvasFitRules::enlarges (format.fit) ? "yes" : "no"));
    lines.add (attribute ("FileName", format.fileName));
    lines.add (attribute ("Metadata", MetadataCopy::nameOf (format.metadata)));

    if (format.maxBytes > 0)
        lines.add (attribute ("MaxSize", juce::String (format.maxBytes)));

    return lines;
}

// The settings folder, the default pixel limit and the readable image formats are filled in from
// the code that defines them. The rest is fixed text: an option, default or exit status changed
// elsewhere must be changed here by hand.
juce::String BatchCommand::helpText()
{
    return "Usage: pixolune-batch [OPTIONS] --out DIR [--] FILE|FOLDER...\n"
           "       pixolune-batch [OPTIONS] --out DIR --files-from LIST [--shard K/N]\n"
           "\n"
           "Resizes every image into each chosen format: scaled to fit with its aspect kept,\n"
           "centred on black, written as JPEG into DIR/<format name>/<image name>.jpg, unless\n"
           "the format's Type, Quality, Background or Fit (see Formats.xml in the help page)\n"
           "asks for PNG or WebP, another quality, another background or another fit.\n"
           "\n"
           "  --formats LIST        comma-separated format numbers (1 is the first format),\n"
           "                        device names (any case), or all (the default)\n"
           "                        all: every usable format; unusable entries are listed\n"
           "                        on standard error\n"
           "  --formats-file FILE   read the formats from FILE instead of Formats.xml in the\n"
           "                        settings folder (" + SettingsStore::getSettingsFolder().getFullPathName() + "),\n"
           "                        else in the working directory, else the built-in list;\n"
           "                        a regular file of at most 1 MB, UTF-8 or UTF-16 with its\n"
           "                        byte order mark\n"
           "  --out DIR             output folder, created when missing\n"
           "  --files-from LIST     also take the files and folders named in LIST, one path\n"
           "                        per line; - reads standard input; relative paths are\n"
           "                        taken from the working directory. LIST may be a file, a\n"
           "                        pipe or a FIFO, read as it comes; a FIFO that no program\n"
           "                        opens for writing within 10 s is refused. Lines are bytes\n"
           "                        (UTF-8 or not), or UTF-16 after its byte order mark, at\n"
           "                        most 64 KB each and 4 GB in all\n"
           "  -0, --null            the LIST entries are separated by NUL bytes, not lines\n"
           "  --shard K/N           process only the K-th of N shares of the whole list\n"
           "                        (1 <= K <= N), so that N runs on other machines share one\n"
           "                        job; outputs are named from the whole list, so the N\n"
           "                        shares write exactly what one run would\n"
           "  --summary json        print the result as JSON on standard output: per format\n"
           "                        the files written and the files failed with the reason;\n"
           "                        progress and messages then go to standard error\n"
           "  --max-pixels N        refuse images of more than N pixels (default "
           + juce::String (DecodeOptions::defaultMaxPixels) + ");\n"
           "                        larger ones need about 3 to 8 bytes of memory per pixel\n"
           "  --threads N           decode with N threads, at most N + 4 files ahead of\n"
           "                        the formats (default: the CPUs this process may use, from\n"
           "                        its affinity and its cgroup's CPU quota, at most M / 256)\n"
           "  --memory MB           hold at most MB megabytes of input files and decoded\n"
           "                        pictures at once (default: min(1024, M / 4, 64 x N), M the\n"
           "                        megabytes this process may use: its cgroup's limit, else\n"
           "                        the physical memory, and no more than ulimit -v or -d)\n"
           "  -v, --verbose         say on standard error what the job chose and used\n"
           "  -q, --quiet           print no progress lines, only the closing line or report\n"
           "  --list                show the formats and exit\n"
           "  --help                show this text\n"
           "  --                    the arguments after it are inputs, even if they start with -\n"
           "\n"
           "Folders are searched (not recursively) for " + ImageDecoders::describeFormats() + " images,\n"
           "recognised by their content whatever their names; a file named twice is resized once.\n"
           "The inputs on the command line come first, then those of the lists in the order\n"
           "given. Every input gets its own output: when two inputs would share a name\n"
           "(a/pic.jpg and b/pic.jpg, or x.png and x.jpg) the later one is written as\n"
           "\"pic (2).jpg\", then \"pic (3).jpg\" and so on (.png or .webp for those types).\n"
           "An output that would replace an input of the job is not written. Files are replaced\n"
           "whole or not at all. Every shard must be given the same list and see the same files.\n"
           "--list shows each format's type, quality, background and fit where they differ from\n"
           "JPEG at quality 85, fitted inside on black, and under it every attribute the format\n"
           "has, as Formats.xml writes it.\n"
           "\n"
           "Names: a format's FileName (default {name}) names its outputs, without the\n"
           "extension: {name} is the input's name, {device} the format's device name,\n"
           "{width} and {height} its canvas size (FileName=\"{name}-{width}x{height}\" gives\n"
           "pic-1080x1080.jpg). The clash rule above applies to the names it gives. With\n"
           "Enlarge=\"no\" a picture smaller than the canvas keeps its size, centred; larger\n"
           "ones are reduced as always.\n"
           "\n"
           "Size and metadata: MaxSize=\"300KB\" (or 1MB, 1024KiB, bytes) writes JPEG and\n"
           "WebP at the highest quality from Quality down to 30 that fits, PNG at the\n"
           "strongest compression; what cannot fit fails with its size. Metadata=\"none\"\n"
           "(the default), \"copyright\", \"no-location\" (never GPS or other places) or \"all\"\n"
           "says what of the source's EXIF, IPTC and XMP the outputs keep, upright and with\n"
           "the new size.\n"
           "\n"
           "Memory: files and pictures take at most MB at once, or one file with its picture\n"
           "when that alone is larger; the workers add their canvases and encodings. A job\n"
           "takes about MB + P + 2 x C + 15 MB, P the largest input's file and pixels, C the\n"
           "bytes of the chosen formats' canvases (width x height x 3, or 4 when transparent).\n"
           "\n"
           "Exit status: 0 when every file of every format was written, 1 when some failed or\n"
           "could not be read, or when the summary, the report or a message could not be\n"
           "written out, 2 for bad arguments, an unreadable list or format file, an\n"
           "unusable format, or formats that would share a folder.\n";
}

// Reads the arguments from left to right and returns the first problem, or an empty string. A
// repeated option replaces its earlier value, while inputs and --files-from lists add up. After a
// problem `options` may be filled in part, so the caller must not go on with it.
juce::String BatchCommand::parseArguments (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Takes the next argument as the option's value and moves `i` past it, so that the loop
        // does not read it again. It is taken whatever it looks like: in "--out -x" the folder is
        // -x. False means that the option was the last argument.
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
            // Kept in the same field as the selection, so the later of --list and --formats
            // decides which of the two happens.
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
        else if (arg == "--threads")
        {
            juce::String number;
            juce::int64 count = 0;
            if (! value (number) || ! parseCount (number, 1024, count))
                return "--threads needs a whole number from 1 to 1024";
            // The cast loses nothing, as parseCount() has already held the number to 1024.
            options.threads = (int) count;
        }
        else if (arg == "--memory")
        {
            juce::String number;
            juce::int64 megabytes = 0;
            if (! value (number) || ! parseCount (number, (juce::int64) 1 << 30, megabytes))
                return "--memory needs a whole number of megabytes, such as 512";
            // Megabytes become bytes: 512 << 20 is 536870912. The limit of 1 << 30 megabytes keeps
            // the result at 2^50 or below, well inside 64 bits.
            options.memoryBytes = megabytes << 20;
        }
        else if (arg == "--verbose" || arg == "-v")
        {
            options.verbose = true;
        }
        else if (arg == "--quiet" || arg == "-q")
        {
            options.quiet = true;
        }
        else if (arg == "--files-from")
        {
            juce::String source;
            if (! value (source) || source.isEmpty())
                return "--files-from needs a file name, or - for standard input";
            if (source == "-" && options.fileLists.contains ("-"))
                return "--files-from - can be given once: standard input is read only once";
            options.fileLists.add (source);
        }
        else if (arg == "-0" || arg == "--null")
        {
            options.nulSeparated = true;
        }
        else if (arg == "--shard")
        {
            juce::String shard;
            if (! value (shard))
                return "--shard needs K/N, such as 2/8 for the second of eight shares";
            if (const auto problem = parseShard (shard, options.shardIndex, options.shardCount); problem.isNotEmpty())
                return problem;
        }
        else if (arg == "--summary")
        {
            juce::String kind;
            if (! value (kind) || kind != "json")
                return "--summary needs the format of the summary; the one there is: json";
            options.jsonSummary = true;
        }
        else if (arg == "--")
        {
            // Uses up all that is left, options included. `i` ends past the last argument, which
            // ends the outer loop too.
            while (++i < args.size())
                options.inputs.add (args[i]);
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            return "unknown option " + arg;
        }
        else
        {
            // A lone - also lands here, as the test above lets it through. It is kept as an input;
            // it means standard input only as the value of --files-from.
            options.inputs.add (arg);
        }
    }

    // Help and the format list need no job, so the checks for an output folder and inputs do not
    // apply to them. An argument that is wrong in itself has been refused by now, even beside
    // --help.
    if (options.showHelp || options.formats == "--list")
        return {};

    // An empty File means that --out was not given, since an empty value was refused in the loop.
    if (options.outputFolder == juce::File())
        return "--out is required";

    if (options.nulSeparated && options.fileLists.isEmpty())
        return "-0 is for --files-from lists, and none is given";

    if (options.inputs.isEmpty() && options.fileLists.isEmpty())
        return "no input files or folders given";

    return {};
}

// Accepts digits alone, so a sign, a space or a unit is refused, as is zero. Twelve digits at most
// keep the number far from 64-bit overflow before it is compared: with a maximum of 1024, "1024"
// passes and "1025" does not. `value` is written only on success, so a default in it survives a
// refusal.
bool BatchCommand::parseCount (const juce::String& text, juce::int64 maximum, juce::int64& value)
{
    if (text.isEmpty() || text.length() > 12 || ! text.containsOnly ("0123456789"))
        return false;

    const auto number = text.getLargeIntValue();

    if (number < 1 || number > maximum)
        return false;

    value = number;
    return true;
}

// Splits at the first slash: "2/8" gives 2 and 8, while "1/2/3" leaves "2/3" for N and is refused
// as no number. `index` and `count` are set together at the very end, so a refused text changes
// neither.
juce::String BatchCommand::parseShard (const juce::String& text, int& index, int& count)
{
    const auto k = text.upToFirstOccurrenceOf ("/", false, false);
    const auto n = text.fromFirstOccurrenceOf ("/", false, false);
    // Nine digits at most, 999999999, always fit an int, so getIntValue() cannot overflow below.
    const auto isNumber = [] (const juce::String& s) { return s.isNotEmpty() && s.length() <= 9 && s.containsOnly ("0123456789"); };

    if (! text.containsChar ('/') || ! isNumber (k) || ! isNumber (n))
        return "--shard \"" + text + "\" is not K/N; K and N are whole numbers, such as 2/8";

    if (n.getIntValue() < 1)
        return "--shard " + text + ": N, the number of shares, must be at least 1";

    if (k.getIntValue() < 1 || k.getIntValue() > n.getIntValue())
        return "--shard " + text + ": K must be " + (n.getIntValue() == 1 ? juce::String ("1") : "from 1 to " + juce::String (n.getIntValue()))
               + " (shares count from 1)";

    index = k.getIntValue();
    count = n.getIntValue();
    return {};
}

// Splits a list that is already whole in memory, with the same FileList steps as readFileList()
// but without its decoder, so the bytes are split just as they are given.
juce::String BatchCommand::splitFileList (const juce::MemoryBlock& data, bool nulSeparated, juce::StringArray& paths)
{
    FileList list (nulSeparated);

    if (const auto problem = list.add (data.getData(), data.getSize(), paths); problem.isNotEmpty())
        return problem;

    return list.finish (paths);
}

// Turns the selection into catalog positions counted from 0, in the order they were asked for. An
// empty return means that at least one was found. After a problem `indices` may still hold the
// ones found before it, so the message must be checked first.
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

    // Commas inside double quotes do not split, so a device name that holds a comma can be given
    // in quotes. They are taken off each token afterwards.
    for (auto token : juce::StringArray::fromTokens (selection, ",", "\""))
    {
        token = token.trim().unquoted();

        // An empty token is passed over, so "1,,2" means the same as "1,2". A selection of commas
        // alone ends as "no format chosen".
        if (token.isEmpty())
            continue;

        int found = -1;

        // A token made of digits is read as a position, never as a name, even if a device is
        // called that.
        if (token.containsOnly ("0123456789"))
        {
            const auto number = token.getIntValue();
            // The JUCE test lets 0 through, hence the second one. Users count from 1: with three
            // formats "3" gives index 2, and "0" and "4" are refused.
            if (juce::isPositiveAndNotGreaterThan (number, catalog.size()) && number > 0)
                found = number - 1;
        }
        else
        {
            // Stops at the first match, so of two names that differ only in case the earlier
            // format is taken.
            for (int i = 0; i < catalog.size() && found < 0; ++i)
                if (catalog[i].deviceName.equalsIgnoreCase (token))
                    found = i;
        }

        if (found < 0)
            return "no format \"" + token + "\" (there are " + juce::String (catalog.size()) + "; see --list)";

        // A format asked for by name or number must be usable, or the whole run is refused; only
        // "all" passes over unusable ones.
        if (! catalog[found].isUsable())
            return "format " + juce::String (found + 1) + " \"" + catalog[found].deviceName + "\" cannot be used: " + catalog[found].problem;

        // A format named twice, once by number and once by name perhaps, is written once and keeps
        // its first place.
        indices.addIfNotAlreadyThere (found);
    }

    return indices.isEmpty() ? juce::String ("no format chosen") : juce::String();
}

// Builds one line of the terminal display. Names are padded or cut to 18 characters and the count
// is padded to the width of the total, so the bars and counts of several formats stand in columns.
juce::String BatchCommand::progressLine (const juce::String& name, int done, int total, const juce::String& file, int barWidth)
{
    // Rounded down, so the bar is full only when all is done: 3 of 8 at a width of 20 is 60 / 8,
    // which gives 7 marks and 13 dashes. The product is taken in 64 bits, as it could overflow an
    // int, and a total of 0 shows a full bar instead of dividing by it.
    const auto filled = total > 0 ? (int) ((juce::int64) done * barWidth / total) : barWidth;
    return NativePath::forDisplay (name).paddedRight (' ', 18).substring (0, 18) + " ["
         + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", barWidth - filled) + "] "
         + juce::String (done).paddedLeft (' ', juce::String (total).length()) + "/" + juce::String (total)
         + (file.isNotEmpty() ? "  " + NativePath::forDisplay (file) : juce::String());
}

/** Keeps the first write that failed, with the system's reason as it stood then: a script
    that reads the summary or the report must not take a lost one for a success. */
struct BatchCommand::WriteCheck
{
    std::ostream& stdOut;
    std::ostream& err;
    juce::String lost;

    // Called after a stretch of output, with `what` naming it for the message. The stream is told
    // apart by its address, so progress sent to standard error because of a JSON summary is
    // reported as lost there.
    void note (std::ostream& stream, const char* what)
    {
        // A buffered write may fail only when it is flushed, so the state is looked at after that.
        stream.flush();

        if (! stream.good() && lost.isEmpty())
            lost = juce::String (what) + " could not be written to " + (&stream == &stdOut ? "standard output" : "standard error")
                 + ": " + (errno != 0 ? juce::String (std::strerror (errno)) : juce::String ("the write failed"));

        // So a later failure that sets no errno is not given an old reason.
        errno = 0;
    }

    // Has the last word on the exit status. Both streams are checked once more, which catches
    // output that no earlier note() followed, such as the messages.
    int finish (int status)
    {
        note (stdOut, "the output");
        note (err, "the messages");

        if (lost.isEmpty())
            return status;

        // Said even when standard error is what failed: the write costs nothing and cannot block.
        err << "pixolune-batch: " << lost << std::endl;
        // Lost output turns a 0 into 1, but a 2 for bad arguments stays 2.
        return juce::jmax (status, 1);
    }
};

int BatchCommand::run (const juce::StringArray& args, std::ostream& stdOut, std::ostream& err, bool isTerminal, std::istream& in)
{
    WriteCheck check { stdOut, err, {} };
    // Clears whatever earlier calls left behind, so that the first failed write is not explained
    // with an unrelated error.
    errno = 0;
    return check.finish (runChecked (args, stdOut, err, isTerminal, in, check));
}

// Does the work and returns the status before lost output is counted: 0 when all went well or only
// text was asked for, 1 when the job had failures, 2 when it was refused. A failed write does not
// stop it; `check` remembers that for run().
int BatchCommand::runChecked (const juce::StringArray& args, std::ostream& stdOut, std::ostream& err, bool isTerminal, std::istream& in,
                              WriteCheck& check)
{
    Options options;

    if (const auto problem = parseArguments (args, options); problem.isNotEmpty())
    {
        // Printed directly and without a JSON summary, as arguments that were only partly read
        // cannot be relied on to say whether one was wanted.
        err << "pixolune-batch: " << NativePath::forDisplay (problem) << "\n" << "Try 'pixolune-batch --help'." << std::endl;
        return 2;
    }

    if (options.showHelp)
    {
        stdOut << helpText();
        check.note (stdOut, "the help text");
        return 0;
    }

    // With a JSON summary, standard output carries the summary alone.
    auto& out = options.jsonSummary ? err : stdOut;
    // Progress then goes to standard error, which the caller's answer about standard output says
    // nothing of, so plain lines are printed in place of the redrawn block.
    isTerminal = isTerminal && ! options.jsonSummary;

    // The common way out for a problem found once the arguments are known. A script that asked for
    // JSON still gets a summary, with status 2 and the reason as "error", and need not read the
    // messages.
    const auto refuse = [&] (const juce::String& problem)
    {
        err << "pixolune-batch: " << NativePath::forDisplay (problem) << std::endl;
        if (options.jsonSummary)
        {
            stdOut << jsonSummary (options, 2, nullptr, problem);
            check.note (stdOut, "the summary");
        }
        return 2;
    };

    FormatCatalog catalog;
    bool loaded = false;

    if (options.formatsFile != juce::File())
    {
        // Anything else there (a folder, a FIFO, a device) is named by the catalog with its kind.
        if (! NativePath::exists (options.formatsFile) && ! options.formatsFile.isSymbolicLink())
            return refuse (options.formatsFile.getFullPathName() + " does not exist");
        loaded = catalog.loadFromFile (options.formatsFile);
    }
    else
    {
        loaded = catalog.load();
    }

    if (! loaded)
        return refuse ("the format definitions could not be read: " + catalog.getLoadError());

    // Comes after loading, as the list shows the formats that would be used. Unusable entries are
    // shown with their reason but keep their number, so the numbers printed are the ones --formats
    // takes.
    if (options.formats == "--list")
    {
        for (int i = 0; i < catalog.size(); ++i)
        {
            const auto output = catalog[i].describeOutput();
            stdOut << (i + 1) << "\t" << NativePath::forDisplay (catalog[i].deviceName) << "\t" << catalog[i].width << " x " << catalog[i].height
                   << (output.isNotEmpty() && catalog[i].isUsable() ? "\t" + output : juce::String())
                   << (catalog[i].isUsable() ? juce::String() : "\tcannot be used: " + NativePath::forDisplay (catalog[i].problem)) << "\n";

            if (catalog[i].isUsable())
                for (const auto& line : attributeLines (catalog[i]))
                    stdOut << "\t" << NativePath::forDisplay (line) << "\n";
        }
        check.note (stdOut, "the list of formats");
        return 0;
    }

    // Said for information only: an unusable entry stops the run only if it is chosen, or if no
    // usable one is left for "all".
    for (const auto& problem : catalog.getProblems())
        err << "pixolune-batch: " << NativePath::forDisplay (problem) << std::endl;

    juce::Array<int> chosen;
    if (const auto problem = selectFormats (options.formats, catalog, chosen); problem.isNotEmpty())
        return refuse (problem);

    // The lists are appended to the inputs of the command line in the order given. That order
    // matters beyond the display, since it decides which of two inputs with the same name gets the
    // plain one.
    auto inputs = PathList::of (options.inputs);
    for (const auto& source : options.fileLists)
        if (const auto problem = readFileList (source, options.nulSeparated, in, inputs); problem.isNotEmpty())
            return refuse (problem);

    // parseArguments() saw that some source was named, but a list can turn out to be empty, which
    // shows only after reading it.
    if (inputs.isEmpty())
        return refuse ("the lists name no files or folders");

    // The position in this array is the slot by which the job reports progress below, so its order
    // must stay as it is handed over.
    juce::Array<OutputFormat> formats;
    for (auto index : chosen)
        formats.add (catalog[index]);

    // Woken when a format ends, so that the last one's end is not followed by a poll's wait.
    // Made before the job, so that it outlives the workers that signal it.
    juce::WaitableEvent formatEnded;

    // The paths are moved, not copied, so `inputs` must not be used after this; the loop below
    // asks the job for them.
    ResizeJob job (std::move (inputs), options.outputFolder, formats);
    job.setMaxPixels (options.maxPixels);
    job.setThreads (options.threads);
    job.setMemoryBudget (options.memoryBytes);
    job.setShare (options.shardIndex, options.shardCount);

    // Planning can refuse the job before any work is started. The problems of single inputs are
    // printed first, as they may explain the refusal, which is the only one to reach the JSON
    // summary.
    if (const auto refusal = job.plan(); refusal.isNotEmpty())
    {
        for (const auto& p : job.getInputProblems())
            err << "pixolune-batch: " << NativePath::forDisplay (p) << "\n";
        return refuse (refusal);
    }

    // Adding half a megabyte first rounds to the nearest one: 1572864 bytes, or 1.5 MB, plus
    // 524288 is 2097152, which gives 2 MB.
    const auto megabytes = [] (juce::int64 bytes) { return juce::String ((bytes + (1 << 19)) >> 20) + " MB"; };

    if (options.verbose)
        err << "pixolune-batch: " << job.getNumLeftoversRemoved() << " leftover temporary file(s) removed" << std::endl;

    if (options.verbose)
        err << "pixolune-batch: " << job.getNumThreads() << " thread(s), " << job.getDecodeWindow()
            << " file(s) decoded ahead at most, a memory budget of " << megabytes (job.getMemoryBudget()) << std::endl;

    // Set before start(), because a short job could end a format before a later assignment took
    // effect.
    job.onFormatFinished = [&formatEnded] (int) { formatEnded.signal(); };

    job.start();

    if (options.verbose)
        err << "pixolune-batch: " << job.getNumDecodingThreads() << " decoding thread(s) started" << std::endl;

    // With --shard this counts the files of this share alone; the closing line sets it against the
    // number listed in all.
    const auto total = job.getInputs().size();
    // Names reach a terminal: none may steer it.
    const auto nameOf = [&] (int slot)
    {
        return NativePath::forDisplay (formats[slot].deviceName);
    };

    // Holds the count last printed for each slot. It starts at -1, which no real count equals, so
    // a format that finishes with 0 files done still gets its line.
    std::vector<int> reported ((size_t) formats.size(), -1);

    for (bool running = true; running;)
    {
        // Asked before the progress is read, not after. When the job is seen to be finished, the
        // pass still runs to its end and shows the final counts; asked afterwards, the last files
        // could go unreported.
        running = ! job.isFinished();

        if (isTerminal && ! options.quiet)
        {
            for (int slot = 0; slot < formats.size(); ++slot)
            {
                const auto p = job.getProgress (slot);
                // Returns to the start of the line and erases it before drawing, so nothing is
                // left of a longer file name from the last pass.
                out << "\r\x1b[2K" << progressLine (nameOf (slot), p.done, total, p.file) << "\n";
            }
            // Moves the cursor up over the lines just drawn, so that the next pass writes over
            // them. The last pass leaves it below the block, where the closing line or report
            // follows.
            if (running)
                out << "\x1b[" << formats.size() << "A";
        }
        else if (! options.quiet)
        {
            for (int slot = 0; slot < formats.size(); ++slot)
            {
                const auto p = job.getProgress (slot);
                // Prints only when the count has moved since the last look, so a log does not fill
                // with repeated lines. Files that finish between two looks share one line, and a 0
                // is shown only for a finished format.
                if (p.done != reported[(size_t) slot] && (p.done > 0 || p.finished))
                {
                    reported[(size_t) slot] = p.done;
                    out << nameOf (slot) << ": " << p.done << "/" << total << (p.file.isNotEmpty() ? " " + NativePath::forDisplay (p.file) : juce::String()) << "\n";
                }
            }
        }

        // Flushes on each pass as well, so progress shows while the job runs and not just when a
        // buffer is full.
        check.note (out, "the progress");

        // Sleeps until a format ends or the time is up: 100 ms for a display that is redrawn, 250
        // ms for plain lines. A signal given just before the wait is kept by the event and ends it
        // at once.
        if (running)
            formatEnded.wait (isTerminal ? 100 : 250);
    }

    // Read only now that the loop has seen the job finish, so the lists of written and failed
    // files are complete.
    const auto result = job.getResult();
    const auto status = result.succeeded() ? 0 : 1;

    if (options.verbose)
        err << "pixolune-batch: at most " << megabytes (job.getPeakSourceBytes()) << " of files and pictures held at once" << std::endl;

    if (status == 0)
    {
        // Printed even with --quiet, which silences only the progress. For a share it adds K, N
        // and how many of the listed files were its own, such as "(shard 2 of 8, 13 of 100
        // files)".
        out << "SUCCESS: " << total << " file(s) written in " << formats.size() << " format(s) to "
            << NativePath::forDisplay (options.outputFolder.getFullPathName())
            << (options.shardCount > 1 ? " (shard " + juce::String (options.shardIndex) + " of " + juce::String (options.shardCount)
                                             + ", " + juce::String (total) + " of " + juce::String (result.numListed) + " files)"
                                       : juce::String())
            << std::endl;

        for (const auto& line : JobReport::qualityLines (result, true))
            out << "  " << line << std::endl;

        check.note (out, "the closing line");
    }
    else
    {
        // With any failure the full report takes the place of the closing line, so SUCCESS never
        // appears beside a status of 1.
        out << JobReport::fullText (result);
        check.note (out, "the report");
    }

    // Written last and for failed jobs too, with the same status as the program is about to
    // return. `out` is standard error here, so standard output holds nothing but this.
    if (options.jsonSummary)
    {
        stdOut << jsonSummary (options, status, &result, {});
        check.note (stdOut, "the summary");
    }

    return status;
}
