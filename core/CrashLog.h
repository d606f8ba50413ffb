#pragma once

#include <juce_core/juce_core.h>

/** Leaves CrashLog.txt (time, system, program, signal, stack trace) in the per-user folder
    when the program crashes, in whichever thread, and ends the process. */
namespace CrashLog
{
/** Prepares the report's path and fixed text, and installs the handler for the rest of the
    run. The path is taken now: a later change of the per-user folder needs another call. */
void install();

/** The system's name as the report gives it. */
juce::String operatingSystemName (juce::SystemStats::OperatingSystemType type);

juce::File getFile();

/** The size of buffer formatTime needs. */
constexpr size_t maxTimeLength = 32;

/** Writes a time of the local clock, in seconds since 1970, the way the report's first line
    gives it ("5 Jan 2024 9:07:03"); returns the length. No allocation, no locks. */
size_t formatTime (char* buffer, juce::int64 localSeconds) noexcept;
} // namespace CrashLog
