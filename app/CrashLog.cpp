/*
 * Turns a crash into a text report. install() registers handleCrash() with JUCE; when it runs,
 * writeReport() collects the time, the system's name and a stack trace, has composeReport() lay
 * them out, and writes the text into the settings folder. The trace is that of the thread the
 * handler runs on.
 */
#include "app/CrashLog.h"

#include "app/SettingsStore.h"

namespace CrashLog
{
juce::String operatingSystemName (juce::SystemStats::OperatingSystemType type)
{
    const std::pair<juce::SystemStats::OperatingSystemType, const char*> names[] = {
        { juce::SystemStats::Win2000, "Windows 2000" },   { juce::SystemStats::WinXP, "Windows XP" },
        { juce::SystemStats::WinVista, "Windows Vista" }, { juce::SystemStats::Windows7, "Windows 7" },
        { juce::SystemStats::Windows8_0, "Windows 8.0" }, { juce::SystemStats::Windows8_1, "Windows 8.1" },
        { juce::SystemStats::Windows10, "Windows 10" },   { juce::SystemStats::Linux, "Linux" },
    };

    // Exact versions are tried first, because the test further down knows only the family: a
    // Windows that is not in the table still carries the Windows bit and gets its name from JUCE.
    for (const auto& [known, name] : names)
        if (type == known)
            return name;

    // Other systems the framework knows by family name; it says "Unknown" for the rest.
    if ((type & juce::SystemStats::MacOSX) != 0 || (type & juce::SystemStats::Windows) != 0
        || type == juce::SystemStats::Android || type == juce::SystemStats::iOS)
        return juce::SystemStats::getOperatingSystemName();

    return "Unknown OS";
}

juce::String composeReport (const juce::String& time, const juce::String& system, const juce::String& stackTrace)
{
    return "Stack trace recorded on " + time + "\n" + "Operating system: " + system + "\n\n" + stackTrace + "\n\n";
}

juce::File getFile()
{
    return SettingsStore::getSettingsFolder().getChildFile ("CrashLog.txt");
}

void writeReport()
{
    const auto report = composeReport (juce::Time::getCurrentTime().toString (true, true, true, true),
                                       operatingSystemName (juce::SystemStats::getOperatingSystemType()),
                                       juce::SystemStats::getStackBacktrace());
    // Replaces the report of an earlier crash, so the file holds the latest one only. It is
    // written as UTF-8 without a byte order mark, with CRLF line ends.
    getFile().replaceWithText (report, false, false, "\r\n");
}

static void handleCrash (void*)
{
    writeReport();
}

void install()
{
    juce::SystemStats::setApplicationCrashHandler (handleCrash);
}
} // namespace CrashLog
