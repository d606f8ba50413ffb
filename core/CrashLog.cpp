#include "core/CrashLog.h"

#include "core/SettingsStore.h"

#include <atomic>
#include <iterator>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <csignal>
 #include <ctime>
 #include <execinfo.h>
 #include <fcntl.h>
 #include <pthread.h>
 #include <unistd.h>
#endif

// The handler runs in a signal handler (an unhandled-exception filter on Windows) while any
// lock, the allocator's included, may be held and the heap may be broken. So it allocates
// nothing and takes no lock: what can be known earlier is prepared by install(), and the
// crash itself only formats numbers into stack buffers and writes them with plain system calls.

namespace CrashLog
{
namespace
{
/** Text put together in a fixed buffer, cut short when it is full. */
struct Text
{
    char* data;
    size_t capacity;
    size_t length = 0;

    Text& add (const char* text) noexcept
    {
        while (*text != 0 && length < capacity)
            data[length++] = *text++;

        return *this;
    }

    Text& addNumber (juce::uint64 value, unsigned base = 10, size_t minDigits = 1) noexcept
    {
        char digits[24];
        size_t count = 0;

        while ((value != 0 || count < minDigits) && count < sizeof (digits))
        {
            digits[count++] = "0123456789ABCDEF"[value % base];
            value /= base;
        }

        while (count > 0 && length < capacity)
            data[length++] = digits[--count];

        return *this;
    }
};

char header[512] = {};
size_t headerLength = 0;
juce::int64 utcOffsetSeconds = 0;
std::atomic_flag reporting = ATOMIC_FLAG_INIT;

/** Copies a string only when it fits whole; a cut path would name another file. */
template <typename Char, size_t size>
void copyWhole (Char (&destination)[size], const Char* source)
{
    destination[0] = 0;
    const auto length = std::char_traits<Char>::length (source);

    if (length < size)
        std::copy (source, source + length + 1, destination);
}

#if JUCE_WINDOWS
wchar_t reportPath[4096] = {};

void preparePlatform (const juce::File& report)
{
    copyWhole (reportPath, report.getFullPathName().toWideCharPointer());
}

juce::int64 secondsSince1970() noexcept
{
    FILETIME now;
    GetSystemTimeAsFileTime (&now);
    const auto ticksSince1601 = (juce::int64) (((juce::uint64) now.dwHighDateTime << 32) | now.dwLowDateTime);
    return ticksSince1601 / 10000000 - 11644473600LL;
}

class ReportFile
{
public:
    ReportFile() noexcept
        : handle (CreateFileW (reportPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }

    ~ReportFile()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle (handle);
    }

    void write (const char* data, size_t size) noexcept
    {
        DWORD written = 0;
        WriteFile (handle, data, (DWORD) size, &written, nullptr);
    }

    // JUCE's trace needs the heap and loads the debug-help library, so the Windows report
    // goes without one; the exception's address locates the crash.
    void writeStack() noexcept {}

private:
    HANDLE handle;
};
#else
char reportPath[4096] = {};
const int crashSignals[] = { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };

void preparePlatform (const juce::File& report)
{
    copyWhole (reportPath, report.getFullPathName().toRawUTF8());

    // The first trace loads the unwinder, which allocates; afterwards a trace does not.
    void* frame = nullptr;
    backtrace (&frame, 1);
}

juce::int64 secondsSince1970() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_REALTIME, &now);
    return (juce::int64) now.tv_sec;
}

const char* signalName (int signalNumber) noexcept
{
    const char* const names[] = { "SIGFPE", "SIGILL", "SIGSEGV", "SIGBUS", "SIGABRT", "SIGSYS" };

    for (size_t i = 0; i < std::size (crashSignals); ++i)
        if (crashSignals[i] == signalNumber)
            return names[i];

    return "?";
}

class ReportFile
{
public:
    ReportFile() noexcept
        : handle (::open (reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
    }

    ~ReportFile()
    {
        if (handle >= 0)
            ::close (handle);
    }

    void write (const char* data, size_t size) noexcept
    {
        while (size > 0)
        {
            const auto written = ::write (handle, data, size);

            if (written <= 0)
                return;

            data += written;
            size -= (size_t) written;
        }
    }

    void writeStack() noexcept
    {
        void* frames[128];
        const auto count = backtrace (frames, (int) std::size (frames));

        for (int i = 0; i < count; ++i)
        {
            const auto start = lseek (handle, 0, SEEK_CUR);
            backtrace_symbols_fd (frames + i, 1, handle);
            const auto end = lseek (handle, 0, SEEK_CUR);

            // Each frame ends in a bare LF, and the report's lines end in CR LF.
            if (end > start && lseek (handle, end - 1, SEEK_SET) >= 0)
                write ("\r\n", 2);
        }
    }

private:
    int handle;
};
#endif

void writeReport (const Text& crashLine) noexcept
{
    ReportFile file;
    char timeText[maxTimeLength];

    const auto writeText = [&file] (const char* text) { file.write (text, std::char_traits<char>::length (text)); };

    // The offset of install time: a switch to or from summer time during the run moves the
    // hour, the price of not reading the time zone while crashing.
    const auto timeLength = formatTime (timeText, secondsSince1970() + utcOffsetSeconds);

    writeText ("Stack trace recorded on ");
    file.write (timeText, timeLength);
    file.write (header, headerLength);
    file.write (crashLine.data, crashLine.length);
    writeText ("\r\n\r\n");
    file.writeStack();
    writeText ("\r\n\r\n");
}

#if JUCE_WINDOWS
void handleCrash (void* info)
{
    const auto* record = static_cast<const EXCEPTION_POINTERS*> (info)->ExceptionRecord;
    const auto code = (UINT) record->ExceptionCode;
    char lineData[96];
    Text crashLine { lineData, sizeof (lineData) };
    crashLine.add ("Exception: 0x").addNumber (code, 16, 8).add (" at 0x").addNumber ((juce::uint64) (juce::pointer_sized_uint) record->ExceptionAddress, 16);

    // A fault inside this filter comes back to it in the same thread; waiting would hang.
    if (! reporting.test_and_set())
        writeReport (crashLine);

    TerminateProcess (GetCurrentProcess(), code);
}
#else
void handleCrash (void* info)
{
    const auto signalNumber = (int) (juce::pointer_sized_int) info;

    // A second fault in this thread now ends the process at once instead of coming back here.
    sigset_t crashes;
    sigemptyset (&crashes);

    for (auto s : crashSignals)
        sigaddset (&crashes, s);

    pthread_sigmask (SIG_BLOCK, &crashes, nullptr);

    // Another thread is writing the report; its end ends this thread too.
    if (reporting.test_and_set())
        for (;;)
            pause();

    char lineData[96];
    Text crashLine { lineData, sizeof (lineData) };
    crashLine.add ("Signal: ").addNumber ((juce::uint64) signalNumber).add (" (").add (signalName (signalNumber)).add (")");
    writeReport (crashLine);

    // Ended by the same signal with its default action, so the parent sees the real cause
    // and nothing of the program runs any more.
    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
    sigset_t only;
    sigemptyset (&only);
    sigaddset (&only, signalNumber);
    pthread_sigmask (SIG_UNBLOCK, &only, nullptr);
    _exit (128 + signalNumber);
}
#endif
} // namespace

juce::String operatingSystemName (juce::SystemStats::OperatingSystemType type)
{
    const std::pair<juce::SystemStats::OperatingSystemType, const char*> names[] = {
        { juce::SystemStats::Win2000, "Windows 2000" },   { juce::SystemStats::WinXP, "Windows XP" },
        { juce::SystemStats::WinVista, "Windows Vista" }, { juce::SystemStats::Windows7, "Windows 7" },
        { juce::SystemStats::Windows8_0, "Windows 8.0" }, { juce::SystemStats::Windows8_1, "Windows 8.1" },
        { juce::SystemStats::Windows10, "Windows 10" },   { juce::SystemStats::Linux, "Linux" },
    };

    for (const auto& [known, name] : names)
        if (type == known)
            return name;

    // Other systems the framework knows by family name; it says "Unknown" for the rest.
    if ((type & juce::SystemStats::MacOSX) != 0 || (type & juce::SystemStats::Windows) != 0
        || type == juce::SystemStats::Android || type == juce::SystemStats::iOS)
        return juce::SystemStats::getOperatingSystemName();

    return "Unknown OS";
}

juce::File getFile()
{
    return SettingsStore::getSettingsFolder().getChildFile ("CrashLog.txt");
}

size_t formatTime (char* buffer, juce::int64 localSeconds) noexcept
{
    const char* const monthNames[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    constexpr juce::int64 secondsPerDay = 86400;

    auto days = localSeconds / secondsPerDay;
    auto secondOfDay = localSeconds % secondsPerDay;

    if (secondOfDay < 0)
    {
        secondOfDay += secondsPerDay;
        --days;
    }

    // Howard Hinnant's civil_from_days: 400-year eras, years starting on 1 March.
    const auto shifted = days + 719468;
    const auto era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const auto dayOfEra = shifted - era * 146097;
    const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const auto monthFromMarch = (5 * dayOfYear + 2) / 153;
    const auto day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const auto month = monthFromMarch < 10 ? monthFromMarch + 2 : monthFromMarch - 10;
    const auto year = yearOfEra + era * 400 + (month < 2 ? 1 : 0);

    Text text { buffer, maxTimeLength };
    text.addNumber ((juce::uint64) day).add (" ").add (monthNames[month]).add (year < 0 ? " -" : " ");
    text.addNumber ((juce::uint64) (year < 0 ? -year : year)).add (" ");
    text.addNumber ((juce::uint64) (secondOfDay / 3600)).add (":");
    text.addNumber ((juce::uint64) (secondOfDay / 60 % 60), 10, 2).add (":");
    text.addNumber ((juce::uint64) (secondOfDay % 60), 10, 2);
    return text.length;
}

void install()
{
    const auto file = getFile();
    file.getParentDirectory().createDirectory();
    preparePlatform (file);

    const auto headerText = "\r\nOperating system: " + operatingSystemName (juce::SystemStats::getOperatingSystemType())
                          + "\r\nProgram: " JUCE_APPLICATION_NAME_STRING " " JUCE_APPLICATION_VERSION_STRING "\r\n";
    headerLength = headerText.copyToUTF8 (header, sizeof (header)) - 1;
    utcOffsetSeconds = juce::Time::getCurrentTime().getUTCOffsetSeconds();

    juce::SystemStats::setApplicationCrashHandler (handleCrash);
}
} // namespace CrashLog
