#pragma once

#include <juce_events/juce_events.h>

/** The three remembered choices and the settings set by hand, in Pixolune.globals in the
    per-user folder. Changes are saved 3 s after the last one, and on destruction.

    The file is read only as a regular file of at most maxFileBytes, through SafeXmlReader. A
    file that cannot be read so (damaged, hostile, a FIFO, too large) never keeps the program
    from starting: it is set aside under a name with the time, the store starts from the
    defaults, and takeDamageNotice() tells the user once. */
class SettingsStore final : private juce::Timer
{
public:
    static constexpr const char* lastInputDirectoryKey = "LastInputDirectory";
    static constexpr const char* outputFolderKey = "OutputFolder";
    static constexpr const char* formatSelectionKey = "FormatSelectionString";

    /** The chosen formats by device name, one a line, so that they stay chosen when the format
        list changes; replaces the indices of formatSelectionKey, which are read once and dropped. */
    static constexpr const char* chosenFormatsKey = "ChosenFormats";

    /** Images with more pixels are refused; only set by hand in the file, for very large scans. */
    static constexpr const char* maxPixelsKey = "MaxPixels";

    /** A job's decoding threads and its memory budget in megabytes (as pixolune-batch's --threads
        and --memory); without them, from the CPUs and the memory the program may use. By hand. */
    static constexpr const char* threadsKey = "Threads";
    static constexpr const char* memoryKey = "MemoryMB";

    static constexpr int saveDelayMilliseconds = 3000;

    /** The largest settings file read; the program writes a few hundred bytes. */
    static constexpr size_t maxFileBytes = (size_t) 1 << 20;

    /** Opens (and at once writes) the settings file, creating its folder. */
    SettingsStore();
    ~SettingsStore() override;

    /** The per-user folder shared with the crash log: .../Talvorin/Pixolune. */
    static juce::File getSettingsFolder();

    /** Stored text for the key, or the default when it is missing or empty. */
    juce::String getSettingOrDefault (const juce::String& key, const juce::String& defaultValue) const;

    void setValue (const juce::String& key, const juce::String& value);

    /** Whether the key is stored at all, also with an empty value. */
    bool hasValue (const juce::String& key) const;

    void removeValue (const juce::String& key);

    /** Reads the file again, keeping the values it does not give; a damaged one is set aside. */
    void reload();

    juce::File getFile() const { return file; }

    /** What to tell the user about a settings file that could not be read, the first time it
        is asked for; empty when there is nothing to tell. */
    juce::String takeDamageNotice();

    /** The values of a settings text, in the layout JUCE's PropertiesFile wrote and reads:
        <PROPERTIES> holding <VALUE name="..." val="..."/> entries (or the value as a child
        element). The reason when the text is no such document; empty when it is. */
    static juce::String readValues (const juce::String& text, juce::StringPairArray& values);

    /** The name a damaged settings file is set aside under, e.g.
        "Pixolune.globals.damaged-20261219-203400" (local time). */
    static juce::String setAsideName (const juce::String& fileName, juce::Time when);

private:
    void timerCallback() override;
    void load();
    bool save();

    const juce::File file;
    juce::CriticalSection lock;
    juce::StringPairArray values { false };
    bool needsSaving = false;
    bool mayWrite = true;   // false while a damaged file could not be moved away: it is not overwritten
    juce::String damageNotice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsStore)
};
