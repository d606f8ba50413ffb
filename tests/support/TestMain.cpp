#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "widgets/EmbeddedFontLookAndFeel.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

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
    return result;
}
