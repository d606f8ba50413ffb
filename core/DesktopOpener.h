#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Opens a folder or a web address in the desktop's own program, as a click on a link or on
    a folder asks. On Linux the opener (xdg-open, else gio) is started without a shell and
    waited for on a thread of its own, so no click leaves a zombie behind; elsewhere the
    system's shell call opens it. */
class DesktopOpener final
{
public:
    DesktopOpener() = delete;

    /** Hears why an opener that did start ended without opening anything (empty when it
        opened it); called on the thread that waited for it. */
    using Ended = std::function<void (const juce::String& problem)>;

    /** Starts opening the target. Returns why nothing could be started ("no program to open
        folders and links was found (xdg-open or gio)"), or nothing when the opener runs. */
    static juce::String open (const juce::String& target, Ended onEnded = {});

    /** The command that opens the target with the first opener found in the folders of the
        search path (PATH's form, folders split at ':'); empty when none is there. */
    static juce::StringArray commandFor (const juce::String& target, const juce::String& searchPath);

    /** Why an opener that ended with this exit status opened nothing; empty for 0. */
    static juce::String exitProblem (const juce::String& opener, int exitStatus);

    /** What open() says when no opener is found. */
    static const char* const noOpenerProblem;
};
