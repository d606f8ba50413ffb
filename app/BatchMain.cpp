#include <juce_core/juce_core.h>

#include "core/AllocatorTuning.h"
#include "resize/BatchCommand.h"

#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
 #include <io.h>
 static bool isTerminal (FILE* stream)   { return _isatty (_fileno (stream)) != 0; }
#else
 #include <unistd.h>
 static bool isTerminal (FILE* stream)   { return isatty (fileno (stream)) != 0; }
#endif

int main (int argc, char** argv)
{
    AllocatorTuning::forLargeImages();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    return BatchCommand::run (args, std::cout, std::cerr, isTerminal (stdout), std::cin);
}
