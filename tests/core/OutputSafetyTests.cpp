/*
 * Runs AtomicFileWriter against a real temporary folder and checks what is on disk afterwards,
 * since the promise under test is about files and not only about return values. The first two
 * tests cover a write that is refused or stopped: the old thing at the name must be as it was and
 * no temporary file may stay behind. The last two cover cleaning up: removeLeftovers may take a
 * temporary file only if it is older than the given time and nobody holds its lock. Both sides of
 * that rule are tried, with a lock taken by hand and with a real write that is under way.
 */
#include <gtest/gtest.h>

#include "core/AtomicFileWriter.h"
#include "tests/support/TestHelpers.h"

#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Reads the text stored in the link itself, without following it, so a dangling link gives its
// target too. Anything readlink refuses, such as a plain file or a missing name, gives an empty
// string; before and after can therefore be compared for every kind of target.
juce::String linkTargetOf (const juce::File& link)
{
    char buffer[PATH_MAX] {};
    // readlink writes no terminating zero, so the returned length n decides how much of the buffer
    // is used.
    const auto n = ::readlink (link.getFullPathName().toRawUTF8(), buffer, sizeof (buffer) - 1);
    return n < 0 ? juce::String() : juce::String::fromUTF8 (buffer, (int) n);
}

// Lists folders and hidden entries as well as files, because the writer's temporary names begin
// with a dot and a listing without them would miss a leftover. Links are not followed, and the
// names are sorted so that the order of the directory does not matter to a comparison.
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
        std::function<void (const juce::File& target, const juce::File& outside)> prepare;
        const char* reason;   // empty: the old file is replaced
    };

    // The assertion returns from this lambda only, so a failed symlink is reported but the case
    // still runs on. The path in "to" need not exist, which the dangling case relies on.
    const auto link = [] (const juce::String& to, const juce::File& at) { ASSERT_EQ (::symlink (to.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0); };

    // Each prepare gets the target Web/a.jpg and a path beside Web called "elsewhere", which does
    // not exist until a case makes it. In the last case Web itself is deleted and becomes a link
    // to "elsewhere", so the target's path then leads to a file outside.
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
        // The folder swapped for a link once the job has planned it: the write does not go through.
        { "folder that became a link", [&] (const juce::File& t, const juce::File& o) {
              o.createDirectory(); o.getChildFile ("a.jpg").replaceWithText ("not ours");
              ASSERT_TRUE (t.getParentDirectory().deleteRecursively()); link (o.getFullPathName(), t.getParentDirectory()); },
          "the folder \"Web\" is a link" },
    };

    for (const auto& c : cases)
    {
        ScopedTempDirectory tmp;
        const auto folder = tmp.dir.getChildFile ("Web");
        folder.createDirectory();
        const auto target = folder.getChildFile ("a.jpg");
        const auto outside = tmp.dir.getChildFile ("elsewhere");
        c.prepare (target, outside);

        // Taken after prepare and before the write, so that the later comparison shows whether the
        // write touched the link. It is empty for the cases where the target is no link.
        const auto wasLink = linkTargetOf (target);
        // The length 9 counts the characters of "new bytes" without the terminating zero.
        const auto result = AtomicFileWriter::write (target, "new bytes", 9);

        if (*c.reason == 0)
        {
            EXPECT_TRUE (result.wasOk()) << c.name << ": " << result.getErrorMessage();
            EXPECT_EQ (target.loadFileAsString(), "new bytes") << c.name;
            continue;
        }

        EXPECT_EQ (result.getErrorMessage(), juce::String (c.reason) + "; it is left as it is") << c.name;
        // In the case of the swapped folder this lists through the link, so it also shows that no
        // temporary file was made in the folder outside.
        EXPECT_EQ (namesIn (folder), juce::StringArray { "a.jpg" }) << c.name << ": no temporary file is left";
        EXPECT_EQ (linkTargetOf (target), wasLink) << c.name << ": a link stays a link, pointing where it did";

        if (juce::String (c.name) == "folder with a file")
            EXPECT_EQ (target.getChildFile ("keep.txt").loadFileAsString(), "kept");
        if (juce::String (c.name) == "link to a file")
            EXPECT_EQ (outside.loadFileAsString(), "not ours") << "the link is not followed";
        if (juce::String (c.name) == "folder that became a link")
            EXPECT_EQ (outside.getChildFile ("a.jpg").loadFileAsString(), "not ours") << "nothing is replaced beyond the link";
        // The folder behind the link was created empty, so a count of 0 means neither the output
        // nor a temporary file went through.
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

    int looks = 0;
    // A first run that never stops counts how often the writer asks. That count is the upper bound
    // of the loop below, so every look is tried as the stopping point without this test knowing
    // where the looks are.
    ASSERT_TRUE (AtomicFileWriter::write (target, data.data(), data.size(), [&] { ++looks; return false; }).wasOk());
    EXPECT_EQ (target.getSize(), (juce::int64) data.size());
    ASSERT_GT (looks, 3) << "a large file is not written in one go";

    // The counting run has replaced the target. The loop never writes this text again, so each
    // round also depends on the rounds before having left it alone.
    target.replaceWithText ("the old output");

    for (int stopAt = 1; stopAt <= looks; ++stopAt)
    {
        int asked = 0;
        // Once true, the answer stays true: with stopAt 2 the first look gets false and the second
        // true. A writer that asked again after being told to stop would push asked past stopAt,
        // which the comparison below catches.
        const auto result = AtomicFileWriter::write (target, data.data(), data.size(), [&] { return ++asked >= stopAt; });

        EXPECT_EQ (result.getErrorMessage(), AtomicFileWriter::stoppedReason) << "stopped at look " << stopAt;
        EXPECT_EQ (asked, stopAt) << "nothing is done after the stop is seen";
        EXPECT_EQ (target.loadFileAsString(), "the old output") << "stopped at look " << stopAt;
        EXPECT_EQ (namesIn (tmp.dir), juce::StringArray { "big.png" }) << "stopped at look " << stopAt << ": no temporary file";
    }
}

TEST (AtomicFileWriter, LeftoversAreRemovedOnlyWhenNoWriterCanOwnThem)
{
    ScopedTempDirectory tmp;
    const auto folder = tmp.dir.getChildFile ("Web");
    folder.createDirectory();
    const auto outside = tmp.dir.getChildFile ("outside.jpg");
    outside.replaceWithText ("not ours");

    // Divides the leftovers into those that may be removed, dated an hour earlier, and the one
    // dated a second later, which must stay although nothing locks it.
    const auto jobStart = juce::Time::getCurrentTime();
    const auto longAgo = jobStart - juce::RelativeTime::hours (1);
    // Builds a name such as ".dead-1" followed by the writer's own suffix, so that removeLeftovers
    // sees it as one of its files by name.
    const auto part = [&] (const char* stem) { return folder.getChildFile (juce::String (".") + stem + AtomicFileWriter::temporarySuffix); };
    const auto leftover = [&] (const char* stem, juce::Time modified)
    {
        const auto file = part (stem);
        file.replaceWithText ("half an output");
        file.setLastModificationTime (modified);
        return file;
    };

    const auto dead = leftover ("dead-1", longAgo);
    const auto live = leftover ("live-2", longAgo);
    const auto fresh = leftover ("fresh-3", jobStart + juce::RelativeTime::seconds (1));
    // Old enough and not locked, so only its name can save it.
    const auto notOurs = folder.getChildFile ("notes-4.txt");
    notOurs.replaceWithText ("kept");
    notOurs.setLastModificationTime (longAgo);
    // The folder, the pipe and the link bear proper temporary names but are not regular files. The
    // name alone must not be enough to remove them.
    ASSERT_TRUE (part ("folder-5").createDirectory());
    ASSERT_EQ (::mkfifo (part ("pipe-6").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), part ("link-7").getFullPathName().toRawUTF8()), 0);

    // A writer still at work holds its file's lock, as a kill would not.
    const auto liveFd = ::open (live.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    ASSERT_GE (liveFd, 0);
    // A flock lock belongs to the open file description, so this lock also conflicts with one
    // tried through another open in the same process. That is why no second process is needed to
    // play the writer.
    ASSERT_EQ (::flock (liveFd, LOCK_EX), 0);

    // The result counts the removed files: dead-1 alone, since live-2 is locked and fresh-3 is too
    // new.
    EXPECT_EQ (AtomicFileWriter::removeLeftovers (folder, jobStart), 1);
    EXPECT_FALSE (dead.exists());
    EXPECT_TRUE (live.existsAsFile()) << "its writer runs";
    EXPECT_TRUE (fresh.existsAsFile()) << "made since the job began: perhaps not locked yet";
    EXPECT_EQ (notOurs.loadFileAsString(), "kept");
    EXPECT_TRUE (part ("folder-5").isDirectory());
    EXPECT_TRUE (part ("link-7").isSymbolicLink());
    EXPECT_EQ (outside.loadFileAsString(), "not ours");

    ::close (liveFd);
    // Closing the only descriptor has released the lock. The same call with the same start time
    // now takes live-2, so the lock was all that had kept it.
    EXPECT_EQ (AtomicFileWriter::removeLeftovers (folder, jobStart), 1) << "its writer gone, the file is a leftover";
    EXPECT_FALSE (live.exists());

    // Nothing is looked for through a link in the folder's place.
    const auto linked = tmp.dir.getChildFile ("Linked");
    ASSERT_EQ (::symlink (folder.getFullPathName().toRawUTF8(), linked.getFullPathName().toRawUTF8()), 0);
    // This file would be removed if the real folder were given, so the 0 below comes from the link
    // and not from a lack of leftovers.
    leftover ("dead-8", longAgo);
    EXPECT_EQ (AtomicFileWriter::removeLeftovers (linked, jobStart), 0);
    EXPECT_TRUE (part ("dead-8").existsAsFile());
}

TEST (AtomicFileWriter, AWriteInProgressIsNotTakenForALeftover)
{
    ScopedTempDirectory tmp;
    const auto target = tmp.dir.getChildFile ("big.png");
    std::vector<char> data (2 * AtomicFileWriter::pieceSize + 1, 'x');

    // A clean-up that trusts the lock alone (every file older than its start) runs while the
    // temporary file is half written.
    int removed = -1;
    juce::StringArray during;
    const auto result = AtomicFileWriter::write (target, data.data(), data.size(), [&]
    {
        if (removed < 0)
        {
            during = namesIn (tmp.dir);
            // A start time one hour ahead makes the half-written file count as old, which leaves
            // the writer's lock as its only protection.
            removed = AtomicFileWriter::removeLeftovers (tmp.dir, juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));
        }
        return false;
    });

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    // One name only: the temporary file is there and the target is not yet, since it must not
    // appear before the data is complete.
    ASSERT_EQ (during.size(), 1);
    EXPECT_TRUE (AtomicFileWriter::isTemporaryName (during[0])) << during[0];
    EXPECT_EQ (removed, 0);
    EXPECT_EQ (target.getSize(), (juce::int64) data.size());
    EXPECT_EQ (namesIn (tmp.dir), juce::StringArray { "big.png" });
}
