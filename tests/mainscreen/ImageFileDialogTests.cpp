/*
 * Checks how the file chooser is set up, run and read: filters from reader extensions, the zenity
 * command line, the parsing of its output, the search for the program, and the whole path from the
 * button to the file list. The first tests call ImageFileDialog's functions directly with tables
 * of cases. The last two press the button on a real main screen while FakeZenity, a shell script
 * put alone on PATH, takes the program's place and records its arguments and runs. Its exit status
 * and printed paths decide whether files are added, nothing happens, or JUCE's own chooser opens.
 */
#include <gtest/gtest.h>

#include "mainscreen/ImageFileDialog.h"
#include "mainscreen/MainComponent.h"
#include "core/NativePath.h"
#include "core/SettingsStore.h"
#include "tests/support/TestHelpers.h"
#include "uiframework/PluginUI.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Filter = ImageFileDialog::Filter;
using Style = ImageFileDialog::Style;

juce::String withEllipsis (const char* text)
{
    // Lets expected labels be typed in plain ASCII. The real label holds the single character
    // U+2026, which counts as one against the length limit.
    return juce::String (text).replace ("...", juce::String::charToString (0x2026));
}

juce::MemoryBlock bytes (const std::string& text)
{
    // Takes the length from the string, so newlines and bytes that are not valid UTF-8 pass
    // through unchanged.
    return { text.data(), text.size() };
}

/** PATH for the test's lifetime; the fake programs the window may run are found there alone. */
struct ScopedSearchPath
{
    explicit ScopedSearchPath (const juce::String& path) { setenv ("PATH", path.toRawUTF8(), 1); }
    ~ScopedSearchPath() { setenv ("PATH", previous.toRawUTF8(), 1); }

    // This initialiser runs before the constructor's body, so the old PATH is read before setenv
    // replaces it.
    juce::String previous = juce::SystemStats::getEnvironmentVariable ("PATH", {});
};

juce::File writeProgram (const juce::File& file, const juce::String& script)
{
    // Plain "\n" line ends and no byte order mark: the kernel looks for "#!" in the first two
    // bytes, and a carriage return would become part of the interpreter's name.
    file.replaceWithText (script, false, false, "\n");
    ::chmod (file.getFullPathName().toRawUTF8(), 0755);
    return file;
}

/** A zenity that writes its arguments, one a line, and its runs beside itself, waits until a
    file named "go" is there (when asked to), then prints the paths with the separator it was
    given and ends with the status. */
struct FakeZenity
{
    FakeZenity (const juce::StringArray& printed, int status, bool waitForGo = false)
    {
        juce::String script ("#!/bin/sh\n");
        // The script reads the separator out of its own arguments, so its output follows whatever
        // the command asked for. echo and printf are built into the shell and need no PATH.
        script << "echo run >> '" << folder.dir.getChildFile ("runs").getFullPathName() << "'\n"
               << "printf '%s\\n' \"$@\" > '" << folder.dir.getChildFile ("args").getFullPathName() << "'\n"
               << "for a in \"$@\"; do case \"$a\" in --separator=*) sep=\"${a#--separator=}\";; esac; done\n";

        // sleep is named by its full path, because PATH holds nothing but this folder while the
        // fake is in place.
        if (waitForGo)
            script << "while [ ! -e '" << go().getFullPathName() << "' ]; do /bin/sleep 0.02; done\n";

        script << "out=''\n";

        // The separator goes before every path but the first: /a and /b with "//" give "/a///b".
        for (int i = 0; i < printed.size(); ++i)
            script << "out=\"$out" << (i > 0 ? "$sep" : "") << printed[i] << "\"\n";

        // With no paths the output stays empty, and the status alone tells the caller what
        // happened.
        script << "[ -n \"$out\" ] && printf '%s\\n' \"$out\"\nexit " << status << "\n";
        writeProgram (folder.dir.getChildFile ("zenity"), script);
    }

    juce::File go() const { return folder.dir.getChildFile ("go"); }
    juce::StringArray arguments() const { return juce::StringArray::fromLines (folder.dir.getChildFile ("args").loadFileAsString().trimEnd()); }
    // A missing file reads as empty text and counts as no runs. Without trimEnd the final newline
    // would count as one more.
    int runs() const { return juce::StringArray::fromLines (folder.dir.getChildFile ("runs").loadFileAsString().trimEnd()).size(); }

    ScopedTempDirectory folder;
    // Declared after folder, whose path it needs. On destruction PATH is put back before the
    // folder is deleted.
    ScopedSearchPath path { folder.dir.getFullPathName() };
};

/** The main screen on the desktop with a fresh home and working folder. */
struct ChooserScreen
{
    ChooserScreen()
    {
        home.dir.getChildFile ("Desktop").createDirectory();
        main = std::make_unique<MainComponent>();
        main->addToDesktop (0);
        main->setVisible (true);
        runMessageLoop (20);
    }

    ~ChooserScreen()
    {
        main->removeFromDesktop();
        // Lets messages posted while the window closes arrive as long as the component still
        // exists.
        runMessageLoop (20);
    }

    juce::Component& control (const juce::String& id) { return *main->getUIContainer()->findComponent (id); }

    static juce::FileChooserDialogBox* builtInChooser()
    {
        // JUCE's chooser is a top-level window, so it is found among the desktop's components;
        // null means it is not open.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
                return box;

        return nullptr;
    }

    ScopedTempHome home;
    ScopedTempWorkingDirectory cwd;
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST (ImageFileDialog, FiltersNameTheImagesThenAllFiles)
{
    struct Case
    {
        const char* name;
        juce::StringArray readers;
        Style style;
        std::vector<Filter> expected;
    };

    // Extensions are split at semicolons, trimmed, compared without case and listed once. For
    // zenity a letter becomes a pair and a digit stays, so jp2 gives *.[jJ][pP]2. In the last case
    // a pattern with its semicolon takes 13 characters: four make a label of 62, a fifth would
    // make 75, so the rest fall under the ellipsis.
    const Case cases[] = {
        { "one reader on Windows", { "png" }, Style::windows, { { "Images (*.png)", { "*.png" } }, { "All files", { "*.*" } } } },
        // GTK matches only the case written, and cameras name their photos IMG_0001.JPG.
        { "any case for zenity", { "png", "jp2" }, Style::zenity,
          { { "Images (*.png;*.jp2)", { "*.[pP][nN][gG]", "*.[jJ][pP]2" } }, { "All files", { "*" } } } },
        { "each extension once", { "tif;TIFF", "tiff; tif", "" }, Style::windows,
          { { "Images (*.tif;*.tiff)", { "*.tif", "*.tiff" } }, { "All files", { "*.*" } } } },
        { "no readers", {}, Style::zenity, { { "All files", { "*" } } } },
        // Too long to list all: each reader's first, as many as fit; every pattern still filters.
        { "a long list", { "png", "jpg;jpeg;jpe;jfif", "gif", "bmp;dib", "webp", "tif;tiff", "heic;heif;hif", "avif" }, Style::windows,
          { { withEllipsis ("Images (*.png;*.jpg;*.gif;*.bmp;*.webp;*.tif;*.heic;*.avif;...)"),
              { "*.png", "*.jpg", "*.jpeg", "*.jpe", "*.jfif", "*.gif", "*.bmp", "*.dib", "*.webp", "*.tif", "*.tiff", "*.heic", "*.heif", "*.hif", "*.avif" } },
            { "All files", { "*.*" } } } },
        { "readers beyond the label", { "aaaaaaaaaa;a1", "bbbbbbbbbb", "cccccccccc", "dddddddddd", "eeeeeeeeee", "ffffffffff", "gggggggggg" }, Style::windows,
          { { withEllipsis ("Images (*.aaaaaaaaaa;*.bbbbbbbbbb;*.cccccccccc;*.dddddddddd;...)"),
              { "*.aaaaaaaaaa", "*.a1", "*.bbbbbbbbbb", "*.cccccccccc", "*.dddddddddd", "*.eeeeeeeeee", "*.ffffffffff", "*.gggggggggg" } },
            { "All files", { "*.*" } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto filters = ImageFileDialog::filtersFor (c.readers, c.style);

        // Stops on a wrong count, since the loop below uses the actual index to read the expected
        // list.
        ASSERT_EQ (filters.size(), c.expected.size());

        for (size_t i = 0; i < filters.size(); ++i)
        {
            EXPECT_EQ (filters[i].label, c.expected[i].label);
            EXPECT_EQ (filters[i].patterns, c.expected[i].patterns);
            EXPECT_LE (filters[i].label.length(), ImageFileDialog::maxLabelLength);
        }
    }
}

TEST (ImageFileDialog, ZenityOutputGivesEachPathAsItsBytes)
{
    struct Case
    {
        const char* name;
        std::string output;
        juce::StringArray expected;
    };

    // The separator is two slashes and an absolute path begins with one, so "/p/a.png" and
    // "/q/b.jpg" meet as three in a row. The line end after the last path is cut off, while spaces
    // around a name belong to it.
    const Case cases[] = {
        { "two files", "/p/a.png///q/b.jpg\n", { "/p/a.png", "/q/b.jpg" } },
        // JUCE splits at colons and trims the output; names may hold both, and a newline.
        { "colons, spaces, newlines", "/p/12:30.png///p/ lead and trail .png ///p/two\nlines.png\n",
          { "/p/12:30.png", "/p/ lead and trail .png ", "/p/two\nlines.png" } },
        { "nothing", "", {} },
        { "an empty line", "\n", {} },
        // zenity prints "(null)" for a name it cannot convert; nothing relative is taken.
        { "not absolute", "(null)///p/c.png\n", { "/p/c.png" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray paths;

        for (const auto& file : ImageFileDialog::zenityFiles (bytes (c.output)))
            paths.add (file.getFullPathName());

        EXPECT_EQ (paths, c.expected);
    }

    // A name that is not UTF-8 keeps its byte.
    const auto odd = ImageFileDialog::zenityFiles (bytes ("/p/caf\xe9.png\n"));
    ASSERT_EQ (odd.size(), 1);
    // Compared as bytes: 0xE9 followed by a dot is not valid UTF-8, so a comparison as text could
    // not show that it survived.
    EXPECT_EQ (NativePath::bytesOf (odd[0]), "/p/caf\xe9.png");
}

TEST (ImageFileDialog, ZenityOpensInAFolderItCanName)
{
    ScopedTempHome home;
    ScopedTempDirectory temp;
    const auto photos = temp.dir.getChildFile ("photos");
    ASSERT_TRUE (photos.createDirectory());

    // Put together from bytes, since the last one cannot be written as UTF-8 text.
    const auto oddFolder = NativePath::fromBytes (std::string (NativePath::bytesOf (photos) + "/caf\xe9"));
    ASSERT_TRUE (NativePath::createFolders (juce::File (oddFolder)).wasOk());

    struct Case
    {
        const char* name;
        juce::File folder;
        juce::File opened;
    };

    // A folder whose name is not UTF-8 is replaced by the one above it. A folder that is gone
    // leads to the home folder instead, although its parent exists.
    const Case cases[] = {
        { "the folder", photos, photos },
        { "gone: the home folder", temp.dir.getChildFile ("gone"), home.dir },
        { "not UTF-8: the folder above", juce::File (oddFolder), photos },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto command = ImageFileDialog::zenityCommand ("/usr/bin/zenity", "Pick", c.folder, ImageFileDialog::filtersFor ({ "png" }, Style::zenity));

        // The trailing slash makes the name a folder to open and not a file to select. Each
        // element is one argument, so the spaces and bars in a filter need no quoting.
        EXPECT_EQ (command, juce::StringArray (juce::String ("/usr/bin/zenity"), "--file-selection", "--multiple", "--separator=//", "--title=Pick",
                                                 "--filename=" + c.opened.getFullPathName() + "/",
                                                 "--file-filter=Images (*.png) | *.[pP][nN][gG]", "--file-filter=All files | *"));
    }

    ::rmdir (NativePath::bytesOf (oddFolder).c_str());
}

TEST (ImageFileDialog, ZenityIsUsedWhereJuceWouldNotTakeKdialog)
{
    ScopedTempDirectory temp;
    const auto both = temp.dir.getChildFile ("both"), zenityOnly = temp.dir.getChildFile ("zenity-only"),
               kdialogOnly = temp.dir.getChildFile ("kdialog-only"), notRunnable = temp.dir.getChildFile ("not-runnable");

    for (const auto& folder : { both, zenityOnly, kdialogOnly, notRunnable })
        ASSERT_TRUE (folder.createDirectory());

    writeProgram (both.getChildFile ("zenity"), "#!/bin/sh\n");
    writeProgram (both.getChildFile ("kdialog"), "#!/bin/sh\n");
    writeProgram (zenityOnly.getChildFile ("zenity"), "#!/bin/sh\n");
    writeProgram (kdialogOnly.getChildFile ("kdialog"), "#!/bin/sh\n");
    // Written without writeProgram's chmod, so it lacks the execute bit and has to be passed over.
    notRunnable.getChildFile ("zenity").replaceWithText ("#!/bin/sh\n");

    struct Case
    {
        const char* name;
        juce::String searchPath;
        bool kdeSession;
        juce::File expected;
    };

    // An empty expected file means that zenity is not used. kdialog rules zenity out in a KDE
    // session; outside one zenity is taken although both are there. The last case passes over a
    // file that cannot be run and an empty entry, then stops at its first match.
    const Case cases[] = {
        { "zenity alone", zenityOnly.getFullPathName(), false, zenityOnly.getChildFile ("zenity") },
        { "zenity alone in KDE", zenityOnly.getFullPathName(), true, zenityOnly.getChildFile ("zenity") },
        { "both outside KDE", both.getFullPathName(), false, both.getChildFile ("zenity") },
        { "kdialog in KDE", kdialogOnly.getFullPathName() + ":" + zenityOnly.getFullPathName(), true, {} },
        { "kdialog alone", kdialogOnly.getFullPathName(), false, {} },
        { "not runnable, then a relative entry", notRunnable.getFullPathName() + ":zenity-only", false, {} },
        { "the first on the path", notRunnable.getFullPathName() + "::" + both.getFullPathName() + ":" + zenityOnly.getFullPathName(), false,
          both.getChildFile ("zenity") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedTempWorkingDirectory cwd;   // holds no zenity-only folder: a relative entry finds nothing
        EXPECT_EQ (ImageFileDialog::findZenity (c.searchPath, c.kdeSession), c.expected);
    }
}

TEST (ImageFileDialog, TheWindowTakesWhatZenityChose)
{
    struct Case
    {
        const char* name;
        int status;
        bool printsFiles;
        int added;
        bool builtInChooser;
    };

    // 0: chosen; 1: cancelled; anything else: zenity failed, and JUCE's own chooser opens instead.
    for (const auto& c : { Case { "chosen", 0, true, 2, false }, Case { "cancelled", 1, false, 0, false }, Case { "failed", 255, false, 0, true } })
    {
        SCOPED_TRACE (c.name);
        ChooserScreen screen;
        const auto earlier = screen.home.dir.getChildFile ("earlier"), photos = screen.home.dir.getChildFile ("new photos");
        ASSERT_TRUE (earlier.createDirectory() && photos.createDirectory());
        const auto first = writeImageFile (earlier.getChildFile ("first.png"), solidImage (20, 10, juce::Colours::red));
        const auto wide = writeImageFile (photos.getChildFile ("wide.png"), solidImage (40, 10, juce::Colours::green));
        const auto tall = writeImageFile (photos.getChildFile ("tall.jpg"), solidImage (10, 40, juce::Colours::blue));
        // Gives the screen a last input folder, in which the chooser is then expected to open.
        screen.main->addFiles ({ first });

        // PATH changes after the screen was built, so the program has to be looked for when the
        // button is pressed.
        FakeZenity zenity (c.printsFiles ? juce::StringArray { wide.getFullPathName(), tall.getFullPathName() } : juce::StringArray(), c.status);
        screen.main->handleWidgetEvent ("btn_AddFiles");

        // The chosen case is done when the list holds 1 + 2 files. A cancel changes nothing that
        // could be waited for, so the loop runs for its full second, in which a chooser opened by
        // mistake would appear.
        if (c.added > 0)
            ASSERT_TRUE (runMessageLoopUntil ([&] { return screen.main->getInputFiles().size() == 1 + c.added; }, 20000));
        else
            runMessageLoopUntil ([&] { return ChooserScreen::builtInChooser() != nullptr; }, c.builtInChooser ? 20000 : 1000);

        EXPECT_EQ (screen.main->getInputFiles(), c.added > 0 ? juce::StringArray (first.getFullPathName(), wide.getFullPathName(), tall.getFullPathName())
                                                             : juce::StringArray (first.getFullPathName()));

        // Opened in the folder the last files came from; the folder of these is remembered next.
        const auto arguments = zenity.arguments();
        EXPECT_TRUE (arguments.contains ("--title=Select file(s) to import"));
        EXPECT_TRUE (arguments.contains ("--filename=" + earlier.getFullPathName() + "/")) << arguments.joinIntoString ("\n");
        // After a cancel or a failure the remembered folder is still the earlier one, on the
        // screen and in the settings.
        EXPECT_EQ (screen.main->getLastInputFolder(), c.added > 0 ? photos : earlier);
        EXPECT_EQ (screen.main->getSettings()->getSettingOrDefault (SettingsStore::lastInputDirectoryKey, {}), (c.added > 0 ? photos : earlier).getFullPathName());

        juce::StringArray filters;
        for (const auto& argument : arguments)
            if (argument.startsWith ("--file-filter="))
                filters.add (argument);

        ASSERT_EQ (filters.size(), 2) << arguments.joinIntoString ("\n");
        EXPECT_TRUE (filters[0].startsWith ("--file-filter=Images (*.png;*.jpg;")) << filters[0];
        EXPECT_TRUE (filters[0].fromFirstOccurrenceOf (" | ", false, false).contains ("*.[jJ][pP][gG]")) << filters[0];
        EXPECT_EQ (filters[1], "--file-filter=All files | *");

        auto* builtIn = ChooserScreen::builtInChooser();
        EXPECT_EQ (builtIn != nullptr, c.builtInChooser);

        if (builtIn != nullptr)
        {
            EXPECT_EQ (builtIn->getName(), "Select file(s) to import");
            // The chooser would otherwise outlive this round; 0 closes it without a choice.
            builtIn->exitModalState (0);
            runMessageLoop (20);
        }
    }
}

TEST (ImageFileDialog, OneChooserAtATimeAndTheKeyboardGoesBack)
{
    ChooserScreen screen;
    ASSERT_TRUE (screen.home.dir.getChildFile ("in").createDirectory());
    const auto photo = writeImageFile (screen.home.dir.getChildFile ("in/one.png"), solidImage (20, 10, juce::Colours::red));
    // The script holds until "go" exists, which keeps the chooser open for as long as the test
    // needs it.
    FakeZenity zenity ({ photo.getFullPathName() }, 0, true);

    auto& list = screen.control ("table_FileList");
    // The window system grants focus some time after it is asked for, so the request is repeated
    // until it holds.
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      {
                                          screen.main->toFront (true);
                                          list.grabKeyboardFocus();
                                          return list.hasKeyboardFocus (true);
                                      },
                                      3000, 20));

    screen.main->handleWidgetEvent ("btn_AddFiles");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return zenity.runs() == 1; }, 20000));

    // Pressed again while it is open, and the keyboard taken elsewhere meanwhile.
    screen.main->handleWidgetEvent ("btn_AddFiles");
    screen.control ("btn_Start").grabKeyboardFocus();
    // Time for a second script to start and be counted, had the second press launched one.
    runMessageLoop (200);
    EXPECT_EQ (zenity.runs(), 1);

    // Ends the script's wait; it then prints the photo's path and exits with 0.
    ASSERT_TRUE (zenity.go().create());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return screen.main->getInputFiles().size() == 1; }, 20000));
    EXPECT_EQ (zenity.runs(), 1);
    // The button was given the focus while the chooser was open, so the list has it again only if
    // the screen put it back.
    EXPECT_TRUE (list.hasKeyboardFocus (true)) << "the keyboard is on " << (juce::Component::getCurrentlyFocusedComponent() != nullptr ? juce::Component::getCurrentlyFocusedComponent()->getComponentID() : juce::String ("nothing"));

    // Closed, it opens again.
    screen.main->handleWidgetEvent ("btn_AddFiles");
    // "go" is still there, so this run does not wait.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return zenity.runs() == 2; }, 20000));
}
