#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The three remembered choices and the pixel limit, in Pixolune.globals in the per-user folder. Changes are
    saved 3 s after the last one, and on destruction. */
class SettingsStore final
{
public:
    static constexpr const char* lastInputDirectoryKey = "LastInputDirectory";
    static constexpr const char* outputFolderKey = "OutputFolder";
    static constexpr const char* formatSelectionKey = "FormatSelectionString";

    /** Images with more pixels are refused; only set by hand in the file, for very large scans. */
    static constexpr const char* maxPixelsKey = "MaxPixels";

    /** A job's decoding threads and its memory budget in megabytes (as pixolune-batch's --threads
        and --memory); without them, from the CPUs and the memory the program may use. By hand. */
    static constexpr const char* threadsKey = "Threads";
    static constexpr const char* memoryKey = "MemoryMB";

    /** Opens (and at once writes) the settings file, creating its folder. */
    SettingsStore();

    /** The per-user folder shared with the crash log: .../Talvorin/Pixolune. */
    static juce::File getSettingsFolder();

    /** Stored text for the key, or the default when it is missing or empty. */
    juce::String getSettingOrDefault (const juce::String& key, const juce::String& defaultValue) const;

    void setValue (const juce::String& key, const juce::String& value);
    void reload();

    juce::File getFile() const { return properties->getFile(); }

    static juce::PropertiesFile::Options makeOptions();

private:
    std::unique_ptr<juce::PropertiesFile> properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsStore)
};
