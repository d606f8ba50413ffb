#pragma once

#include "app/WineRepaintPump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "widgets/EmbeddedFontLookAndFeel.h"

class MainComponent;

/** The application object: owns the one main window for the life of the message loop. */
class CustomDownloaderApplication final : public juce::JUCEApplication
{
public:
    CustomDownloaderApplication() = default;
    ~CustomDownloaderApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void memoryWarningReceived() override;
    bool backButtonPressed() override;

    /** Fixed-size top-level window holding one MainComponent; closing it quits. */
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& initialTitle);
        ~MainWindow() override;

        void closeButtonPressed() override;

        /** Keys that reach the window while nothing inside it has the keyboard go to the screen. */
        bool keyPressed (const juce::KeyPress& key) override;

        MainComponent* getMainComponent() const noexcept { return mainComponent.get(); }

    private:
        /** Sizes the window to lie whole in the main display's work area, given its frame, and centres it there. */
        void fitToDisplay (juce::BorderSize<int> frame);

        // Also handed to the framework as owned content; deleted by us first so the
        // framework's destructor never sees a half-destroyed controller.
        std::unique_ptr<MainComponent> mainComponent;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    // Declared first so that it outlives the window; it is the default only while the window lives.
    EmbeddedFontLookAndFeel lookAndFeel;
    std::unique_ptr<WineRepaintPump> repaintPump;
    std::unique_ptr<MainWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomDownloaderApplication)
};
