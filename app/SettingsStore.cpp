/*
 * Keeps text settings by key in one XML file through a JUCE PropertiesFile. makeOptions() decides
 * where and how it is stored, the constructor opens it, and reads and changes then go through that
 * one object.
 */
#include "app/SettingsStore.h"

juce::File SettingsStore::getSettingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Talvorin")
        .getChildFile ("Pixolune");
}

juce::PropertiesFile::Options SettingsStore::makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Pixolune";
    options.filenameSuffix = ".globals";
    // A full path: JUCE joins it to its own base folder, and joining an absolute path gives that
    // path, so the file lands in getSettingsFolder().
    options.folderName = getSettingsFolder().getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

SettingsStore::SettingsStore()
    : properties (std::make_unique<juce::PropertiesFile> (makeOptions()))
{
    // Creates the folder and the file at first start; a folder that cannot be made just
    // leaves the program without memory.
    properties->save();
}

juce::String SettingsStore::getSettingOrDefault (const juce::String& key, const juce::String& defaultValue) const
{
    const auto value = properties->getValue (key);
    // A key stored with empty text counts as missing, so an empty value cannot override a default.
    return value.isEmpty() ? defaultValue : value;
}

void SettingsStore::setValue (const juce::String& key, const juce::String& value)
{
    properties->setValue (key, value);
}

void SettingsStore::reload()
{
    properties->reload();
}
