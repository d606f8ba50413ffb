#pragma once

#include "tests/support/TestHelpers.h"

#include <dirent.h>
#include <unistd.h>

/** An opener of our own where the desktop's would be: PATH names only its folder, and the
    fake xdg-open writes each target it gets to a log, one a line, then ends with `status`.
    With `installed` false, PATH holds no opener at all. */
struct FakeOpener
{
    explicit FakeOpener (bool installed = true, int status = 0)
    {
        if (installed)
        {
            const auto script = bin.dir.getChildFile ("xdg-open");
            script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log().getFullPathName() + "'\nexit "
                                    + juce::String (status) + "\n", false, false, "\n");
            script.setExecutePermission (true);
        }

        setenv ("PATH", bin.dir.getFullPathName().toRawUTF8(), 1);
    }

    ~FakeOpener() { setenv ("PATH", previous.toRawUTF8(), 1); }

    juce::File log() const { return bin.dir.getChildFile ("opened.log"); }

    juce::StringArray opened() const { return juce::StringArray::fromLines (log().loadFileAsString().trimEnd()); }

    /** Children of this process that ended and were never waited for. */
    static int zombieChildren()
    {
        int zombies = 0;
        const auto self = (int) getpid();

        if (auto* proc = opendir ("/proc"))
        {
            while (auto* entry = readdir (proc))
            {
                // The stat line: pid (name) state ppid ...; the name may hold spaces and brackets.
                const auto stat = juce::File ("/proc/" + juce::String (entry->d_name) + "/stat").loadFileAsString();
                const auto rest = stat.fromLastOccurrenceOf (")", false, false).trim();
                const auto fields = juce::StringArray::fromTokens (rest, " ", {});

                if (fields.size() > 1 && fields[0] == "Z" && fields[1].getIntValue() == self)
                    ++zombies;
            }

            closedir (proc);
        }

        return zombies;
    }

    ScopedTempDirectory bin;
    juce::String previous = juce::SystemStats::getEnvironmentVariable ("PATH", {});
};
