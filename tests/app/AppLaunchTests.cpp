/*
 * Starts the built program as a child process and steers its window with a separate probe tool,
 * and in one test builds the main window in-process to read its properties. The child-process
 * tests run in a fixed order: the atoms helper starts and reports, the program starts with a
 * temporary home, the probe finds the window by title, and the id it prints is used for the close
 * request. Settings files under that temporary home then show what the program wrote. Each test is
 * skipped when DISPLAY is empty.
 */
#include <gtest/gtest.h>

#include <iostream>

#include "app/CustomDownloaderApplication.h"
#include "tests/support/TestHelpers.h"

namespace
{
/** Runs the window probe and returns what it printed, or nothing when it failed. */
juce::String probe (const juce::StringArray& args)
{
    juce::ChildProcess process;
    juce::StringArray command { PIXOLUNE_XPROBE_PATH };
    command.addArray (args);

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};

    // Reading runs until the child closes its output, so the exit code is asked for after the
    // probe has finished printing.
    const auto output = process.readAllProcessOutput();
    // A failed probe gives an empty string, which splits into zero tokens; callers therefore check
    // for three tokens before they use the id.
    return process.getExitCode() == 0 ? output.trim() : juce::String();
}

bool haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}
} // namespace

TEST (AppLaunch, WindowOpensAtFixedSizeAndClosesOnRequest)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display; run the tests through scripts/test";

    // A window manager would have created these atoms; the program only uses atoms that exist.
    juce::ChildProcess atoms;
    ASSERT_TRUE (atoms.start (juce::StringArray { PIXOLUNE_XPROBE_PATH, "atoms" }, juce::ChildProcess::wantStdOut));
    // Five bytes are read into six zeroed ones, so the text stays terminated. The read waits for
    // the helper's output, which keeps the program from starting before the helper has reported.
    char ready[6] = {};
    atoms.readProcessOutput (ready, 5);

    ScopedTempDirectory home;
    juce::ChildProcess app;
    // env replaces itself with the program, so the process id held by app is the program's own,
    // and waiting, killing and the exit code all apply to it. The 0 asks for no output, so there
    // is no pipe to drain.
    ASSERT_TRUE (app.start (juce::StringArray { "env",
                                                "HOME=" + home.dir.getFullPathName(),
                                                "XDG_CONFIG_HOME=" + home.dir.getChildFile (".config").getFullPathName(),
                                                PIXOLUNE_APP_PATH },
                            0));

    // The title comes from the UI description once the screen is built.
    const auto found = juce::StringArray::fromTokens (probe ({ "find", "Qel Pixolune", "20" }), " ", {});
    // The probe prints id, width and height, separated by spaces. Stopping here on any other count
    // protects the indexing below.
    ASSERT_EQ (found.size(), 3) << "the program's window did not appear";
    EXPECT_EQ (found[1], "1024");
    EXPECT_EQ (found[2], "640");

    const auto threadsOfTheProgram = []
    {
        juce::ChildProcess threads;
        // pgrep picks the oldest process named exactly Pixolune; for each of its threads the loop
        // prints the name and the kernel function it sleeps in.
        threads.start (juce::StringArray { "sh", "-c", "for t in /proc/$(pgrep -o -x Pixolune)/task/*; do echo \"$(cat $t/comm): $(cat $t/wchan)\"; done" });
        return threads.readAllProcessOutput();
    };

    // A first close that goes unanswered now and then on CI (seldom, not yet understood) is
    // shown with where the program's threads wait, and asked again as a user would click again.
    probe ({ "close", found[0] });

    if (! app.waitForProcessToFinish (15000))
    {
        std::cerr << "the first close request went unanswered for 15 s; the program's threads:\n" << threadsOfTheProgram() << std::endl;
        probe ({ "close", found[0] });

        if (! app.waitForProcessToFinish (30000))
            ADD_FAILURE() << "the program did not quit when its window was closed twice; its threads:\n" << threadsOfTheProgram();
    }

    // ADD_FAILURE does not leave the test, so a program that ignored both requests still reaches
    // this kill and does not outlive the test.
    if (app.isRunning())
        app.kill();
    else
        EXPECT_EQ (app.getExitCode(), 0u);

    EXPECT_TRUE (home.dir.getChildFile (".config/Talvorin/Pixolune/Pixolune.globals").existsAsFile());

    atoms.kill();
}

TEST (AppLaunch, MainWindowIsFixedCentredAndHasOnlyMinimiseAndClose)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display; run the tests through scripts/test";

    // Declared before the window, so the temporary home is still in place while the window is
    // destroyed.
    ScopedTempHome home;
    CustomDownloaderApplication::MainWindow window ("Pixolune");

    // The constructor was given "Pixolune"; the longer name shows that the title does not come
    // from that argument.
    EXPECT_EQ (window.getName(), "Qel Pixolune");
    EXPECT_FALSE (window.isResizable());
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_TRUE (window.isVisible());
    ASSERT_NE (window.getContentComponent(), nullptr);
    // The size is measured on the content, because the native title bar is not part of the 1024 x
    // 640.
    EXPECT_EQ (window.getContentComponent()->getWidth(), 1024);
    EXPECT_EQ (window.getContentComponent()->getHeight(), 640);

    const auto flags = window.getDesktopWindowStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMaximiseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowIsResizable, 0);

    const auto* screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
    ASSERT_NE (screen, nullptr);
    // Centres are whole numbers, so halving an odd width can shift one by a pixel: in an area 1367
    // wide the centre is 683, and a window 1024 wide at x 172 has its centre at 684.
    EXPECT_LE (std::abs (window.getScreenBounds().getCentreX() - screen->userArea.getCentreX()), 1);
}

// Either once kept the window from opening: an instruction followed by text made the start
// spin, and deep nesting overflowed the stack.
TEST (AppLaunch, TheWindowOpensOverADamagedSettingsFile)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display; run the tests through scripts/test";

    juce::ChildProcess atoms;
    ASSERT_TRUE (atoms.start (juce::StringArray { PIXOLUNE_XPROBE_PATH, "atoms" }, juce::ChildProcess::wantStdOut));
    char ready[6] = {};
    atoms.readProcessOutput (ready, 5);

    // The second text is 12 + 3 x 300000 = 900012 characters long, which is why the trace below
    // shows just the first 40.
    for (const auto& damage : { juce::String ("<PROPERTIES><?x?>x</PROPERTIES>"), "<PROPERTIES>" + juce::String::repeatedString ("<a>", 300000) })
    {
        SCOPED_TRACE (damage.substring (0, 40).toStdString());
        ScopedTempDirectory home;
        const auto folder = home.dir.getChildFile (".config/Talvorin/Pixolune");
        folder.createDirectory();
        ASSERT_TRUE (folder.getChildFile ("Pixolune.globals").replaceWithText (damage));

        juce::ChildProcess app;
        ASSERT_TRUE (app.start (juce::StringArray { "env", "HOME=" + home.dir.getFullPathName(),
                                                    "XDG_CONFIG_HOME=" + home.dir.getChildFile (".config").getFullPathName(), PIXOLUNE_APP_PATH },
                                0));

        const auto found = juce::StringArray::fromTokens (probe ({ "find", "Qel Pixolune", "20" }), " ", {});
        EXPECT_EQ (found.size(), 3) << "the program's window did not appear";

        // Looked up while the program still runs, so the damaged file must have been set aside,
        // and a new one written, at the start and not on quitting.
        const auto asides = folder.findChildFiles (juce::File::findFiles, false, "Pixolune.globals.damaged-*");
        ASSERT_EQ (asides.size(), 1);
        EXPECT_EQ (asides[0].loadFileAsString(), damage);
        EXPECT_NE (juce::parseXML (folder.getChildFile ("Pixolune.globals")), nullptr) << "a fresh settings file is written";

        // Asked twice at most, as in the test above: a first close now and then goes unanswered.
        for (int attempt = 0; attempt < 2 && found.size() == 3 && app.isRunning(); ++attempt)
        {
            probe ({ "close", found[0] });
            app.waitForProcessToFinish (15000);
        }

        if (app.isRunning())
        {
            ADD_FAILURE() << "the program did not quit when its window was closed twice";
            app.kill();
        }
    }

    atoms.kill();
}
