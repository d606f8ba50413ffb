/*
 * Checks the gate through which input files are read: names that Windows treats as devices, files
 * that are not regular, and files that are too large. The odd files are really made on disk, and
 * each is given both to the check by name and to the functions that open it, because the two can
 * rightly differ. The size test uses one file of ten bytes and moves the limits around it, so no
 * large file is needed.
 */
#include <gtest/gtest.h>

#include "core/RegularFile.h"
#include "tests/support/OddFiles.h"
#include "tests/support/TestHelpers.h"

TEST (RegularFile, WindowsDeviceNamesInAnyCaseWithAnyExtension)
{
    // What counts is the part before the first dot or colon, so "con.tar.gz" is a device while
    // "photo.con" is not. COM and LPT need exactly one digit from 1 to 9 after them: "COM1"
    // matches, "COM", "COM0" and "COM10" do not.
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

    // fromUTF8 is needed because some names hold multi-byte characters, which must arrive as one
    // character each for the superscript digits to be recognised.
    for (const auto& [name, isDevice] : cases)
        EXPECT_EQ (RegularFile::isWindowsDeviceName (juce::String::fromUTF8 (name)), isDevice) << name;
}

// Every case runs against an opened descriptor as well as a name, so a file that changes
// between a check and the open is still refused; none of them may wait.
TEST (RegularFile, OnlyRegularFilesAreReadAndNothingWaits)
{
    ScopedTempDirectory tmp;
    OddFiles odd;
    const auto photo = tmp.dir.getChildFile ("photo.jpg");
    ASSERT_TRUE (photo.replaceWithText ("0123456789"));
    tmp.dir.getChildFile ("folder").createDirectory();

    // The two texts differ for a folder and for missing files. By name these are not refused, and
    // only an attempt to read them gives an error. An empty text means that there is no objection,
    // and that the content is the photo's ten digits.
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
        { tmp.dir.getChildFile ("folder"), "", "a folder, not a file" },
        { OddFiles::loop (tmp.dir.getChildFile ("loop.jpg")), "a link that loops", "a link that loops" },
        { OddFiles::loop (tmp.dir.getChildFile ("loop")).getChildFile ("a.jpg"), "a link that loops", "a link that loops" },
        { OddFiles::dangling (tmp.dir.getChildFile ("dangling.png")), "a link to nothing", "a link to nothing" },
        { tmp.dir.getChildFile ("missing.jpg"), "", "the file does not exist" },
        { tmp.dir.getChildFile ("missing/a.jpg"), "", "the file does not exist" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        EXPECT_EQ (RegularFile::refusal (c.file), c.refusal);
        // Differs from refusal only for a folder, where it already gives the text that reading
        // would give.
        EXPECT_EQ (RegularFile::refusalAsFile (c.file), c.file.isDirectory() ? c.readError : c.refusal);

        juce::MemoryBlock bytes;
        juce::String error;
        // Success and an empty error have to go together; the same text is then expected from
        // readStart, so both ways of reading must agree on the reason.
        EXPECT_EQ (RegularFile::readAll (c.file, bytes, error), *c.readError == 0);
        EXPECT_EQ (error, c.readError);

        char start[4] {};
        juce::String startError;
        // Asks for fewer bytes than the photo has, so a full buffer of 4 is the right answer. On
        // failure the count is -1, which keeps it apart from an empty file's 0.
        const auto count = RegularFile::readStart (c.file, start, (int) sizeof (start), &startError);
        EXPECT_EQ (startError, c.readError);

        if (*c.readError == 0)
        {
            EXPECT_EQ (bytes.toString(), "0123456789");
            ASSERT_EQ (count, 4);
            // The buffer has no terminating zero, so the length is passed along.
            EXPECT_EQ (juce::String (start, 4), "0123");
        }
        else
        {
            EXPECT_EQ (count, -1);
        }
    }

    // Asked after all the cases, since the FIFO has no writer and an ordinary blocking open for
    // reading would hang on it.
    EXPECT_FALSE (odd.hadToLetGo()) << "something waited in an open";
}

// A file larger than the limit is never read; one larger than its start is judged by it first.
TEST (RegularFile, LargeFilesAreRefusedUnreadOrJudgedByTheirStart)
{
    ScopedTempDirectory tmp;
    const auto file = tmp.dir.getChildFile ("f.bin");
    ASSERT_TRUE (file.replaceWithText ("0123456789"));

    // The file has 10 bytes. A limit of 10 lets it through and 9 refuses it, so the limit itself
    // is allowed. The judge is asked only if the file is larger than both vetAbove and startBytes:
    // with 9 and 4 it sees "0123 of 10", with 10 and 4 or with 0 and 10 it is passed over. An
    // empty verdict means go on, and any other text becomes the error.
    const struct
    {
        juce::int64 mostBytes, vetAbove;
        size_t startBytes;
        const char* verdict;   // the judge's answer, nullptr for none
        const char* error;
        const char* read;
        const char* judged;    // what the judge saw
    } cases[] = {
        { 10, 0, 0, nullptr, "", "0123456789", "" },
        { 9, 0, 0, nullptr, "larger than 9 bytes, the most an input may be", "", "" },
        { (juce::int64) 2 << 30, 9, 4, "", "", "0123456789", "0123 of 10" },
        { (juce::int64) 2 << 30, 9, 4, "too large for its picture", "too large for its picture", "", "0123 of 10" },
        { (juce::int64) 2 << 30, 10, 4, "never asked", "", "0123456789", "" },   // not larger than what is read whole
        { (juce::int64) 2 << 30, 0, 10, "never asked", "", "0123456789", "" },   // not larger than its start
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mostBytes) + " " + juce::String (c.vetAbove) + " " + juce::String ((int) c.startBytes));
        // Stays empty unless the judge runs, which is how the "never asked" cases are told from an
        // accepting answer.
        juce::String judged;
        const auto judge = [&] (const void* start, size_t size, juce::int64 fileSize)
        {
            judged = juce::String (static_cast<const char*> (start), size) + " of " + juce::String (fileSize);
            return juce::String (c.verdict);
        };

        juce::MemoryBlock bytes;
        juce::String error;
        // Without a verdict an empty VetStart is passed, so the first two cases also cover a
        // caller that gives no judge. It also keeps the judge from building a string from a null
        // pointer.
        EXPECT_EQ (RegularFile::readBounded (file, bytes, error, c.mostBytes, c.vetAbove, c.startBytes,
                                             c.verdict != nullptr ? RegularFile::VetStart (judge) : RegularFile::VetStart()),
                   *c.error == 0);
        EXPECT_EQ (error, c.error);
        // A refused file must leave the block empty, also when its start had already been read for
        // the judge.
        EXPECT_EQ (bytes.toString(), c.read);
        EXPECT_EQ (judged, c.judged);
    }

    // A unit is used only when the number divides evenly: 1025 KiB is one MiB and 1 KiB more, so
    // it is written out as 1025 * 1024 = 1049600 bytes.
    EXPECT_EQ (RegularFile::describeLimit ((juce::int64) 2 << 30), "2 GiB");
    EXPECT_EQ (RegularFile::describeLimit ((juce::int64) 3 << 20), "3 MiB");
    EXPECT_EQ (RegularFile::describeLimit ((juce::int64) 1025 << 10), "1049600 bytes");
}
