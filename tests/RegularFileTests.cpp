/*
 * Checks two ways of telling that a path is no ordinary file: by its name alone, for names Windows
 * reserves for devices, and by the kind of thing found on disk. The second test takes each path
 * through refusal, readAll and readStart. They agree on the reason, except that refusal passes
 * folders and missing files, which are reported on opening. OddFiles supplies the special files,
 * and its watchdog turns an endless wait into a failure.
 */
#include <gtest/gtest.h>

#include "core/RegularFile.h"
#include "tests/OddFiles.h"
#include "tests/TestHelpers.h"

TEST (RegularFile, WindowsDeviceNamesInAnyCaseWithAnyExtension)
{
    // What stands before the first dot or colon decides: con.tar.gz is taken as CON, while
    // photo.con has photo there and is no device.
    const std::pair<const char*, bool> cases[] = {
        { "COM1.jpg", true },
        { "com9.JPEG", true },
        { "Lpt5.png", true },
        { "CON", true },
        { "con.tar.gz", true },
        { "nul.png", true },
        { "AUX.", true },
        { "PRN .jpg", true },         // spaces before the extension are dropped
        { "NUL:stream", true },
        { "CONOUT$.png", true },
        { "COM\xc2\xb9.jpg", true },  // the superscript digits one to three count as digits
        { "lpt\xc2\xb3", true },
        { "COM0.jpg", false },
        { "COM10.jpg", false },
        { "COM\xe2\x81\xb4.jpg", false },  // superscript four does not
        { "COM.jpg", false },
        { "CONSOLE.jpg", false },
        { "icon.jpg", false },
        { "xCOM1.jpg", false },
        { " COM1.jpg", false },       // leading spaces are kept
        { "photo.con", false },
        { "AUX1.png", false },
        { "", false },
    };

    // Some names hold raw UTF-8 bytes, so they must be converted as such before the check.
    for (const auto& [name, isDevice] : cases)
        EXPECT_EQ (RegularFile::isWindowsDeviceName (juce::String::fromUTF8 (name)), isDevice) << name;
}

// Every case runs against an opened descriptor as well as a name, so a file that changes
// between a check and the open is still refused; none of them may wait.
TEST (RegularFile, OnlyRegularFilesAreReadAndNothingWaits)
{
    ScopedTempDirectory tmp;
    // Declared after the folder, so the watchdog thread is joined before the FIFOs it may open are
    // deleted.
    OddFiles odd;
    const auto photo = tmp.dir.getChildFile ("photo.jpg");
    ASSERT_TRUE (photo.replaceWithText ("0123456789"));
    tmp.dir.getChildFile ("folder").createDirectory();

    // Links are judged by where they lead: link.jpg reaches the photo and is read, while zero.png
    // reaches /dev/zero and is refused.
    const struct
    {
        juce::File file;
        const char* refusal;   // by name and type, unopened
        const char* readError; // on opening
    } cases[] = {
        { photo, "", "" },
        { odd.fifo (tmp.dir.getChildFile ("x.jpg")), "a FIFO, not a regular file", "a FIFO, not a regular file" },
        { OddFiles::socket (tmp.dir.getChildFile ("s.png")), "a socket, not a regular file", "a socket, not a regular file" },
        { OddFiles::link (tmp.dir.getChildFile ("zero.png")), "a device, not a regular file", "a device, not a regular file" },
        { juce::File ("/dev/null"), "a device, not a regular file", "a device, not a regular file" },
        { OddFiles::link (tmp.dir.getChildFile ("link.jpg"), photo.getFullPathName().toRawUTF8()), "", "" },
        { tmp.dir.getChildFile ("folder"), "", "a folder, not a regular file" },
        { tmp.dir.getChildFile ("missing.jpg"), "", "the file does not exist" },
        { tmp.dir.getChildFile ("missing/a.jpg"), "", "the file does not exist" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        EXPECT_EQ (RegularFile::refusal (c.file), c.refusal);

        juce::MemoryBlock bytes;
        juce::String error;
        EXPECT_EQ (RegularFile::readAll (c.file, bytes, error), *c.readError == 0);
        EXPECT_EQ (error, c.readError);

        char start[4] {};
        juce::String startError;
        // The buffer is shorter than the ten bytes of the photo, so a good read returns exactly 4.
        // No terminator is added, which is why the length is given when the text is compared.
        const auto count = RegularFile::readStart (c.file, start, (int) sizeof (start), &startError);
        EXPECT_EQ (startError, c.readError);

        if (*c.readError == 0)
        {
            EXPECT_EQ (bytes.toString(), "0123456789");
            ASSERT_EQ (count, 4);
            EXPECT_EQ (juce::String (start, 4), "0123");
        }
        else
        {
            EXPECT_EQ (count, -1);
        }
    }

    // Has to come after the loop. A wait that the watchdog ended after 20 seconds could otherwise
    // pass as a slow success.
    EXPECT_FALSE (odd.hadToLetGo()) << "something waited in an open";
}
