#include <juce_core/juce_core.h>

#include "resize/BatchCommand.h"

#include <iostream>
#include <unistd.h>

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    return BatchCommand::run (args, std::cout, std::cerr, isatty (STDOUT_FILENO) != 0);
}
