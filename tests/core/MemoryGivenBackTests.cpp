#include <gtest/gtest.h>

#include "core/AllocatorTuning.h"
#include "mainscreen/MainComponent.h"
#include "tests/support/TestHelpers.h"
#include "uiframework/PluginUI.h"

#include <cstdlib>

#if JUCE_LINUX
 #include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define PIXOLUNE_OWN_ALLOCATOR 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define PIXOLUNE_OWN_ALLOCATOR 1
 #endif
#endif

namespace
{
/** The resident size of this process, from /proc; 0 where there is none. */
juce::int64 residentBytes()
{
#if JUCE_LINUX
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
    return fields.size() > 1 ? fields[1].getLargeIntValue() * (juce::int64) sysconf (_SC_PAGESIZE) : 0;
#else
    return 0;
#endif
}

constexpr juce::int64 megabyte = 1 << 20;
} // namespace

TEST (MemoryGivenBack, TheWindowReturnsToItsSizeAfterAJobThatEndsOrIsStopped)
{
#if ! defined(__GLIBC__)
    GTEST_SKIP() << "the heap is tuned and trimmed where the C library is glibc";
#elif defined(PIXOLUNE_OWN_ALLOCATOR)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory in quarantine";
#else
    if (residentBytes() == 0)
        GTEST_SKIP() << "no /proc/self/statm";

    // In a process of its own, tuned before any worker thread ran, as the program is: glibc
    // never trims the top of a thread's own arena, and earlier tests' threads leave some.
    if (std::getenv ("PIXOLUNE_MEMORY_TEST_ALONE") == nullptr)
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { "env", "PIXOLUNE_MEMORY_TEST_ALONE=1", self,
                                                      "--gtest_filter=MemoryGivenBack.TheWindowReturnsToItsSizeAfterAJobThatEndsOrIsStopped" }));
        const auto output = child.readAllProcessOutput();
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
        return;
    }

    ScopedTempHome home;
    ScopedTempWorkingDirectory cwd;
    home.dir.getChildFile ("Desktop").createDirectory();
    cwd.dir.getChildFile ("Formats.xml")
        .replaceWithText ("<FORMATS><FORMAT Device=\"Screen\" Width=\"3840\" Height=\"2160\"/>"
                          "<FORMAT Device=\"Phone\" Width=\"1080\" Height=\"1920\" Fit=\"cover\"/>"
                          "<FORMAT Device=\"Square\" Width=\"1080\" Height=\"1080\"/>"
                          "<FORMAT Device=\"Small\" Width=\"640\" Height=\"480\"/></FORMATS>");

    // Twenty 4000 x 3000 photos: one picture, written under twenty names.
    juce::Array<juce::File> photos;
    {
        juce::Image picture (juce::Image::RGB, 4000, 3000, false, juce::SoftwareImageType());
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::navy, 4000, 3000, false));
        g.fillAll();
        juce::MemoryOutputStream jpeg;
        juce::JPEGImageFormat().writeImageToStream (picture, jpeg);
        const auto folder = home.dir.getChildFile ("in");
        folder.createDirectory();

        for (int i = 0; i < 20; ++i)
        {
            photos.add (folder.getChildFile ("photo" + juce::String (i) + ".jpg"));
            photos.getLast().replaceWithData (jpeg.getData(), jpeg.getDataSize());
        }
    }

    // As the program starts; the fixture's own memory came from the system and went back to it.
    AllocatorTuning::forLargeImages();

    auto main = std::make_unique<MainComponent>();
    // Off the desktop: it would take the focus from tests running beside it on the same display.
    runMessageLoop (50);
    main->addFiles (photos);

    for (int n = 1; n <= 4; ++n)
        dynamic_cast<juce::Button*> (main->getUIContainer()->findComponent ("toggle_Format_" + juce::String (n)))->triggerClick();

    runMessageLoop (50);

    for (const auto stop : { false, true })
    {
        SCOPED_TRACE (stop ? "stopped" : "ended");

        for (const auto* name : { "Screen", "Phone", "Square", "Small" })
            main->getOutputFolder().getChildFile (name).deleteRecursively();

        const auto before = residentBytes();
        auto peak = before;

        main->handleWidgetEvent ("btn_Start");
        const auto outputs = main->getOutputFolder().getChildFile ("Small");
        bool stopSent = false;

        const auto ended = runMessageLoopUntil ([&]
        {
            peak = juce::jmax (peak, residentBytes());

            if (stop && ! stopSent && outputs.getNumberOfChildFiles (juce::File::findFiles) >= 3 && main->isJobRunning())
            {
                main->abortJob();
                stopSent = true;
            }

            auto& dialog = *main->getDialog();
            return dialog.isVisible() && (dialog.getTitle() == "SUCCESS" || dialog.getTitle() == "STOPPED");
        }, 120000, 10);

        ASSERT_TRUE (ended);
        EXPECT_EQ (main->getDialog()->getTitle(), stop ? "STOPPED" : "SUCCESS");

        // What the window shows once the job is over, measured as it shows it.
        const auto after = residentBytes();
        EXPECT_GT (peak, before + 200 * megabyte) << "a job this size shows the difference";
        EXPECT_LE (after, before + 50 * megabyte) << "before " << before / megabyte << " MB, peak " << peak / megabyte
                                                  << " MB, after " << after / megabyte << " MB";

        main->getDialog()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey), nullptr);
        runMessageLoop (20);
    }
#endif
}
