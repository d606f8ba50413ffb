/*
 * Checks the edits made to a list of file paths: taking rows out by index, adding files so that
 * the same file is not listed twice, and wording the notice about those left out. The first two
 * change the list in place and return what happened, a count or the skipped paths. Such skipped
 * paths are what the notice is built from.
 */
#include <gtest/gtest.h>

#include "mainscreen/FileListEdits.h"
#include "tests/support/TestHelpers.h"

TEST (FileListEdits, RemovingRows)
{
    const struct
    {
        juce::Array<int> rows;
        juce::StringArray left;
        int removed;
    } cases[] = {
        { { 1 }, { "a", "c", "d" }, 1 },
        { { 3, 0 }, { "b", "c" }, 2 },            // any order
        { { 2, 2, 1 }, { "a", "d" }, 2 },         // a repeat counts once
        { { -1, 4, 9 }, { "a", "b", "c", "d" }, 0 },
        { { 0, 1, 2, 3 }, {}, 4 },
        { {}, { "a", "b", "c", "d" }, 0 },
    };

    for (const auto& c : cases)
    {
        // Row numbers refer to the list as it was before the call, so { 3, 0 } takes out d and a
        // whatever the order of removal. With four rows, -1, 4 and 9 are out of range and are
        // ignored.
        juce::StringArray list { "a", "b", "c", "d" };
        EXPECT_EQ (FileListEdits::removeRows (list, c.rows), c.removed);
        EXPECT_EQ (list, c.left) << "after removing " << c.removed << " of " << c.rows.size() << " rows";
    }
}

TEST (FileListEdits, AFileIsListedOnceWhateverThePath)
{
    ScopedTempDirectory temp;
    const auto dir = temp.dir;
    dir.getChildFile ("sub").createDirectory();
    const auto a = writeImageFile (dir.getChildFile ("a.png"), solidImage (4, 4, juce::Colours::red));
    const auto b = writeImageFile (dir.getChildFile ("sub/b.png"), solidImage (4, 4, juce::Colours::red));
    const auto link = dir.getChildFile ("link.png");
    ASSERT_TRUE (a.createSymbolicLink (link, true));
    const auto same = writeImageFile (dir.getChildFile ("same.png"), solidImage (4, 4, juce::Colours::red));   // equal bytes, other file

    juce::StringArray list { a.getFullPathName() };
    // Only the first b and same are new. The link and the path through sub/.. both lead to a, and
    // the second b repeats one added in this very call. The link is reported under its own path,
    // not its target's.
    const auto skipped = FileListEdits::addOnce (list, { b, link, juce::File (dir.getFullPathName() + "/sub/../a.png"), b, same, a });

    EXPECT_EQ (list, juce::StringArray (a.getFullPathName(), b.getFullPathName(), same.getFullPathName()));
    EXPECT_EQ (skipped, juce::StringArray (link.getFullPathName(), dir.getFullPathName() + "/a.png", b.getFullPathName(), a.getFullPathName()));
}

TEST (FileListEdits, AlreadyListedNotice)
{
    // A single file is named without a count. Longer lists name three at most, so five files end
    // in an ellipsis after c.png.
    const std::pair<juce::StringArray, const char*> cases[] = {
        { { "/p/a.png" }, "a.png is already on the list." },
        { { "/p/a.png", "/q/b.jpg" }, "2 files are already on the list: a.png, b.jpg." },
        { { "/a.png", "/b.png", "/c.png", "/d.png", "/e.png" }, "5 files are already on the list: a.png, b.png, c.png, ..." },
    };

    for (const auto& [skipped, text] : cases)
        EXPECT_EQ (FileListEdits::alreadyListedText (skipped), text);
}
