#include <gtest/gtest.h>

#include "core/NativePath.h"

TEST (LongPathPrefix, AbsolutePathsPastTheSystemsLimitTakeTheirPrefixInTheSystemsOwnForm)
{
    // Parts that make a path of exactly n characters after "C:\", and its form with the prefix.
    const auto longPart = [] (int n) { return juce::String::repeatedString ("a", n); };
    const auto tail = longPart (300);

    struct Case
    {
        juce::String path, expected;
    };

    const Case cases[] = {
        // Short enough for every call, or not absolute: as they are.
        { "C:\\photos\\a.jpg", "C:\\photos\\a.jpg" },
        { "C:\\" + longPart (244), "C:\\" + longPart (244) },   // 247 characters
        { "photos\\" + tail, "photos\\" + tail },
        { "C:" + tail, "C:" + tail },
        { "\\" + tail, "\\" + tail },
        // One past CreateDirectoryW's limit, and a long one.
        { "C:\\" + longPart (245), "\\\\?\\C:\\" + longPart (245) },
        { "d:\\x\\" + tail + "\\b.jpg", "\\\\?\\d:\\x\\" + tail + "\\b.jpg" },
        // A server's share.
        { "\\\\server\\share\\" + tail, "\\\\?\\UNC\\server\\share\\" + tail },
        // Already in the system's own forms.
        { "\\\\?\\C:\\" + tail, "\\\\?\\C:\\" + tail },
        { "\\\\?\\UNC\\server\\share\\" + tail, "\\\\?\\UNC\\server\\share\\" + tail },
        { "\\\\.\\C:\\" + tail, "\\\\.\\C:\\" + tail },
        // What the system does to a path without the prefix, done here: separators, . and ..,
        // doubled separators, trailing dots and spaces; .. never climbs above the root.
        { "C:/x/./y/../" + tail + "//z. ", "\\\\?\\C:\\x\\" + tail + "\\z" },
        { "C:\\..\\..\\" + tail, "\\\\?\\C:\\" + tail },
        { "\\\\server\\share\\..\\..\\" + tail, "\\\\?\\UNC\\server\\share\\" + tail },
        // Non-ASCII names are counted and kept as characters.
        { "C:\\" + juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe5\x86\x99"), 250),
          "\\\\?\\C:\\" + juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe5\x86\x99"), 250) },
        { "C:\\" + juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe5\x86\x99"), 200),
          "C:\\" + juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe5\x86\x99"), 200) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (NativePath::withLongPathPrefix (c.path), c.expected) << c.path.substring (0, 40) << "... (" << c.path.length() << " characters)";
}
