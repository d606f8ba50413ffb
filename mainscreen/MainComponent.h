#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "resize/ImgProcessorThread.h"

/** The content of the main window: the 1024 x 640 screen and, in time, its controller. */
class MainComponent final : public juce::Component
{
public:
    using ImgProcessorThread = ::ImgProcessorThread;

    static constexpr int screenWidth  = 1024;
    static constexpr int screenHeight = 640;

    MainComponent();
    ~MainComponent() override;

    /** The product name of the built UI description, or empty while there is none. */
    juce::String getProductName() const;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
