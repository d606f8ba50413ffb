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

int main (int argc, char** argv)
{
    AllocatorTuning::forLargeImages();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (NativePath::fromBytes (argv[i], std::strlen (argv[i])));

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
