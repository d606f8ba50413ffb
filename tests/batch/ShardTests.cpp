/*
 * Checks that many batch processes sharing one output folder together produce what a single
 * process does. One unsharded run writes the reference folder, then 48 shards are started side by
 * side on a fresh folder, three times over. filesUnder turns each result into a map from path to
 * bytes, so the comparison covers names, folders and contents. The shards must be waited for
 * before their folder is read, or the map could catch files still being written.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"

#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** Starts the real command with its output into `log`; the process id, or -1. */
pid_t startBatch (const juce::StringArray& args, const juce::File& log)
{
    std::vector<std::string> words { PIXOLUNE_BATCH_PATH };
    for (const auto& arg : args)
        words.push_back (arg.toStdString());

    // Pointers are taken once words is complete, because a push_back that moves the strings would
    // leave earlier ones dangling. argv borrows from words, which outlives the spawn.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    const auto logPath = log.getFullPathName().toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open: file actions run in the order added, so stderr joins the log and not
    // the old stdout.
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    pid_t pid = -1;
    const auto started = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    return started ? pid : -1;
}

// Collects one child and gives its exit code, or 128 plus the signal number if a signal ended it:
// SIGKILL, 9, gives 137. A wait interrupted by a signal is tried again; another error gives -1.
int waitFor (pid_t pid)
{
    int status = 0;
    while (::waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

/** Every folder and file under root, by its path relative to root, with a file's bytes. */
std::map<juce::String, std::string> filesUnder (const juce::File& root)
{
    std::map<juce::String, std::string> files;
    for (const auto& file : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
    {
        juce::MemoryBlock bytes;
        if (! file.isDirectory())
            file.loadFileAsData (bytes);
        // The marker text makes folders count in the comparison, and an empty file skips the copy
        // from a block that holds no data.
        files[file.getRelativePathFrom (root)] = file.isDirectory() ? std::string ("a folder")
                                                 : bytes.isEmpty()  ? std::string()
                                                                    : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    }
    return files;
}
} // namespace

TEST (Shards, FortyEightStartedAtOnceOnAnEmptyFolderWriteWhatOneRunWrites)
{
    ScopedTempDirectory tmp;

    // Names that clash across folders and between extensions, so that every shard must name
    // its files as one run does: the same name in six folders, pic0.png beside pic0.jpeg.
    juce::StringArray list;
    for (int folder = 0; folder < 6; ++folder)
    {
        const auto dir = tmp.dir.getChildFile ("in" + juce::String (folder));
        ASSERT_TRUE (dir.createDirectory().wasOk());

        for (int i = 0; i < 16; ++i)
        {
            // i from 0 to 11 gives pic0 to pic11, as .png for multiples of 3 and .jpg otherwise;
            // 12 to 15 come round to pic0 to pic3 as .jpeg.
            const auto name = "pic" + juce::String (i % 12) + (i >= 12 ? ".jpeg" : i % 3 == 0 ? ".png" : ".jpg");
            // Folder and index set both colour and size, so that a mix-up of names can show in the
            // bytes. The products peak at 200 and 225, within a uint8.
            const juce::Colour colour ((juce::uint8) (folder * 40), (juce::uint8) (i * 15), (juce::uint8) 128);
            list.add (writeImageFile (dir.getChildFile (name), solidImage (24 + i, 16 + folder, colour)).getFullPathName());
        }
    }

    const auto listFile = tmp.dir.getChildFile ("list.txt");
    ASSERT_TRUE (listFile.replaceWithText (list.joinIntoString ("\n") + "\n"));

    const auto formats = tmp.dir.getChildFile ("formats.xml");
    ASSERT_TRUE (formats.replaceWithText ("<FORMATS>"
                                          "<FORMAT Device=\"Instagram\" Width=\"40\" Height=\"40\"/>"
                                          "<FORMAT Device=\"Android Icon\" Width=\"24\" Height=\"24\" Type=\"png\"/>"
                                          "<FORMAT Device=\"Play Store\" Width=\"32\" Height=\"20\" Type=\"webp\"/>"
                                          "</FORMATS>"));

    const auto argsFor = [&] (const juce::File& out)
    {
        return juce::StringArray { "--formats-file", formats.getFullPathName(), "--threads", "1", "--out",
                                   out.getFullPathName(), "--files-from", listFile.getFullPathName() };
    };

    const auto one = tmp.dir.getChildFile ("one");
    ASSERT_EQ (waitFor (startBatch (argsFor (one), tmp.dir.getChildFile ("one.log"))), 0)
        << tmp.dir.getChildFile ("one.log").loadFileAsString();
    const auto expected = filesUnder (one);
    // Six folders of 16 make 96 pictures, so 288 outputs and the 3 format folders: 291 entries.
    ASSERT_EQ ((int) expected.size(), 3 + 3 * list.size());

    constexpr int shards = 48;

    // Each trial on a folder that does not exist yet, so that all of them make it and its
    // format folders at the same moment.
    for (int trial = 0; trial < 3; ++trial)
    {
        const auto out = tmp.dir.getChildFile ("shards" + juce::String (trial)).getChildFile ("out");
        std::vector<pid_t> pids;

        for (int k = 1; k <= shards; ++k)
        {
            auto args = argsFor (out);
            args.addArray ({ "--shard", juce::String (k) + "/" + juce::String (shards) });
            pids.push_back (startBatch (args, tmp.dir.getChildFile ("shard" + juce::String (trial) + "-" + juce::String (k) + ".log")));
        }

        for (int k = 1; k <= shards; ++k)
        {
            const auto log = tmp.dir.getChildFile ("shard" + juce::String (trial) + "-" + juce::String (k) + ".log");
            // waitpid takes -1 to mean any child, so a failed start must not reach it.
            ASSERT_GT (pids[(size_t) k - 1], 0);
            EXPECT_EQ (waitFor (pids[(size_t) k - 1]), 0) << "trial " << trial << ", shard " << k << ":\n" << log.loadFileAsString();
        }

        const auto written = filesUnder (out);
        // Catches extra files, which the loop over the expected names would pass over.
        EXPECT_EQ (written.size(), expected.size()) << "trial " << trial;

        for (const auto& [name, bytes] : expected)
        {
            const auto found = written.find (name);
            EXPECT_TRUE (found != written.end() && found->second == bytes) << "trial " << trial << ": " << name;
        }
    }
}
