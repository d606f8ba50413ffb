#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "widgets/EmbeddedFontLookAndFeel.h"

#include <cstdlib>
#include <string>

namespace
{
// Settings and Formats.xml are looked for in the user's folders, so a tester's own would
// change results: every run gets a home of its own, which its child processes inherit.
std::string makeOwnHome()
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string folder = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/pixolune-test-home-XXXXXX";

    if (::mkdtemp (folder.data()) == nullptr)
        return {};

    ::setenv ("HOME", folder.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (folder + "/.config").c_str(), 1);
    return folder;
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const auto home = makeOwnHome();

    // The framework treats the process as a stand-alone application once a factory exists
    // (it is never called here); only then does it make X11 thread-safe and survive X errors,
    // as the real program does.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    juce::ScopedJuceInitialiser_GUI juceInit;

    // As in the program, every font gets an embedded face, so no result depends on the fonts
    // of the machine.
    EmbeddedFontLookAndFeel lookAndFeel;
    EmbeddedFontLookAndFeel::makeDefault (&lookAndFeel);
    const auto result = RUN_ALL_TESTS();
    EmbeddedFontLookAndFeel::makeDefault (nullptr);

    if (! home.empty())
        juce::File (home).deleteRecursively();

    return result;
}
