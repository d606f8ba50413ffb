#include "core/DesktopOpener.h"

#include "core/NativePath.h"

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <signal.h>
 #include <spawn.h>
 #include <sys/wait.h>

 #include <cstring>
 #include <thread>
 #include <vector>

extern char** environ;
#endif

namespace
{
struct Opener
{
    const char* program;
    const char* firstArgument;   // before the target, or null
};

// xdg-open follows the desktop's own choices; gio is GNOME's, present where xdg-utils is not.
constexpr Opener openers[] = { { "xdg-open", nullptr }, { "gio", "open" } };

bool isProgram (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile();
   #else
    const auto bytes = NativePath::bytesOf (file);
    return ! NativePath::isFolder (file) && ::access (bytes.c_str(), X_OK) == 0;
   #endif
}
} // namespace

const char* const DesktopOpener::noOpenerProblem = "no program to open folders and links was found (xdg-open or gio)";

juce::StringArray DesktopOpener::commandFor (const juce::String& target, const juce::String& searchPath)
{
    const auto folders = juce::StringArray::fromTokens (searchPath, ":", {});

    for (const auto& opener : openers)
    {
        for (const auto& folder : folders)
        {
            // A relative entry would find programs in whatever folder the window was started from.
            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto program = juce::File (folder).getChildFile (opener.program);

            if (! isProgram (program))
                continue;

            juce::StringArray command { program.getFullPathName() };

            if (opener.firstArgument != nullptr)
                command.add (opener.firstArgument);

            command.add (target);
            return command;
        }
    }

    return {};
}

juce::String DesktopOpener::exitProblem (const juce::String& opener, int exitStatus)
{
    if (exitStatus == 0)
        return {};

    if (exitStatus == 127)
        return opener + " could not be run";

    // xdg-open's own statuses, as its manual gives them.
    if (opener == "xdg-open")
    {
        switch (exitStatus)
        {
            case 1: return "xdg-open could not take it";
            case 2: return "it is not there";
            case 3: return "xdg-open found no program for it on this desktop";
            case 4: return "the program xdg-open chose could not open it";
            default: break;
        }
    }

    return opener + " ended with status " + juce::String (exitStatus);
}

juce::String DesktopOpener::open (const juce::String& target, Ended onEnded)
{
   #if JUCE_LINUX || JUCE_BSD
    const auto command = commandFor (target, juce::SystemStats::getEnvironmentVariable ("PATH", {}));

    if (command.isEmpty())
        return noOpenerProblem;

    std::vector<std::string> bytes;

    for (const auto& argument : command)
        bytes.push_back (NativePath::bytesOf (argument));

    std::vector<char*> argv;

    for (auto& argument : bytes)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    // Its own session, so that a terminal's Ctrl+C for the window leaves the file manager be;
    // no signal the window blocks stays blocked in it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none;
    sigemptyset (&none);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

    pid_t pid = 0;
    const auto error = posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ);

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    const auto opener = juce::File (command[0]).getFileName();

    if (error != 0)
        return opener + " could not be started: " + juce::String (strerror (error));

    // Waited for by pid alone, so that children other code waits for are left to it. The
    // opener may run as long as the program it opened, so the thread is not joined.
    std::thread ([pid, opener, onEnded = std::move (onEnded)]
                 {
                     int status = 0;

                     while (waitpid (pid, &status, 0) < 0)
                         if (errno != EINTR)
                             return;

                     if (onEnded != nullptr)
                         onEnded (WIFEXITED (status) ? exitProblem (opener, WEXITSTATUS (status))
                                                     : opener + " was ended by signal " + juce::String (WTERMSIG (status)));
                 })
        .detach();

    return {};
   #else
    juce::ignoreUnused (onEnded);

    // The shell opens it and leaves no process of ours behind.
    return juce::Process::openDocument (target, {}) ? juce::String() : juce::String ("the system found no program to open it");
   #endif
}
