#include <juce_core/juce_core.h>

#include "batch/BatchCommand.h"
#include "core/AllocatorTuning.h"
#include "core/NativePath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#if JUCE_WINDOWS
 #include <io.h>
 #include <windows.h>
 static bool isTerminal (FILE* stream)   { return _isatty (_fileno (stream)) != 0; }
#else
 #include <unistd.h>
 static bool isTerminal (FILE* stream)   { return isatty (fileno (stream)) != 0; }
#endif

/** Some file systems report a failed write only when the file is closed; a standard output
    that was closed from the start has nothing to report. */
static bool closeStandardOutput()
{
    std::fflush (stdout);
   #if JUCE_WINDOWS
    return _close (_fileno (stdout)) == 0 || errno == EBADF;
   #else
    return ::close (STDOUT_FILENO) == 0 || errno == EBADF;
   #endif
}

#if JUCE_WINDOWS
/** cmd.exe and PowerShell hand patterns over as they are, and Windows tools expand them
    themselves: an input whose last part holds * or ? becomes the files and folders it matches,
    sorted by name, or stays as it is when nothing matches (so that the command names it).
    Neither character can be part of a Windows file name. Option values are left alone. */
static juce::StringArray expandWildcards (const juce::StringArray& args)
{
    static const juce::StringArray optionsWithValue { "--formats", "--formats-file", "--out", "--files-from", "--shard",
                                                      "--summary", "--max-pixels", "--threads", "--memory" };
    juce::StringArray expanded;
    bool onlyInputs = false, isValue = false;

    for (const auto& arg : args)
    {
        const auto name = arg.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
        const auto isInput = onlyInputs || (! isValue && ! (arg.startsWith ("-") && arg != "-"));
        isValue = ! onlyInputs && optionsWithValue.contains (arg);
        onlyInputs = onlyInputs || arg == "--";

        if (! isInput || ! name.containsAnyOf ("*?") || arg.dropLastCharacters (name.length()).containsAnyOf ("*?"))
        {
            expanded.add (arg);
            continue;
        }

        const auto folderPart = arg.dropLastCharacters (name.length());
        const auto folder = folderPart.isEmpty() ? juce::File::getCurrentWorkingDirectory()
                                                 : juce::File::getCurrentWorkingDirectory().getChildFile (folderPart);
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, name, juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        if (names.isEmpty())
        {
            expanded.add (arg);
            continue;
        }

        names.sortNatural();

        for (const auto& match : names)
            expanded.add (folderPart + match);
    }

    return expanded;
}

int wmain (int argc, wchar_t** argv)
{
    // The messages are UTF-8; a console shows them as such only when told. The console is
    // shared with the shell, so it gets its own code page back at the end.
    struct Utf8Console
    {
        Utf8Console()   { SetConsoleOutputCP (CP_UTF8); }
        ~Utf8Console()  { if (before != 0) SetConsoleOutputCP (before); }
        const UINT before = GetConsoleOutputCP();
    } utf8Console;

    AllocatorTuning::forLargeImages();

    juce::StringArray given;
    for (int i = 1; i < argc; ++i)
        given.add (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (argv[i]))));

    const auto args = expandWildcards (given);
#else
int main (int argc, char** argv)
{
    AllocatorTuning::forLargeImages();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (NativePath::fromBytes (argv[i], std::strlen (argv[i])));
#endif

    int status = 1;

    try
    {
        status = BatchCommand::run (args, std::cout, std::cerr, isTerminal (stdout), std::cin);
    }
    catch (const std::bad_alloc&)
    {
        // The job's own allocations fail one file; this is one of the command's, between files.
        std::fputs ("pixolune-batch: not enough memory to go on\n", stderr);
        status = 1;
    }

    if (! closeStandardOutput() && status == 0)
    {
        std::fprintf (stderr, "pixolune-batch: standard output could not be closed: %s\n", std::strerror (errno));
        status = 1;
    }

    return status;
}
