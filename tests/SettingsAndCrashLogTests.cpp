/*
 * Covers what the program keeps in the per-user folder: the settings file and the crash report.
 * Tests that touch the disk first switch to a temporary home, so it has to exist before a store is
 * opened or a crash handler installed. Saved settings are read back from the file or through a new
 * store, because the store that set them would not prove they were written. The crash report comes
 * from a child process that really crashes, and the parent reads it.
 */
#include <gtest/gtest.h>

#include "app/CrashLog.h"
#include "app/SettingsStore.h"
#include "tests/TestHelpers.h"

#include <csignal>

TEST (SettingsStore, FileExistsAfterFirstOpenInThePerUserFolder)
{
    ScopedTempHome home;
    SettingsStore settings;

    const auto expected = home.dir.getChildFile (".config/Talvorin/Pixolune/Pixolune.globals");
    EXPECT_EQ (settings.getFile(), expected);
    EXPECT_TRUE (expected.existsAsFile());
    // The pause test below runs the message loop for 3500 ms, which has to stay longer than this
    // delay.
    EXPECT_EQ (SettingsStore::makeOptions().millisecondsBeforeSaving, 3000);
}

TEST (SettingsStore, ValuesSurviveAndEmptyOnesGiveTheDefault)
{
    ScopedTempHome home;
    {
        SettingsStore settings;
        settings.setValue (SettingsStore::formatSelectionKey, "0,2,");
        settings.setValue (SettingsStore::outputFolderKey, "");
    }   // destruction saves the pending change

    // Parsing the file directly checks the format on disk without the store's own reading code. A
    // file that is missing or not valid XML gives null, hence the assertion before the tag name is
    // read.
    const auto xml = juce::parseXML (SettingsStore().getFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");

    SettingsStore again;
    EXPECT_EQ (again.getSettingOrDefault (SettingsStore::formatSelectionKey, "0"), "0,2,");
    // A value stored as empty and one never stored both give the default.
    EXPECT_EQ (again.getSettingOrDefault (SettingsStore::outputFolderKey, "desk"), "desk");
    EXPECT_EQ (again.getSettingOrDefault (SettingsStore::lastInputDirectoryKey, "desk"), "desk");
    EXPECT_EQ (again.getSettingOrDefault ("formatselectionstring", "x"), "x");   // keys are case-sensitive
}

TEST (SettingsStore, ChangesAreSavedAfterAPause)
{
    ScopedTempHome home;
    SettingsStore settings;
    settings.setValue (SettingsStore::outputFolderKey, "/somewhere");
    // setValue only marks the change. Finding the text already here would mean that each change is
    // written at once.
    EXPECT_FALSE (settings.getFile().loadFileAsString().contains ("/somewhere"));

    // The delayed save is driven by a timer on the message loop, so merely sleeping for this time
    // would not trigger it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (3500);
    EXPECT_TRUE (settings.getFile().loadFileAsString().contains ("/somewhere"));
}

TEST (CrashLog, ReportLayoutAndSystemNames)
{
    // The composed text has plain newlines, while the file in the crash test below has \r\n; the
    // conversion belongs to the writing.
    EXPECT_EQ (CrashLog::composeReport ("5 Jan 2024 9:07:03", "Windows 10", "0: frame"),
               "Stack trace recorded on 5 Jan 2024 9:07:03\nOperating system: Windows 10\n\n0: frame\n\n");

    const std::pair<juce::SystemStats::OperatingSystemType, const char*> names[] = {
        { juce::SystemStats::Win2000, "Windows 2000" },     { juce::SystemStats::WinXP, "Windows XP" },
        { juce::SystemStats::WinVista, "Windows Vista" },   { juce::SystemStats::Windows7, "Windows 7" },
        { juce::SystemStats::Windows8_0, "Windows 8.0" },   { juce::SystemStats::Windows8_1, "Windows 8.1" },
        { juce::SystemStats::Windows10, "Windows 10" },     { juce::SystemStats::Linux, "Linux" },
        { juce::SystemStats::UnknownOS, "Unknown OS" },
    };
    for (const auto& [type, name] : names)
        EXPECT_EQ (CrashLog::operatingSystemName (type), name);
}

TEST (CrashLogDeathTest, CrashInAWorkerThreadLeavesAReportReplacingTheOldOne)
{
    // Forked here, so the child writes into this test's temporary home.
    GTEST_FLAG_SET (death_test_style, "fast");
    ScopedTempHome home;
    const auto log = home.dir.getChildFile (".config/Talvorin/Pixolune/CrashLog.txt");
    // create() also makes the parent folders, which do not exist yet in a fresh home.
    log.create();
    log.replaceWithText ("an older report");

    // The block runs in the child only. It raises SIGSEGV but must end by SIGKILL, which shows
    // that the installed handler took the signal. The join keeps the main thread from leaving the
    // block before the worker crashes.
    EXPECT_EXIT (
        {
            CrashLog::install();
            std::thread worker ([] { std::raise (SIGSEGV); });
            worker.join();
        },
        ::testing::KilledBySignal (SIGKILL), "");

    const auto text = log.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("Stack trace recorded on ")) << text;
    EXPECT_TRUE (text.contains ("\r\nOperating system: Linux\r\n\r\n")) << text;
    EXPECT_TRUE (text.endsWith ("\r\n\r\n"));
    EXPECT_FALSE (text.contains ("an older report"));
    EXPECT_GT (juce::StringArray::fromLines (text).size(), 5);
}
