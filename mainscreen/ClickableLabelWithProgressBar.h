#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A label with a progress bar behind its text. Worker threads hand it a value and a text
    through setProgress; it shows them at its next asynchronous refresh on the message thread. */
class ClickableLabelWithProgressBar final : public juce::Label,
                                            public juce::ChangeBroadcaster,
                                            private juce::ChangeListener
{
public:
    ClickableLabelWithProgressBar (const juce::String& labelName, const juce::String& labelText);
    ~ClickableLabelWithProgressBar() override;

    /** Callable from any thread. The value is clamped to 0 ... 1 (anything that is not a
        number counts as 0); an empty text keeps the text handed over before. */
    void setProgress (double value, const juce::String& text);

    double getProgress() const;
    juce::String getPendingText() const;

    /** Called on a release that ends an undragged press. */
    std::function<void (const juce::MouseEvent&)> onMouseClick;

    /** The bar's filled width for a label of the given width. */
    static int getFillWidth (int labelWidth, double progress) noexcept;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    juce::CriticalSection handOverLock;
    double progress = 0.0;
    juce::String pendingText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickableLabelWithProgressBar)
};
