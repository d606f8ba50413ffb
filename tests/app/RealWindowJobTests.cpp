#include <gtest/gtest.h>

#include "mainscreen/MainComponent.h"
#include "tests/support/TestHelpers.h"

#include <iostream>

namespace
{
struct ToolResult
{
    bool ran = false;
    juce::uint32 exitCode = 1;
    juce::String output;

    bool succeeded() const { return ran && exitCode == 0; }
};

ToolResult runTool (const juce::StringArray& command, int timeoutMs = 60000)
{
    ToolResult result;
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = process.readAllProcessOutput().trim();
    result.ran = process.waitForProcessToFinish (timeoutMs);

    if (! result.ran)
        process.kill();
    else
        result.exitCode = process.getExitCode();

    return result;
}

ToolResult probe (const juce::StringArray& args)
{
    juce::StringArray command { PIXOLUNE_XPROBE_PATH };
    command.addArray (args);
    return runTool (command);
}

bool isOnPath (const juce::String& program)
{
    return runTool ({ "which", program }).succeeded();
}

juce::Image screenshot (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    if (! runTool ({ "import", "-window", "root", file.getFullPathName() }).succeeded())
        return {};

    return juce::ImageFileFormat::loadFrom (file);
}

/** Kills a child left running by a failed assertion, so no stray window outlives the test. */
struct KilledOnExit
{
    ~KilledOnExit()
    {
        // Waiting reaps it; a killed child would otherwise stay a zombie.
        if (process.isRunning() && process.kill())
            process.waitForProcessToFinish (10000);
    }

    juce::ChildProcess process;
};

/** The program as a person starts it, from `folder` with its own home and the extra
    environment given, after the atoms a window manager would have made; the atoms' helper
    stays up while `atoms` lives. */
bool startProgram (KilledOnExit& atoms, KilledOnExit& app, const juce::File& folder, const juce::File& home,
                   const juce::StringArray& environment)
{
    // A window manager would have created these atoms; the program only uses atoms that exist.
    if (! atoms.process.start (juce::StringArray { PIXOLUNE_XPROBE_PATH, "atoms" }, juce::ChildProcess::wantStdOut))
        return false;

    char ready[6] = {};
    atoms.process.readProcessOutput (ready, 5);

    juce::StringArray command { "env", "-C", folder.getFullPathName(), "HOME=" + home.getFullPathName(),
                                "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName() };
    command.addArray (environment);
    command.add (PIXOLUNE_APP_PATH);
    return app.process.start (command, 0);
}

/** Shows a person what the screen looked like when the test failed; made before the program is killed. */
struct ScreenshotOnFailure
{
    ~ScreenshotOnFailure()
    {
        if (::testing::Test::HasFailure())
            screenshot (juce::File (PIXOLUNE_ARTEFACT_DIR).getChildFile ("real-window-failure.png"));
    }
};

struct ScreenRect
{
    juce::String id;
    juce::Rectangle<int> bounds;
};

/** Waits for a top-level window whose title contains the text, and where it is on the screen. */
std::optional<ScreenRect> waitForWindow (const juce::String& title)
{
    const auto found = probe ({ "find", title, "30" });
    const auto id = found.output.upToFirstOccurrenceOf (" ", false, false);

    if (! found.succeeded() || id.isEmpty())
        return std::nullopt;

    const auto where = juce::StringArray::fromTokens (probe ({ "where", id }).output, " ", {});

    if (where.size() != 4)
        return std::nullopt;

    return ScreenRect { id, { where[0].getIntValue(), where[1].getIntValue(), where[2].getIntValue(), where[3].getIntValue() } };
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (100);
    }

    return true;
}

bool clickAt (juce::Point<int> screenPoint)
{
    return runTool ({ "xdotool", "mousemove", juce::String (screenPoint.x), juce::String (screenPoint.y), "click", "1" }).succeeded();
}

/** The caption of the red START! button (at 890, 25, 120 x 40 in the window) is white text. */
int startCaptionPixels (const juce::Image& shot, juce::Point<int> windowOrigin)
{
    const auto button = juce::Rectangle<int> (890, 25, 120, 40) + windowOrigin;

    if (! shot.isValid() || ! shot.getBounds().contains (button))
        return 0;

    return countPixels (shot, button, [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; });
}

/** A window can be mapped before its first paint; clicks that early may land before the
    buttons exist, so the screen is waited for until START! shows its caption. */
bool waitForScreenDrawn (juce::Point<int> windowOrigin, const juce::File& shotFile, int& captionPixels)
{
    return waitUntil ([&]
                      {
                          captionPixels = startCaptionPixels (screenshot (shotFile), windowOrigin);
                          return captionPixels > 40;
                      },
                      15000);
}

/** Clicks until a window with the title appears: a slow machine can drop the first click. */
std::optional<ScreenRect> clickUntilWindowOpens (juce::Point<int> screenPoint, const juce::String& title)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (! clickAt (screenPoint))
            return std::nullopt;

        if (probe ({ "find", title, "10" }).succeeded())
            return waitForWindow (title);
    }

    return std::nullopt;
}

bool pressKey (const juce::String& key)
{
    return runTool ({ "xdotool", "key", key }).succeeded();
}

/** Presses until a window with the title appears: a key pressed as another window of the
    program closes can meet its last moment of modal state and be dropped, as a click can. */
std::optional<ScreenRect> pressUntilWindowOpens (const juce::String& key, const juce::String& title, const std::function<bool()>& focus)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (! focus() || ! pressKey (key))
            return std::nullopt;

        if (probe ({ "find", title, "10" }).succeeded())
            return waitForWindow (title);
    }

    return std::nullopt;
}

/** Picks every file in JUCE's chooser ("Select file(s) to import") and opens them, until it
    closes. Its list fills in after the window shows, so on a slow run (seen under
    AddressSanitizer) a first click and Ctrl+A can select nothing and Return then opens nothing;
    a user selects again, and so does this. */
bool chooseAllFiles (const ScreenRect& chooser)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (! clickAt (chooser.bounds.getRelativePoint (0.5f, 0.7f)) || ! pressKey ("ctrl+a") || ! pressKey ("Return"))
            return false;

        if (probe ({ "gone", "Select file(s) to import", "15" }).succeeded())
            return true;
    }

    return false;
}

/** The result dialog's error background, 0xFAC02020 drawn over the black screen. */
bool isErrorBackground (juce::Colour c)
{
    return c.getRed() > 160 && c.getRed() < 215 && c.getGreen() < 60 && c.getBlue() < 60;
}

/** The screen as the program draws it with an ERROR dialog of these words, drawn in this
    process; `dialogArea` receives where the dialog is. */
juce::Image screenWithErrorDialog (const juce::String& message, juce::Rectangle<int>& dialogArea)
{
    ScopedTempHome home;
    ScopedTempWorkingDirectory cwd;   // no Formats.xml: the built-in list, as the program has it
    juce::Image image;   // drawn in the embedded faces, which the test main makes the default

    {
        MainComponent main;
        auto& dialog = *main.getDialog();
        dialog.showDialog (QelDialogWindow::DialogKind::error, "ERROR", message, nullptr, { "OPEN REPORT", [] {} });
        runMessageLoop (QelDialogWindow::fadeMilliseconds + 350);
        dialogArea = main.getLocalArea (&dialog, dialog.getLocalBounds());
        image = renderComponent (main);
    }

    return image;
}

/** The pixels of an area of a render that differ clearly from the screenshot, whose window
    starts at `origin`. The dialog lets a little of what is behind it show through. */
int differingPixels (const juce::Image& shot, juce::Point<int> origin, const juce::Image& render, juce::Rectangle<int> area)
{
    if (! shot.isValid() || ! shot.getBounds().contains (area + origin))
        return area.getWidth() * area.getHeight();

    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += coloursNear (shot.getPixelAt (x + origin.x, y + origin.y), render.getPixelAt (x, y), 40) ? 0 : 1;

    return count;
}

/** The folders of one run of the real program: its home, with settings that choose the
    formats of `formatSelection` (numbers of the built-in list, counting from 0) and name the
    other folders, its photos, its output, a working folder with no Formats.xml (the built-in
    list) and an empty PATH. JUCE opens the desktop's chooser through zenity or kdialog when
    `which` finds either on PATH; with a PATH that holds nothing, the program shows JUCE's own,
    which the tests drive. */
struct ProgramFolders
{
    ScopedTempDirectory temp;
    juce::File home = temp.dir.getChildFile ("home"), inputFolder = temp.dir.getChildFile ("photos"),
               outputFolder = temp.dir.getChildFile ("resized"), workingFolder = temp.dir.getChildFile ("start"),
               emptyPath = temp.dir.getChildFile ("empty-path");

    bool make (const juce::String& formatSelection, const juce::StringPairArray& moreSettings = {})
    {
        juce::XmlElement properties ("PROPERTIES");

        const auto addValue = [&properties] (const juce::String& name, const juce::String& value)
        {
            auto* entry = properties.createNewChildElement ("VALUE");
            entry->setAttribute ("name", name);
            entry->setAttribute ("val", value);
        };

        addValue ("FormatSelectionString", formatSelection);
        addValue ("OutputFolder", outputFolder.getFullPathName());
        addValue ("LastInputDirectory", inputFolder.getFullPathName());

        for (const auto& key : moreSettings.getAllKeys())
            addValue (key, moreSettings[key]);

        const auto settings = settingsFolder().getChildFile ("Pixolune.globals");
        return inputFolder.createDirectory() && outputFolder.createDirectory() && workingFolder.createDirectory()
               && emptyPath.createDirectory() && settings.getParentDirectory().createDirectory() && properties.writeTo (settings);
    }

    juce::File settingsFolder() const { return home.getChildFile (".config/Talvorin/Pixolune"); }

    bool start (KilledOnExit& atoms, KilledOnExit& app) const
    {
        return startProgram (atoms, app, workingFolder, home, { "PATH=" + emptyPath.getFullPathName() });
    }
};
} // namespace

TEST (RealWindowJob, ErrorDialogAndReportNameTheUnreadableInputWhileTheGoodPhotosAreWritten)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display; run the tests through scripts/test";

    ASSERT_TRUE (isOnPath ("xdotool")) << "xdotool is missing; scripts/test installs it";
    ASSERT_TRUE (isOnPath ("import")) << "ImageMagick's import is missing; scripts/test installs it";

    // The eighth built-in format, Instagram (1080 x 1080).
    ProgramFolders folders;
    ASSERT_TRUE (folders.make ("7,"));
    const auto& [temp, home, inputFolder, outputFolder, workingFolder, emptyPath] = folders;
    const auto settingsFolder = folders.settingsFolder();

    const juce::Colour wideColour (0xFFE08020), tallColour (0xFF2090C0);
    writeImageFile (inputFolder.getChildFile ("wide.png"), solidImage (1600, 900, wideColour));
    writeImageFile (inputFolder.getChildFile ("tall.jpg"), solidImage (600, 800, tallColour));
    const auto broken = inputFolder.getChildFile ("broken.jpg");
    ASSERT_TRUE (broken.replaceWithText ("this is a shopping list, not a photo\n"));

    KilledOnExit atoms, app;
    ASSERT_TRUE (folders.start (atoms, app));
    ScreenshotOnFailure failureShot;

    const auto window = waitForWindow ("Qel Pixolune");
    ASSERT_TRUE (window.has_value()) << "the program's window did not appear";
    ASSERT_EQ (window->bounds.getWidth(), 1024);
    ASSERT_EQ (window->bounds.getHeight(), 640);

    const auto origin = window->bounds.getPosition();
    int captionPixels = 0;
    ASSERT_TRUE (waitForScreenDrawn (origin, temp.dir.getChildFile ("screen.png"), captionPixels))
        << "the window was never drawn (" << captionPixels << " caption pixels)";

    // Centres of ADD FILES and START! in resources/MainUI.xml; the content fills the window.
    // It opens in the remembered input folder. Selecting several files makes its name box
    // read-only, so the files are picked in the list: focus it, select all, confirm.
    const auto chooser = clickUntilWindowOpens (origin + juce::Point<int> (760 + 60, 25 + 20), "Select file(s) to import");
    ASSERT_TRUE (chooser.has_value()) << "ADD FILES did not open the file chooser; windows on screen: "
                                      << probe ({ "list" }).output;
    ASSERT_TRUE (chooseAllFiles (*chooser)) << "the file chooser did not close";

    const auto start = origin + juce::Point<int> (890 + 60, 25 + 20);
    ASSERT_TRUE (clickAt (start));

    // The report is written just before the dialog is shown. A click that follows the
    // chooser's close at once is sometimes not taken (seen 1 in about 20 runs in CI, with the
    // files listed and no job begun): like a user, the test clicks again when nothing began.
    const auto report = settingsFolder.getChildFile ("JobReport.txt");

    if (! waitUntil ([&report] { return report.existsAsFile(); }, 20000))
    {
        std::cerr << "note: START was not taken the first time; clicking again" << std::endl;
        ASSERT_TRUE (clickAt (start));
    }

    ASSERT_TRUE (waitUntil ([&report] { return report.existsAsFile(); }, 60000))
        << "no report after START; were the files added and the job started?";

    // Polled, because the dialog fades in.
    const auto shotFile = juce::File (PIXOLUNE_ARTEFACT_DIR).getChildFile ("real-window-error.png");
    const auto area = juce::Rectangle<int> (300, 120).withCentre (window->bounds.getCentre());
    const auto enough = area.getWidth() * area.getHeight() / 2;
    int reddish = 0;

    waitUntil ([&]
               {
                   const auto shot = screenshot (shotFile);
                   reddish = shot.isValid() && shot.getBounds().contains (area) ? countPixels (shot, area, isErrorBackground) : 0;
                   return reddish >= enough;
               },
               30000);

    EXPECT_GE (reddish, enough) << "no red ERROR dialog around the window's centre; see " << shotFile.getFullPathName();

    // The dialog draws its words itself, so they are read off the screen: it must look as the
    // same dialog with the expected words looks drawn here, and not as one naming another file.
    const juce::String words ("Some images could not be read:\n"
                              "broken.jpg: not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF image\n"
                              "Report: ~/.config/Talvorin/Pixolune/JobReport.txt");
    juce::Rectangle<int> dialogArea;
    const auto expected = screenWithErrorDialog (words, dialogArea);
    const auto otherFile = screenWithErrorDialog (words.replace ("broken.jpg", "tall.jpg"), dialogArea);
    saveArtefact (expected, "real-window-error-expected.png");

    juce::Image shot;
    int differing = -1;
    waitUntil ([&]
               {
                   shot = screenshot (shotFile);
                   differing = differingPixels (shot, origin, expected, dialogArea);
                   return differing <= 20;
               },
               10000);

    const auto differingFromOther = differingPixels (shot, origin, otherFile, dialogArea);
    EXPECT_LE (differing, 20) << "the dialog's words are not the expected ones; compare " << shotFile.getFullPathName()
                              << " with real-window-error-expected.png";
    EXPECT_GT (differingFromOther, 200) << "the comparison cannot tell one file name from another";

    // Escape closes the dialog as Cancel. Return closes it as OK and goes no further: the
    // keyboard is back on START! (clicked before the job), never on "?", so the next Return
    // runs the job again rather than opening the manual.
    const auto dialogShown = [&]
    {
        const auto now = screenshot (shotFile);
        return now.isValid() && now.getBounds().contains (area) && countPixels (now, area, isErrorBackground) >= enough;
    };
    // START! is a red button; the manual's panel has nothing red there.
    const auto mainPanelShown = [&]
    {
        const auto now = screenshot (shotFile);
        const auto button = juce::Rectangle<int> (890, 25, 120, 40) + origin;
        return now.isValid() && now.getBounds().contains (button)
            && countPixels (now, button, [] (juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 120 && c.getBlue() < 120; }) > 2000;
    };
    const auto runAgain = [&] (const std::function<bool()>& press)
    {
        report.deleteFile();
        return press() && waitUntil ([&report] { return report.existsAsFile(); }, 60000) && waitUntil (dialogShown, 30000);
    };

    ASSERT_TRUE (pressKey ("Escape"));
    EXPECT_TRUE (waitUntil ([&] { return ! dialogShown(); }, 10000)) << "Escape left the dialog open";
    EXPECT_TRUE (mainPanelShown());

    // Clicked once more now that the window has the keyboard (after the chooser it had not).
    ASSERT_TRUE (runAgain ([&] { return clickAt (start); })) << "START! did not run the job again";
    ASSERT_TRUE (pressKey ("Return"));
    EXPECT_TRUE (waitUntil ([&] { return ! dialogShown(); }, 10000)) << "Return left the dialog open";
    EXPECT_TRUE (mainPanelShown()) << "the Return that closed the dialog opened the manual";
    EXPECT_TRUE (runAgain ([] { return pressKey ("Return"); })) << "the next Return did not reach START!";
    screenshot (juce::File (PIXOLUNE_ARTEFACT_DIR).getChildFile ("real-window-return-after-dialog.png"));
    EXPECT_TRUE (mainPanelShown());

    const auto reportText = report.loadFileAsString();
    EXPECT_TRUE (reportText.startsWith ("ERROR")) << reportText;
    EXPECT_TRUE (reportText.contains (broken.getFullPathName() + ": not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF image")) << reportText;
    EXPECT_FALSE (reportText.contains ("wide.png:") || reportText.contains ("tall.jpg:")) << reportText;

    const auto instagram = outputFolder.getChildFile ("Instagram");
    const auto written = instagram.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
    EXPECT_EQ (written.size(), 2) << "only the two photos belong there, and no leftover part file";

    for (const auto& [name, colour] : { std::pair { "wide.jpg", wideColour }, std::pair { "tall.jpg", tallColour } })
    {
        SCOPED_TRACE (name);
        const auto output = instagram.getChildFile (name);
        juce::FileInputStream in (output);
        ASSERT_TRUE (in.openedOk());
        EXPECT_TRUE (juce::JPEGImageFormat().canUnderstand (in));

        const auto image = juce::ImageFileFormat::loadFrom (output);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 1080);
        EXPECT_EQ (image.getHeight(), 1080);
        EXPECT_TRUE (coloursNear (image.getPixelAt (540, 540), colour, 12)) << image.getPixelAt (540, 540).toDisplayString (false);
    }

    // Closed again when the first close meets no answer (seen once, in the fonts-less run right
    // after a dialog appeared), as a user would; a program that hangs on its way out still fails.
    auto quit = false;

    for (int attempt = 0; attempt < 3 && ! quit; ++attempt)
    {
        ASSERT_TRUE (probe ({ "close", window->id }).succeeded());
        quit = app.process.waitForProcessToFinish (15000);
    }

    ASSERT_TRUE (quit) << "the program did not quit when its window was closed";
    EXPECT_EQ (app.process.getExitCode(), 0u);
}

TEST (RealWindowFonts, TheScreenIsLegibleWhenJuceFindsNoFontOnTheMachine)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display; run the tests through scripts/test";

    ASSERT_TRUE (isOnPath ("import")) << "ImageMagick's import is missing; scripts/test installs it";

    // JUCE looks for fonts only in the folders of JUCE_FONT_PATH when it is set: an empty one
    // hides every font of the machine, so text can only come from the embedded faces.
    ScopedTempDirectory temp;
    const auto home = temp.dir.getChildFile ("home");
    const auto noFonts = temp.dir.getChildFile ("no-fonts");
    ASSERT_TRUE (home.createDirectory() && noFonts.createDirectory());

    KilledOnExit atoms, app;
    ASSERT_TRUE (startProgram (atoms, app, temp.dir, home, { "JUCE_FONT_PATH=" + noFonts.getFullPathName() }));
    ScreenshotOnFailure failureShot;

    const auto window = waitForWindow ("Qel Pixolune");
    ASSERT_TRUE (window.has_value()) << "the program's window did not appear";

    int textPixels = 0;
    EXPECT_TRUE (waitForScreenDrawn (window->bounds.getPosition(), temp.dir.getChildFile ("screen.png"), textPixels))
        << "START! shows no text (" << textPixels << " caption pixels): the screen's text came from the machine's fonts";

    probe ({ "close", window->id });
    EXPECT_TRUE (app.process.waitForProcessToFinish (15000));
}

namespace
{
bool isFocusRing (juce::Colour c) { return c.getRed() > 220 && c.getGreen() > 220 && c.getBlue() < 90; }
bool isBarFill (juce::Colour c) { return coloursNear (c, juce::Colour (0xFF576C73), 12); }
bool isDialogTitleStrip (juce::Colour c) { return coloursNear (c, juce::Colour (0xFFA0A0A0), 6); }

/** Screenshots until the test on the window's area (in window coordinates) holds; the last shot is kept. */
bool waitForScreen (juce::Point<int> origin, juce::Rectangle<int> area, const std::function<bool (const juce::Image&, juce::Rectangle<int>)>& test,
                    const juce::String& artefact, int timeoutMs = 10000)
{
    const auto file = juce::File (PIXOLUNE_ARTEFACT_DIR).getChildFile (artefact);
    return waitUntil ([&]
                      {
                          const auto shot = screenshot (file);
                          return shot.isValid() && shot.getBounds().contains (area + origin) && test (shot, area + origin);
                      },
                      timeoutMs);
}

std::function<bool (const juce::Image&, juce::Rectangle<int>)> atLeast (int count, bool (*kind) (juce::Colour))
{
    return [count, kind] (const juce::Image& shot, juce::Rectangle<int> area) { return countPixels (shot, area, kind) >= count; };
}

/** Hardly any: the edges of text on other colours pass for nearly any colour here and there. */
std::function<bool (const juce::Image&, juce::Rectangle<int>)> none (bool (*kind) (juce::Colour))
{
    return [kind] (const juce::Image& shot, juce::Rectangle<int> area) { return countPixels (shot, area, kind) < 1000; };
}
} // namespace

// The window as a keyboard user has it: every step is a key pressed into the running program,
// every outcome read off the screen, and the screenshots are kept in the build folder.
TEST (RealWindowKeys, AJobStartedStoppedAndQuitFromTheKeyboard)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display; run the tests through scripts/test";

    ASSERT_TRUE (isOnPath ("xdotool")) << "xdotool is missing; scripts/test installs it";
    ASSERT_TRUE (isOnPath ("import")) << "ImageMagick's import is missing; scripts/test installs it";

    // All twelve formats, one thread and many large pictures: a job that is still running
    // long after the keys below have been pressed.
    ProgramFolders folders;
    juce::StringPairArray oneThread;
    oneThread.set ("Threads", "1");
    ASSERT_TRUE (folders.make ("0,1,2,3,4,5,6,7,8,9,10,11,", oneThread));
    const auto& [temp, home, inputFolder, outputFolder, workingFolder, emptyPath] = folders;

    constexpr int photoCount = 300;
    const auto first = writeImageFile (inputFolder.getChildFile ("p0.png"), solidImage (5000, 4000, juce::Colours::teal));
    for (int i = 1; i < photoCount; ++i)
        ASSERT_TRUE (first.copyFileTo (inputFolder.getChildFile ("p" + juce::String (i) + ".png")));

    KilledOnExit atoms, app;
    ASSERT_TRUE (folders.start (atoms, app));
    ScreenshotOnFailure failureShot;

    const auto window = waitForWindow ("Qel Pixolune");
    ASSERT_TRUE (window.has_value()) << "the program's window did not appear";
    const auto origin = window->bounds.getPosition();
    int captionPixels = 0;
    ASSERT_TRUE (waitForScreenDrawn (origin, temp.dir.getChildFile ("screen.png"), captionPixels));

    // Without a window manager nobody gives the window the keyboard back when a chooser
    // closes; a window manager would, as the window is the one left.
    const auto focusWindow = [&] { return runTool ({ "xdotool", "windowfocus", "--sync", window->id }).succeeded(); };
    const juce::Rectangle<int> logo (5, 5, 186, 60), bars (10, 80, 1004, 360), manual (5, 60, 1014, 576);
    const auto centre = juce::Rectangle<int> (440, 220).withCentre ({ 512, 320 });

    // Tab puts a ring round the first control, the logo.
    ASSERT_TRUE (waitForScreen (origin, logo, none (isFocusRing), "real-window-keys-1-start.png"));
    ASSERT_TRUE (focusWindow() && pressKey ("Tab"));
    EXPECT_TRUE (waitForScreen (origin, logo, atLeast (300, isFocusRing), "real-window-keys-2-tab.png")) << "no focus ring after Tab";

    // Ctrl+Shift+O and Ctrl+O open their choosers.
    EXPECT_TRUE (pressUntilWindowOpens ("ctrl+shift+o", "Select Output Directory", focusWindow).has_value())
        << "Ctrl+Shift+O opened no folder chooser";
    ASSERT_TRUE (pressKey ("Escape"));
    ASSERT_TRUE (probe ({ "gone", "Select Output Directory", "10" }).succeeded());

    const auto chooser = pressUntilWindowOpens ("ctrl+o", "Select file(s) to import", focusWindow);
    ASSERT_TRUE (chooser.has_value()) << "Ctrl+O opened no file chooser; windows on screen: " << probe ({ "list" }).output;
    ASSERT_TRUE (chooseAllFiles (*chooser)) << "the file chooser did not close";

    // Ctrl+Return starts the job: its bars fill in. A key pressed the moment the chooser goes
    // can still meet its modal state and be dropped (seen under AddressSanitizer, with the
    // files already listed); a user presses again, and so does this test.
    bool started = false;

    for (int attempt = 0; attempt < 3 && ! started; ++attempt)
    {
        ASSERT_TRUE (focusWindow() && pressKey ("ctrl+Return"));
        started = waitForScreen (origin, bars, atLeast (500, isBarFill), "real-window-keys-3-job.png", 10000);
    }

    ASSERT_TRUE (started) << "Ctrl+Return started no job";

    // F1 shows the manual, with the keyboard on it, and nothing of the job over it.
    ASSERT_TRUE (pressKey ("F1"));
    EXPECT_TRUE (waitForScreen (origin, manual,
                                [] (const juce::Image& shot, juce::Rectangle<int> area)
                                {
                                    return countPixels (shot, area, isFocusRing) > 2000 && countPixels (shot, area, isBarFill) < 100;
                                },
                                "real-window-keys-4-help-during-job.png"))
        << "the manual is not shown alone, with its ring";

    // Escape closes the manual, the next one asks to stop; Escape again cancels and the job goes on.
    ASSERT_TRUE (pressKey ("Escape"));
    EXPECT_TRUE (waitForScreen (origin, bars, atLeast (500, isBarFill), "real-window-keys-5-back.png")) << "Escape did not close the manual";
    ASSERT_TRUE (pressKey ("Escape"));
    EXPECT_TRUE (waitForScreen (origin, centre, atLeast (3000, isDialogTitleStrip), "real-window-keys-6-stop.png")) << "Escape during the job did not ask to stop";
    ASSERT_TRUE (pressKey ("Escape"));
    EXPECT_TRUE (waitForScreen (origin, centre, none (isDialogTitleStrip), "real-window-keys-7-going-on.png"));

    // Quitting asks while the job runs, by Ctrl+Q and by the window's close button.
    ASSERT_TRUE (pressKey ("ctrl+q"));
    EXPECT_TRUE (waitForScreen (origin, centre, atLeast (3000, isDialogTitleStrip), "real-window-keys-8-ctrl-q.png")) << "Ctrl+Q did not ask";
    EXPECT_TRUE (app.process.isRunning());
    ASSERT_TRUE (pressKey ("Escape"));
    ASSERT_TRUE (waitForScreen (origin, centre, none (isDialogTitleStrip), "real-window-keys-9-cancelled.png"));

    ASSERT_TRUE (probe ({ "close", window->id }).succeeded());
    EXPECT_TRUE (waitForScreen (origin, centre, atLeast (3000, isDialogTitleStrip), "real-window-keys-10-close.png")) << "closing did not ask";
    juce::Thread::sleep (500);
    ASSERT_TRUE (app.process.isRunning()) << "closing during a job quit without asking";

    ASSERT_TRUE (pressKey ("Return"));
    ASSERT_TRUE (app.process.waitForProcessToFinish (30000)) << "OK on the question did not quit";
    EXPECT_EQ (app.process.getExitCode(), 0u);

    const auto written = outputFolder.getChildFile ("VGA").getNumberOfChildFiles (juce::File::findFiles);
    EXPECT_GT (written, 0);
    EXPECT_LT (written, photoCount) << "the job was not stopped by quitting";
}
