/*
 * Tests the settings file and the crash report, which are written below the user's home; each such
 * test therefore sets up a temporary home first. The settings tests open, change and destroy
 * stores and then read the file or open a second store on it. The crash tests let a forked child
 * install the handler and crash, and the parent then reads the report left behind. To show that
 * the handler allocates nothing, the file also replaces malloc, calloc and realloc for the whole
 * test program; these end the process once forbidAllocation has been called.
 */
#include <gtest/gtest.h>

#include "core/CrashLog.h"
#include "core/RegularFile.h"
#include "core/SettingsStore.h"
#include "tests/support/OddFiles.h"
#include "tests/support/TestHelpers.h"

#include <functional>

#include <csignal>
#include <optional>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

namespace
{
/** Sets the process's time zone for the test's lifetime. */
struct ScopedTimeZone
{
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after the environment changes.
    explicit ScopedTimeZone (const char* zone)
    {
        if (const auto* old = std::getenv ("TZ"))
            previous = old;

        setenv ("TZ", zone, 1);
        // Makes the C library read TZ again; setting the variable alone need not affect
        // conversions of local time.
        tzset();
    }

    ~ScopedTimeZone()
    {
        if (previous.has_value())
            setenv ("TZ", previous->c_str(), 1);
        else
            unsetenv ("TZ");

        tzset();
    }

    // Empty means that TZ was not set at all. That differs from being set to an empty text, so the
    // destructor removes the variable in the one case and restores it in the other.
    std::optional<std::string> previous;
};

// Every allocation of the test program passes through here, so that a crashing child can
// forbid them: from then on any allocation ends it with this code instead of going on.
constexpr int allocationExitCode = 71;
// Atomic because the allocation functions read it from any thread.
std::atomic<bool> allocationForbidden { false };

// There is no way back, so this must be called only in the child of a death test; the fork keeps
// the parent's flag false.
void forbidAllocation()
{
    allocationForbidden = true;
}

// Uses write and _exit because both may be called from a signal handler and need no heap. Printing
// through a stream could allocate and come straight back here.
void failOnAllocation()
{
    if (allocationForbidden.load (std::memory_order_relaxed))
    {
        const char message[] = "allocation while crashing\n";
        // The result is taken only to quiet the warning about ignoring it; the process ends in the
        // next line whether or not the message got out.
        [[maybe_unused]] const auto written = write (STDERR_FILENO, message, sizeof (message) - 1);
        _exit (allocationExitCode);
    }
}
} // namespace

#if ! PIXOLUNE_SANITIZED
// glibc's own entry points behind the public names. The replacements below have to call these, as
// calling malloc from malloc would never end. With a sanitizer the block is left out, since it
// brings an allocator of its own.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

// The default operator new comes through here too, so C++ containers and strings are caught as
// well. free needs no replacement: the blocks still come from glibc, and releasing one is not
// counted as an allocation.
extern "C" void* malloc (size_t size) noexcept
{
    failOnAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size) noexcept
{
    failOnAllocation();
    return __libc_calloc (count, size);
}

// Resizing is forbidden like a new block, because it can take the same path through the allocator.
extern "C" void* realloc (void* block, size_t size) noexcept
{
    failOnAllocation();
    return __libc_realloc (block, size);
}
#endif

TEST (SettingsStore, FileExistsAfterFirstOpenInThePerUserFolder)
{
    ScopedTempHome home;
    SettingsStore settings;

    const auto expected = home.dir.getChildFile (".config/Talvorin/Pixolune/Pixolune.globals");
    // The folder is found through the home directory, so this also shows that ScopedTempHome takes
    // effect and the real settings are left alone.
    EXPECT_EQ (settings.getFile(), expected);
    EXPECT_TRUE (expected.existsAsFile());
    // Fixes the delay that the test of delayed saving builds on: it waits 3500 ms, which has to be
    // longer than this.
    EXPECT_EQ (SettingsStore::saveDelayMilliseconds, 3000);
}

TEST (SettingsStore, ValuesSurviveAndEmptyOnesGiveTheDefault)
{
    ScopedTempHome home;
    {
        SettingsStore settings;
        settings.setValue (SettingsStore::formatSelectionKey, "0,2,");
        settings.setValue (SettingsStore::outputFolderKey, "");
    }   // destruction saves the pending change

    // Reads the file directly, so the format on disk is checked apart from the store's own
    // reading.
    const auto xml = juce::parseXML (SettingsStore().getFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");

    SettingsStore again;
    // Three ways to an answer: a stored text comes back, a key stored with an empty text gives the
    // default, and so does a key that was never stored.
    EXPECT_EQ (again.getSettingOrDefault (SettingsStore::formatSelectionKey, "0"), "0,2,");
    EXPECT_EQ (again.getSettingOrDefault (SettingsStore::outputFolderKey, "desk"), "desk");
    EXPECT_EQ (again.getSettingOrDefault (SettingsStore::lastInputDirectoryKey, "desk"), "desk");
    EXPECT_EQ (again.getSettingOrDefault ("formatselectionstring", "x"), "x");   // keys are case-sensitive
}

TEST (SettingsStore, ChangesAreSavedAfterAPause)
{
    ScopedTempHome home;
    SettingsStore settings;
    settings.setValue (SettingsStore::outputFolderKey, "/somewhere");
    // Must run before any message is dispatched: it shows that setValue alone does not write the
    // file.
    EXPECT_FALSE (settings.getFile().loadFileAsString().contains ("/somewhere"));

    // Runs the message loop instead of sleeping, so that timer callbacks can be delivered on this
    // thread. The 3500 ms leave half a second beyond the saving delay.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (3500);
    EXPECT_TRUE (settings.getFile().loadFileAsString().contains ("/somewhere"));
}

// Values that look like XML were once parsed again on saving, and an instruction followed by
// text there made the saving spin; they are kept as text now, whatever they hold.
TEST (SettingsStore, AnyValueComesBackAsItWasAndOldFilesStillRead)
{
    ScopedTempHome home;
    // Each value would suffer from some shortcut in writing: markup, a ready-made entity, quotes,
    // line breaks and tabs that XML attributes normally turn into spaces, and characters beyond
    // ASCII, one of them outside the 16-bit range.
    const juce::String values[] = { "<a><?x?>x</a>", "<b c=\"1\"/>", "&amp; <>\"'", "line\nbreak\ttab", juce::CharPointer_UTF8 ("caf\xc3\xa9 \xf0\x9f\x93\xb7") };
    {
        SettingsStore settings;
        for (int i = 0; i < (int) std::size (values); ++i)
            settings.setValue ("k" + juce::String (i), values[i]);
    }

    SettingsStore again;
    for (int i = 0; i < (int) std::size (values); ++i)
        EXPECT_EQ (again.getSettingOrDefault ("k" + juce::String (i), "missing"), values[i]) << i;
    // An empty notice shows that the store read its own file without taking it for damaged.
    EXPECT_EQ (again.takeDamageNotice(), "");

    // JUCE's own writer kept a value that parsed as XML as a child element.
    juce::StringPairArray old (false);
    // An empty result means success. Only VALUE elements with a name are taken, so the nameless
    // one and OTHER are skipped and two remain; the child element of "a" is turned back into its
    // text.
    EXPECT_EQ (SettingsStore::readValues ("<PROPERTIES><VALUE name=\"a\"><x y=\"1\"/></VALUE><VALUE name=\"b\" val=\"2\"/>"
                                          "<VALUE val=\"nameless\"/><OTHER name=\"c\" val=\"3\"/></PROPERTIES>", old), "");
    EXPECT_EQ (old.size(), 2);
    EXPECT_EQ (old["a"], "<x y=\"1\"/>");
    EXPECT_EQ (old["b"], "2");
}

// None of them may keep the program from starting: each is set aside, kept as it was, the
// store starts from the defaults, writes a good file and says what happened once.
TEST (SettingsStore, ADamagedFileIsSetAsideAndTheStoreStartsFromDefaults)
{
    ScopedTempHome home;
    OddFiles odd;
    const auto folder = home.dir.getChildFile (".config/Talvorin/Pixolune");
    const auto file = folder.getChildFile ("Pixolune.globals");
    // Returns a function that writes the bytes later, when its case runs. The bytes are captured
    // by value because the argument is gone by then, and std::string keeps their length even if
    // they contain zeros.
    const auto write = [&file] (const std::string& bytes) { return [&file, bytes] { file.replaceWithData (bytes.data(), bytes.size()); }; };

    // The deep case has 300000 tags of three characters, about 900 KB, so it stays below the size
    // limit and is refused for its nesting. The 2 GiB file gets its size from truncate without any
    // data being written.
    const struct
    {
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        { write ("<PROPERTIES><?x?>x</PROPERTIES>"), "not a settings file: line 1: processing instruction followed by text inside an element" },
        { write ([] { std::string deep; for (int i = 0; i < 300000; ++i) deep += "<a>"; return "<PROPERTIES>" + deep; }()), "not a settings file: line 1: nesting deeper than 256 levels" },
        { write ("<PROPERTIES>\n<VALUE name=\"OutputFolder\" val=\"caf\xe9\"/></PROPERTIES>"), "line 2: not UTF-8 text (byte 0xE9)" },
        { write (std::string ("\0\0\0\x01binary", 10)), "line 1: a NUL byte, which text does not hold (UTF-16 needs its byte order mark)" },
        { write ("<FORMATS/>"), "the root element is <FORMATS>, not <PROPERTIES>" },
        { [&] { odd.fifo (file); }, "a FIFO, not a regular file" },
        { [&] { OddFiles::link (file); }, "a device, not a regular file" },
        { [&] { file.create(); ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), (off_t) 2 << 30), 0); }, "larger than 1 MB, the most a settings file may be" },
        { [&] { file.createDirectory(); }, "a folder, not a file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        // Clears away the file and the set-aside copy of the previous case, so that exactly one
        // copy can be expected below.
        folder.deleteRecursively();
        folder.createDirectory();
        c.make();
        // Only the small regular ones are looked into here: the others cannot be read whole.
        const auto small = ! file.isSymbolicLink() && RegularFile::refusal (file).isEmpty() && file.existsAsFile() && file.getSize() < 1000000;
        // Filled only for small regular files. Reading the FIFO or the device here could block or
        // never end, and the large file would be loaded whole.
        juce::MemoryBlock before;

        if (small)
            file.loadFileAsData (before);

        // Opening the store does all the work: it finds the damage, renames the file and writes a
        // new one. The checks that follow look only at the traces of this.
        SettingsStore settings;
        EXPECT_EQ (settings.getSettingOrDefault (SettingsStore::outputFolderKey, "default"), "default");

        // Folders are included because one case sets a folder aside, and links are not followed
        // because another sets aside a link to a device.
        const auto asides = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "Pixolune.globals.damaged-*", juce::File::FollowSymlinks::no);
        ASSERT_EQ (asides.size(), 1);
        // The time in the name cannot be foretold, so only the length is compared with a sample
        // name; the digits themselves are checked in the test of setAsideName.
        EXPECT_EQ (asides[0].getFileName().length(), juce::String ("Pixolune.globals.damaged-20261219-203400").length());

        const auto notice = settings.takeDamageNotice();
        EXPECT_EQ (notice, "The settings file " + file.getFullPathName() + " could not be read (" + c.reason + "). It was set aside as "
                               + asides[0].getFileName() + ", and Pixolune starts with its default settings.");
        // Taking the notice also clears it, so a caller that asks again does not show it twice.
        EXPECT_EQ (settings.takeDamageNotice(), "") << "told once";

        // Set aside untouched; a fresh file in its place.
        if (small)
        {
            juce::MemoryBlock after;
            asides[0].loadFileAsData (after);
            EXPECT_EQ (after, before);
        }

        const auto fresh = juce::parseXML (file);
        ASSERT_NE (fresh, nullptr);
        EXPECT_EQ (fresh->getTagName(), "PROPERTIES");

        // Leaves a change pending for the destructor, which runs at the end of this round and so
        // before the next one deletes the folder. Saving must work after a recovery too.
        settings.setValue (SettingsStore::outputFolderKey, "/chosen");
    }

    // An empty file holds nothing: no notice, nothing set aside.
    folder.deleteRecursively();
    folder.createDirectory();
    file.create();
    {
        SettingsStore settings;
        EXPECT_EQ (settings.takeDamageNotice(), "");
    }
    // The one entry is the settings file itself, so no damaged copy was made.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_FALSE (odd.hadToLetGo());
}

TEST (SettingsStore, TheSetAsideNameCarriesTheLocalTime)
{
    // Fixes the zone for the whole test, so the result does not depend on the machine.
    ScopedTimeZone zone ("UTC");
    // juce::Time counts months from 0, so 11 is December and appears as 12. The 5 seconds become
    // "05", which keeps names sortable and equal in length.
    EXPECT_EQ (SettingsStore::setAsideName ("Pixolune.globals", juce::Time (2026, 11, 19, 20, 34, 5)), "Pixolune.globals.damaged-20261219-203405");
}

TEST (CrashLog, SystemNames)
{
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

TEST (CrashLog, TimesReadAsTheFrameworkWritesThem)
{
    // JUCE writes local time while formatTime gets plain seconds; in UTC the two can be compared
    // directly.
    ScopedTimeZone utc ("UTC0");
    char text[CrashLog::maxTimeLength];

    // Steps of a day, an hour and a bit pass month ends, leap days (and 2100, which has
    // none) and every hour from 1970 to 2400.
    for (juce::int64 seconds = 0; seconds < 13'600'000'000; seconds += 86400 + 3671)
        ASSERT_EQ (juce::String (text, CrashLog::formatTime (text, seconds)),
                   juce::Time (seconds * 1000).toString (true, true, true, true))
            << seconds;

    // Before 1970 the division into days has to round down: -1 is the last second of the previous
    // day, not a negative time on 1 January. The other rows cover a leap day in a century year and
    // the years 0 and -1.
    const std::pair<juce::int64, const char*> edges[] = {
        { -1, "31 Dec 1969 23:59:59" },
        { 951'782'400, "29 Feb 2000 0:00:00" },
        { -62'135'596'801, "31 Dec 0 23:59:59" },
        { -62'198'755'200, "1 Jan -1 0:00:00" },
    };
    for (const auto& [seconds, expected] : edges)
        EXPECT_EQ (juce::String (text, CrashLog::formatTime (text, seconds)), expected);
}

TEST (CrashLogDeathTest, CrashesLeaveAWholeReportWithoutAllocatingAndEndByTheirSignal)
{
   #if PIXOLUNE_SANITIZED
    GTEST_SKIP() << "the sanitizers catch these crashes before the handler does";
   #endif
    // Forked here, so the child writes into this test's temporary home.
    GTEST_FLAG_SET (death_test_style, "fast");
    ScopedTempHome home;
    ScopedTimeZone zone ("XYZ-5:30"); // UTC+5:30, so a report in UTC would show
    const auto folder = home.dir.getChildFile (".config/Talvorin/Pixolune");
    const auto log = folder.getChildFile ("CrashLog.txt");

    // Volatile, so that the compiler can neither see that the pointer is null nor drop the write.
    // It is static because the crash functions below capture nothing and could not reach a local
    // variable.
    static int* volatile nowhere = nullptr;
    static volatile int one = 1, zero = 0; // 1 / x would be folded into a comparison

    // crash is a plain function pointer. Each crash function forbids allocation itself, right
    // before the fault; in the worker case that is inside the thread, as starting a thread needs
    // memory.
    const struct
    {
        const char* name;
        void (*crash)();
        int signal;
        const char* signalName;
        bool olderReport;
    } crashes[] = {
        { "bad pointer in a worker thread", [] { std::thread ([] { forbidAllocation(); *nowhere = 1; }).join(); }, SIGSEGV, "SIGSEGV", true },
        { "abort in the main thread, before any settings", [] { forbidAllocation(); std::abort(); }, SIGABRT, "SIGABRT", false },
        { "division by zero", [] { forbidAllocation(); zero = one / zero; }, SIGFPE, "SIGFPE", true },
    };

    for (const auto& c : crashes)
    {
        SCOPED_TRACE (c.name);
        // With olderReport false the folder stays missing, so the report can appear only if the
        // folder is made on the child's side. Otherwise an old report waits there to be replaced.
        folder.deleteRecursively();

        if (c.olderReport)
        {
            folder.createDirectory();
            log.replaceWithText ("an older report");
        }

        // Whole seconds, as in the report. The crash lies between this and the second reading, and
        // each second in that span is accepted further down.
        const auto before = juce::Time::getCurrentTime().toMilliseconds() / 1000;
        // The block runs in the forked child, and install must come before the crash. Dying by the
        // signal is part of the check: a handler that ended with a normal exit would hide the
        // crash from the system.
        EXPECT_EXIT (
            {
                prctl (PR_SET_DUMPABLE, 0); // no core file
                CrashLog::install();
                c.crash();
            },
            ::testing::KilledBySignal (c.signal), "");
        const auto after = juce::Time::getCurrentTime().toMilliseconds() / 1000;

        const auto text = log.loadFileAsString();
        // The exact lines after the time, with CR LF. The same text later marks where the stack
        // frames begin.
        const auto header = "\r\nOperating system: Linux\r\nProgram: Pixolune 1.0.0\r\nSignal: "
                          + juce::String (c.signal) + " (" + c.signalName + ")\r\n\r\n";
        auto headerFound = false;

        for (auto second = before; second <= after; ++second)
            headerFound = headerFound
                       || text.startsWith ("Stack trace recorded on " + juce::Time (second * 1000).toString (true, true, true, true) + header);

        EXPECT_TRUE (headerFound) << text;

        // The blank lines at the end are trimmed off first, so an empty entry found below would be
        // a gap between the frames.
        const auto frames = juce::StringArray::fromLines (text.fromFirstOccurrenceOf (header, false, false).trimEnd());
        EXPECT_GT (frames.size(), 3) << text;
        EXPECT_TRUE (frames.joinIntoString ("\n").contains ("pixolune_tests(")) << text;
        EXPECT_TRUE (frames.joinIntoString ("\n").contains ("libc.so")) << text;
        EXPECT_FALSE (frames.contains ("")) << text;
        EXPECT_TRUE (text.endsWith ("\r\n\r\n\r\n")) << text;
        // Once each CR LF pair is removed, any CR or LF left over stood alone.
        EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line ends in CR LF";
        // The new report replaces the old one and is not added to it.
        EXPECT_FALSE (text.contains ("an older report"));
    }
}

TEST (CrashLogDeathTest, TheAllocationGuardCatchesWhatTheOldHandlerDid)
{
   #if PIXOLUNE_SANITIZED
    GTEST_SKIP() << "the sanitizer's allocator is not guarded";
   #endif
    GTEST_FLAG_SET (death_test_style, "fast");
    // Shows that the guard really fires, without which the test above would pass even if the
    // handler allocated. Building the backtrace string needs memory, so the child must end with
    // the guard's exit code and its message on the error stream.
    EXPECT_EXIT (
        {
            forbidAllocation();
            juce::SystemStats::getStackBacktrace();
        },
        ::testing::ExitedWithCode (allocationExitCode), "allocation while crashing");
}
