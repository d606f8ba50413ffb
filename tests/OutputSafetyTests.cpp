/*
 * Checks what AtomicFileWriter::write may replace at the target name, and that a write stopped
 * part way changes nothing. The first test puts one kind of file, folder, link or pipe at the name
 * for each case and compares the folder before and after. The second counts how often a complete
 * write asks whether to stop, then repeats the write with a stop at each of those points. Both
 * list the folder to show that no temporary file stays behind.
 */
#include <gtest/gtest.h>

#include "resize/AtomicFileWriter.h"
#include "tests/TestHelpers.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// readlink adds no terminator, so its count sets the length of the string. It fails for anything
// that is not a link, which gives an empty string; a before and after comparison therefore works
// for folders and pipes too.
juce::String linkTargetOf (const juce::File& link)
{
    char buffer[PATH_MAX] {};
    const auto n = ::readlink (link.getFullPathName().toRawUTF8(), buffer, sizeof (buffer) - 1);
    return n < 0 ? juce::String() : juce::String::fromUTF8 (buffer, (int) n);
}

// Hidden files are listed as well, so a temporary file with a leading dot would be noticed.
// Sorting makes the result independent of the order the file system returns.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST (AtomicFileWriter, OnlyAPlainFileAtTheNameIsReplaced)
{
    struct Case
    {
        const char* name;
        // The second path lies outside the target's folder and is where links point. A case that
        // does not create it leaves it missing, which is how the dangling link comes about.
        std::function<void (const juce::File& target, const juce::File& outside)> prepare;
        const char* reason;   // empty: the old file is replaced
    };

    // Calls symlink directly, which does not need its target to exist. A failed assertion in here
    // returns from the lambda only: the test is marked as failed but goes on.
    const auto link = [] (const juce::String& to, const juce::File& at) { ASSERT_EQ (::symlink (to.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0); };

    // A link to a folder has to be reported as a link and not as a folder, so the kind is judged
    // at the name itself and not at what it points to.
    const Case cases[] = {
        { "plain old file", [] (const juce::File& t, const juce::File&) { t.replaceWithText ("the old output"); }, "" },
        { "empty folder", [] (const juce::File& t, const juce::File&) { t.createDirectory(); }, "a folder named \"a.jpg\" is in the way" },
        { "folder with a file", [] (const juce::File& t, const juce::File&) { t.createDirectory(); t.getChildFile ("keep.txt").replaceWithText ("kept"); },
          "a folder named \"a.jpg\" is in the way" },
        { "link to a folder", [&] (const juce::File& t, const juce::File& o) { o.createDirectory(); link (o.getFullPathName(), t); },
          "a link named \"a.jpg\" is in the way" },
        { "link to a file", [&] (const juce::File& t, const juce::File& o) { o.replaceWithText ("not ours"); link (o.getFullPathName(), t); },
          "a link named \"a.jpg\" is in the way" },
        { "dangling link", [&] (const juce::File& t, const juce::File& o) { link (o.getFullPathName(), t); },
          "a link named \"a.jpg\" is in the way" },
        { "pipe", [] (const juce::File& t, const juce::File&) { ASSERT_EQ (::mkfifo (t.getFullPathName().toRawUTF8(), 0644), 0); },
          "a device, pipe or socket named \"a.jpg\" is in the way" },
    };

    for (const auto& c : cases)
    {
        // Made anew for each case, so nothing left by one case can block the next.
        ScopedTempDirectory tmp;
        const auto folder = tmp.dir.getChildFile ("Web");
        folder.createDirectory();
        const auto target = folder.getChildFile ("a.jpg");
        const auto outside = tmp.dir.getChildFile ("elsewhere");
        c.prepare (target, outside);

        // Has to be read before the write, as the reference for the comparison further down.
        const auto wasLink = linkTargetOf (target);
        const auto result = AtomicFileWriter::write (target, "new bytes", 9);

        if (*c.reason == 0)
        {
            EXPECT_TRUE (result.wasOk()) << c.name << ": " << result.getErrorMessage();
            EXPECT_EQ (target.loadFileAsString(), "new bytes") << c.name;
            continue;
        }

        // The whole message is compared. A write that wrongly succeeds has an empty message and
        // fails here as well.
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.reason) + "; it is left as it is") << c.name;
        EXPECT_EQ (namesIn (folder), juce::StringArray { "a.jpg" }) << c.name << ": no temporary file is left";
        EXPECT_EQ (linkTargetOf (target), wasLink) << c.name << ": a link stays a link, pointing where it did";

        if (juce::String (c.name) == "folder with a file")
            EXPECT_EQ (target.getChildFile ("keep.txt").loadFileAsString(), "kept");
        if (juce::String (c.name) == "link to a file")
            EXPECT_EQ (outside.loadFileAsString(), "not ours") << "the link is not followed";
        // A count of zero shows that the write did not pass through the link and put a file into
        // the folder behind it.
        if (juce::String (c.name) == "link to a folder")
            EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        if (juce::String (c.name) == "dangling link")
            EXPECT_FALSE (outside.exists()) << "nothing is made where a link points";
    }
}

TEST (AtomicFileWriter, AStopAtAnyLookDuringALargeWriteLeavesTheOldOutput)
{
    // Three pieces and a bit: the stop is looked at between them and once the data is on disk.
    std::vector<char> data (3 * AtomicFileWriter::pieceSize + 1, 'x');
    ScopedTempDirectory tmp;
    const auto target = tmp.dir.getChildFile ("big.png");

    // This run is never stopped, so its count gives the upper bound for the loop below without
    // fixing the number of looks in the test.
    int looks = 0;
    ASSERT_TRUE (AtomicFileWriter::write (target, data.data(), data.size(), [&] { ++looks; return false; }).wasOk());
    EXPECT_EQ (target.getSize(), (juce::int64) data.size());
    // The data takes four pieces, which makes three looks between them and one at the end. With
    // fewer, the loop would miss some of the places where a stop can fall.
    ASSERT_GT (looks, 3) << "a large file is not written in one go";

    // Written once for all rounds: each stopped write has to leave it whole for the next one.
    target.replaceWithText ("the old output");

    for (int stopAt = 1; stopAt <= looks; ++stopAt)
    {
        int asked = 0;
        // Answers true from look number stopAt onwards. With stopAt 2 the first look gets false
        // and the second true, and the write must return without asking a third time.
        const auto result = AtomicFileWriter::write (target, data.data(), data.size(), [&] { return ++asked >= stopAt; });

        EXPECT_EQ (result.getErrorMessage(), AtomicFileWriter::stoppedReason) << "stopped at look " << stopAt;
        EXPECT_EQ (asked, stopAt) << "nothing is done after the stop is seen";
        EXPECT_EQ (target.loadFileAsString(), "the old output") << "stopped at look " << stopAt;
        EXPECT_EQ (namesIn (tmp.dir), juce::StringArray { "big.png" }) << "stopped at look " << stopAt << ": no temporary file";
    }
}
