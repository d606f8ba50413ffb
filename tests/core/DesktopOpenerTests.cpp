/*
 * Tests how an opener program is chosen, how its exit status is put into words, and how launches
 * are followed to their end. The first two tests compare plain function results with tables of
 * cases. The last, built on Linux, launches through a fake opener and checks that the callback
 * receives the same text exitProblem gives for that status.
 */
#include <gtest/gtest.h>

#include "core/DesktopOpener.h"
#include "tests/support/FakeOpener.h"

#include <atomic>
#include <mutex>

namespace
{
juce::File makeProgram (const juce::File& folder, const juce::String& name, bool executable)
{
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.replaceWithText ("#!/bin/sh\n");
    file.setExecutePermission (executable);
    return file;
}
} // namespace

TEST (DesktopOpener, TheFirstOpenerOnThePathIsTakenWithoutAShell)
{
    ScopedTempDirectory tmp;
    const auto a = tmp.dir.getChildFile ("a"), b = tmp.dir.getChildFile ("b"), c = tmp.dir.getChildFile ("c");
    makeProgram (a, "gio", true);
    makeProgram (b, "xdg-open", true);
    makeProgram (c, "xdg-open", false);
    tmp.dir.getChildFile ("d/xdg-open").createDirectory();
    // A shell would act on the quotes, the variable and the semicolon; here the text must come
    // back as one argument.
    const auto target = juce::String ("/home/u/out \"x\" $HOME;ls");

    const struct
    {
        juce::String path;
        juce::StringArray command;
    } cases[] = {
        { a.getFullPathName() + ":" + b.getFullPathName(), { b.getChildFile ("xdg-open").getFullPathName(), target } },   // xdg-open before gio
        { a.getFullPathName(), { a.getChildFile ("gio").getFullPathName(), "open", target } },
        { c.getFullPathName() + ":" + tmp.dir.getChildFile ("d").getFullPathName(), {} },   // not executable, a folder
        { "b:" + a.getFullPathName(), { a.getChildFile ("gio").getFullPathName(), "open", target } },   // a relative entry is never searched
        { "", {} },
    };

    const auto previous = juce::File::getCurrentWorkingDirectory();
    // From here b/xdg-open does exist as a relative path, so the "b:" case fails if relative
    // entries are searched. The working directory belongs to the whole process, so it is put back
    // below.
    tmp.dir.setAsCurrentWorkingDirectory();

    for (const auto& c : cases)
        EXPECT_EQ (DesktopOpener::commandFor (target, c.path), c.command) << c.path;

    previous.setAsCurrentWorkingDirectory();
}

TEST (DesktopOpener, ExitStatusesAreNamed)
{
    // For xdg-open, statuses 3 and 4 have wordings of their own, while gio's 2 is quoted by
    // number.
    const struct
    {
        const char* opener;
        int status;
        const char* problem;
    } cases[] = {
        { "xdg-open", 0, "" },
        { "xdg-open", 3, "xdg-open found no program for it on this desktop" },
        { "xdg-open", 4, "the program xdg-open chose could not open it" },
        { "gio", 127, "gio could not be run" },
        { "gio", 2, "gio ended with status 2" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DesktopOpener::exitProblem (c.opener, c.status), c.problem) << c.opener << " " << c.status;
}

#if JUCE_LINUX
TEST (DesktopOpener, OpenersAreReapedAndTheirComplaintsHeard)
{
    const juce::String target ("/tmp/a folder \"with\" $quotes;and `more`");

    for (const auto status : { 0, 3 })
    {
        SCOPED_TRACE (status);
        FakeOpener opener (true, status);
        std::mutex lock;
        juce::StringArray problems;
        std::atomic<int> ended { 0 };

        // The callback may run on another thread: lock guards problems, and ended is atomic as the
        // wait below reads it without the lock. It is raised after the add, so at 3 the texts are
        // in.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (DesktopOpener::open (target, [&] (const juce::String& problem)
                                            {
                                                const std::lock_guard<std::mutex> guard (lock);
                                                problems.add (problem);
                                                ++ended;
                                            }),
                       "");

        // Gives up after about 20 seconds, so a lost callback fails the checks below and does not
        // hang the test.
        for (int waited = 0; ended < 3 && waited < 20000; waited += 10)
            juce::Thread::sleep (10);

        EXPECT_EQ (opener.opened().joinIntoString ("\n"), target + "\n" + target + "\n" + target) << "each target whole, never through a shell";
        EXPECT_EQ (FakeOpener::zombieChildren(), 0);
        const std::lock_guard<std::mutex> guard (lock);
        const auto expected = DesktopOpener::exitProblem ("xdg-open", status);
        // Status 0 must report too: three empty texts join to "||", where no calls would give an
        // empty string.
        EXPECT_EQ (problems.joinIntoString ("|"), expected + "|" + expected + "|" + expected);
    }

    // With no opener to start, the problem comes back from open itself and needs no callback.
    FakeOpener none (false);
    EXPECT_EQ (DesktopOpener::open (target), DesktopOpener::noOpenerProblem);
}
#endif
