/*
 * Checks what is learnt about an image file without a full decode: its pixel size, its size in
 * bytes, and a state with a reason when it cannot be read. The first two tests call the static
 * read directly and compare its answer with a real decode or with files built to be awkward. The
 * third goes through an object that takes requests and answers later, so the message loop has to
 * run before a result can be seen. The file list's cell text, count text and number column width
 * are checked alongside, since they turn these details into what is shown.
 */
#include <gtest/gtest.h>

#include "imageio/ImageDecoders.h"
#include "mainscreen/FileDetails.h"
#include "mainscreen/FileListView.h"
#include "tests/support/CodecTestHelpers.h"
#include "tests/support/OddFiles.h"
#include "tests/support/TestHelpers.h"

namespace
{
using State = FileDetails::Details::State;

juce::File fixtureFolder() { return juce::File (PIXOLUNE_FIXTURE_DIR).getChildFile ("images"); }

/** A JPEG whose frame header comes after `padding` bytes of application segments, as a photo's
    EXIF thumbnail and colour profile put it. */
juce::MemoryBlock jpegWithHeaderAfter (int padding, int width, int height)
{
    // A real encoder supplies the picture, so everything after the inserted segments is a normal
    // JPEG and the expected size is the one passed in.
    juce::MemoryOutputStream plain;
    juce::JPEGImageFormat().writeImageToStream (solidImage (width, height, juce::Colours::teal), plain);
    const auto* bytes = static_cast<const juce::uint8*> (plain.getData());

    juce::MemoryOutputStream out;
    out.write (bytes, 2);   // SOI

    for (auto left = padding; left > 0;)
    {
        // A segment's two-byte length counts itself as well, so 65533 bytes of content is the most
        // one can hold: 65533 + 2 = 65535. A padding of 70000 becomes two segments, of 65533 and
        // 4467 bytes.
        const auto length = juce::jmin (left, 65533);
        out.writeByte ((char) 0xFF);
        out.writeByte ((char) 0xEF);   // APP15, which no reader looks into
        // JPEG lengths are big-endian, so the high byte goes first.
        out.writeByte ((char) ((length + 2) >> 8));
        out.writeByte ((char) ((length + 2) & 0xFF));
        for (int i = 0; i < length; ++i)
            out.writeByte ('x');
        left -= length;
    }

    // The start marker is already written, so the copy resumes at the third byte of the plain
    // file.
    out.write (bytes + 2, plain.getDataSize() - 2);
    return out.getMemoryBlock();
}
} // namespace

// Every fixture the readers know, from the header alone: the size a full decode gives,
// turned upright as the decode turns it.
TEST (FileDetails, HeaderSizeIsTheDecodedSizeForEveryFixture)
{
    int compared = 0;

    for (const auto& file : fixtureFolder().findChildFiles (juce::File::findFiles, false))
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);

        // Files that no decoder claims are passed over. One that is claimed but fails to decode
        // stays in the test and has to come back as unreadable.
        if (ImageDecoders::find (bytes.getData(), bytes.getSize()) == nullptr)
            continue;

        const auto decoded = ImageDecoders::decode (bytes.getData(), bytes.getSize(), {});
        const auto details = FileDetails::read (file);

        if (! decoded.isValid())
        {
            EXPECT_EQ (details.state, State::unreadable) << file.getFileName();
            continue;
        }

        ++compared;
        EXPECT_EQ (details.state, State::known) << file.getFileName() << ": " << details.reason;
        EXPECT_EQ (details.pixels, juce::Point<int> (decoded.getWidth(), decoded.getHeight())) << file.getFileName();
        EXPECT_EQ (details.bytes, file.getSize()) << file.getFileName();
    }

    // If the folder were missing or empty, the loop would check nothing and the test would pass,
    // so at least one real comparison is required.
    EXPECT_GT (compared, 0) << "the fixtures were not found";
}

TEST (FileDetails, HeadersFarInAreReadAndWhatCannotBeReadIsMarkedWithItsReason)
{
    ScopedTempDirectory tmp;
    const auto put = [&tmp] (const char* name, const juce::MemoryBlock& bytes)
    {
        auto file = tmp.dir.getChildFile (name);
        // JUCE deletes a file it is to fill with nothing.
        EXPECT_TRUE (bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    };

    // Past the first read, then past every read.
    const auto far = FileDetails::read (put ("far.jpg", jpegWithHeaderAfter (FileDetails::startBytes + 1000, 33, 21)));
    EXPECT_EQ (far.state, State::known) << far.reason;
    EXPECT_EQ (far.pixels, juce::Point<int> (33, 21));

    const auto beyond = FileDetails::read (put ("beyond.jpg", jpegWithHeaderAfter (FileDetails::moreBytes + 1000, 33, 21)));
    // A header beyond the reading limit is not an error in the file, so the state is unknown and
    // the cell shows a question mark instead of "unreadable".
    EXPECT_EQ (beyond.state, State::unknown);
    EXPECT_EQ (FileListView::cellText (FileListView::pixelsColumn, 0, {}, beyond), "?");

    const auto png = imageFixture ("grey.png");
    OddFiles odd;

    struct Case
    {
        const char* what;
        juce::File file;
        const char* reason;
    };

    // The first 20 bytes of a PNG are the 8-byte signature, the length and type of the header
    // chunk (4 + 4) and the width (4). The cut therefore falls just before the height, so the type
    // is recognisable but the size is incomplete.
    const Case cases[] = {
        { "no image", put ("text.png", juce::MemoryBlock ("just words", 10)), "not an image Pixolune reads" },
        { "empty", put ("empty.png", {}), "the file is empty" },
        { "cut in its header", put ("cut.png", juce::MemoryBlock (png.getData(), 20)), "" },
        { "a FIFO, never opened", odd.fifo (tmp.dir.getChildFile ("pipe.png")), "a FIFO, not a regular file" },
        { "gone", tmp.dir.getChildFile ("gone.png"), "" },
    };

    for (const auto& c : cases)
    {
        const auto details = FileDetails::read (c.file);
        EXPECT_EQ (details.state, State::unreadable) << c.what;
        EXPECT_TRUE (details.reason.isNotEmpty()) << c.what;
        // Where a case gives no exact wording, the check above still demands some reason.
        if (*c.reason != 0)
            EXPECT_EQ (details.reason, c.reason) << c.what;
        EXPECT_EQ (FileListView::cellText (FileListView::pixelsColumn, 0, {}, details), "unreadable") << c.what;
    }
}

// Read on its own thread and told on the message thread; a list emptied meanwhile stays empty.
TEST (FileDetails, ArriveOnTheMessageThreadAndAClearedListForgetsThem)
{
    ScopedTempDirectory tmp;
    const auto a = writeImageFile (tmp.dir.getChildFile ("a.png"), solidImage (7, 5, juce::Colours::red));
    const auto b = writeImageFile (tmp.dir.getChildFile ("b.jpg"), solidImage (9, 4, juce::Colours::blue));

    FileDetails details;
    int told = 0;
    details.onChanged = [&told]
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        ++told;
    };

    const juce::StringArray paths { a.getFullPathName(), b.getFullPathName() };
    details.request (paths);
    // Results are delivered through the message loop, which has not run since the request, so the
    // state is still pending however quickly the reading thread finishes.
    EXPECT_EQ (details.get (paths[0]).state, State::pending);
    // Both paths are waited for, so the test does not depend on which is finished first. The sizes
    // below mean nothing until both states are known, hence the ASSERT.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return details.get (paths[1]).state == State::known && details.get (paths[0]).state == State::known; }, 10000));
    EXPECT_EQ (details.get (paths[0]).pixels, juce::Point<int> (7, 5));
    EXPECT_EQ (details.get (paths[1]).pixels, juce::Point<int> (9, 4));
    // Two results may be announced together or apart, so the number of calls is only bounded from
    // below.
    EXPECT_GE (told, 1);

    // The second clear comes while the new read may be waiting, running or finished but not yet
    // delivered. Running the loop afterwards gives a late result its chance to turn up, and the
    // path must still answer as one with no result.
    details.clear();
    details.request ({ paths[0] });
    details.clear();
    runMessageLoop (200);
    EXPECT_EQ (details.get (paths[0]).state, State::pending) << "a read of a cleared list is not brought back";
}

TEST (FileListView, CountsAndNumbers)
{
    struct Case
    {
        int files, unreadable;
        const char* text;
    };

    // One file takes the singular, and the unreadable part appears only when its count is above
    // zero.
    for (const auto& c : { Case { 0, 0, "No files" }, Case { 1, 0, "1 file" }, Case { 12, 0, "12 files" }, Case { 12, 3, "12 files, 3 unreadable" } })
        EXPECT_EQ (FileListView::countText (c.files, c.unreadable), c.text);

    // The widest row number of a list fits the column made for it, in the faces of the screen.
    for (const auto height : { 14.0f, 18.0f, 24.0f })
    {
        const juce::Font font (height);
        for (const auto rows : { 9, 10000, 99999, 1234567 })
            for (const auto* shown : { "8", "9", "0", "1" })
            {
                // Digits need not be equally wide in every typeface, so several are tried at the
                // full length of the row count: 10000 rows are measured as "88888", "99999" and so
                // on, with 4 pixels to spare.
                const auto widest = juce::String::repeatedString (shown, juce::String (rows).length());
                EXPECT_LE (font.getStringWidthFloat (widest) + 4.0f, (float) FileListView::numberColumnWidth (font, rows)) << rows << " " << height;
            }
    }
}
