#pragma once

#include <juce_core/juce_core.h>

/** Leaves CrashLog.txt (time, system, stack trace) in the per-user folder when the
    program crashes, in whichever thread. */
namespace CrashLog
{
/** Installs the handler; it stays for the rest of the run. */
void install();

/** The system's name as the report gives it. */
juce::String operatingSystemName (juce::SystemStats::OperatingSystemType type);

/** The report's text: time, system, blank line, the trace, blank line. */
juce::String composeReport (const juce::String& time, const juce::String& system, const juce::String& stackTrace);

juce::File getFile();

/** What the handler does: writes the report of the calling thread, silently on failure. */
void writeReport();
} // namespace CrashLog
