#include <gtest/gtest.h>

#include "core/NativePath.h"
#include "resize/JobPlan.h"
#include "resize/OutputFolders.h"
#include "resize/OutputPaths.h"
#include "tests/support/TestHelpers.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

TEST (Planning, ManyInputsOfOneNameTakeWorkInProportionToTheirNumber)
{
    // Twenty thousand main.jpg in as many folders: every later one is numbered, and no name
    // is tried again for each of them from " (2)" on.
    ScopedTempDirectory tmp;
    constexpr int count = 20000;
    PathList list;

    for (int i = 0; i < count; ++i)
    {
        const auto folder = tmp.dir.getFullPathName() + "/d" + juce::String (i);
        const auto file = folder + "/main.jpg";
        ASSERT_EQ (::mkdir (folder.toRawUTF8(), 0755), 0);
        const auto fd = ::open (file.toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE (fd, 0);
        ::close (fd);
        list.add (file);
    }

    // The same files again through other spellings are still taken once.
    list.add (tmp.dir.getFullPathName() + "/d7/../d7/main.jpg");
    list.add (tmp.dir.getFullPathName() + "//d9/main.jpg");

    JobPlan plan (list);
    juce::StringArray problems;
    plan.resolve (problems);
    const auto stems = plan.stemsFor ({ 0, plan.size() }, 4);

    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
    ASSERT_EQ (plan.size(), count);
    EXPECT_EQ (plan.getNumPathLooks(), count + 2);
    EXPECT_LE (plan.getNumNameProbes(), (juce::int64) count + 1);

    ASSERT_EQ (stems.size(), count);
    EXPECT_EQ (stems[0], "main");
    EXPECT_EQ (stems[1], "main (2)");
    EXPECT_EQ (stems[count - 1], "main (" + juce::String (count) + ")");

    // Output checks look once per output; an input's own path is found whatever its spelling.
    EXPECT_EQ (plan.inputAt (juce::File (tmp.dir.getFullPathName() + "/d5/../d5/main.jpg")), plan.pathOf (5));
    EXPECT_EQ (plan.inputAt (tmp.dir.getChildFile ("d5/other.jpg")), juce::String());
    EXPECT_EQ (plan.getNumOutputLooks(), 2);
}

TEST (Planning, NamesComeOutAsWhenEveryNumberWasTriedFromTwo)
{
    // Numbers a stem got before, numbered-looking names and letter case mixed: the names
    // are those of trying " (2)", " (3)"... in turn for every input.
    struct Case
    {
        juce::StringArray inputs;
        juce::StringArray expected;
    };

    const Case cases[] = {
        { { "/a/p.jpg", "/b/p (3).jpg", "/c/p.png", "/d/p.jpg", "/e/p.jpg" }, { "p", "p (3)", "p (2)", "p (4)", "p (5)" } },
        { { "/a/Main.jpg", "/b/main.jpg", "/c/MAIN.jpg", "/d/main.jpg", "/e/MAIN.png" }, { "Main", "main (2)", "MAIN (3)", "main (4)", "MAIN (5)" } },
        { { "/a/x (2).jpg", "/b/x.jpg", "/c/x.jpg", "/d/x (2).jpg", "/e/x.jpg" }, { "x (2)", "x", "x (3)", "x (2) (2)", "x (4)" } },
        { { "/a/.jpg", "/b/.png", "/c/", "/d/image.jpg" }, { ".jpg", ".png", "image", "image (2)" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (OutputPaths::outputStemsFor (c.inputs, 4), c.expected) << c.inputs.joinIntoString (" ");
}

TEST (Planning, FoldersMadeByManyAtTheSameMomentAreMadeForAll)
{
    // As shards started together do: each makes the output folder and the format folders.
    ScopedTempDirectory tmp;
    const auto root = tmp.dir.getChildFile ("out/deeper");
    constexpr int count = 48;

    for (int trial = 0; trial < 5; ++trial)
    {
        const auto here = root.getChildFile (juce::String (trial));
        std::atomic<int> waiting { count };
        std::atomic<int> failures { 0 };
        std::vector<std::thread> threads;

        for (int i = 0; i < count; ++i)
            threads.emplace_back ([&]
            {
                for (--waiting; waiting.load() > 0;)
                    std::this_thread::yield();

                if (NativePath::createFolders (here).failed())
                    ++failures;

                for (const auto* name : { "Instagram", "Android Icon", "Play Store" })
                    if (OutputFolders::make (here, name).failed())
                        ++failures;
            });

        for (auto& t : threads)
            t.join();

        EXPECT_EQ (failures.load(), 0) << "trial " << trial;
        EXPECT_TRUE (here.getChildFile ("Android Icon").isDirectory());
    }
}

TEST (Planning, AListGivesBackEveryPathAsItWasAdded)
{
    // Across the blocks it keeps its text in, one path longer than a block among them, and
    // names that are not UTF-8 or not text at all.
    juce::StringArray paths;
    for (int i = 0; i < 30000; ++i)
        paths.add ("/photos/" + juce::String::repeatedString ("x", i % 97) + "/IMG_" + juce::String (i) + ".jpg");
    paths.insert (12345, "/" + juce::String::repeatedString ("long/", 300000));
    paths.add (NativePath::fromBytes (std::string ("/odd/\xff\xfe name.jpg")));
    paths.add (juce::String (juce::CharPointer_UTF8 ("/\xc3\xa9t\xc3\xa9/caf\xc3\xa9.png")));

    const auto list = PathList::of (paths);
    ASSERT_EQ (list.size(), paths.size());

    for (int i = 0; i < paths.size(); ++i)
        ASSERT_EQ (list[i], paths[i]) << i;

    EXPECT_EQ (list.toStringArray(), paths);
    EXPECT_EQ (list[-1], juce::String());
    EXPECT_EQ (list[list.size()], juce::String());
}
