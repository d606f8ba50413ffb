#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "mainscreen/SquareButton.h"

#include <memory>

/** A short message that stays out of the way ("ALREADY LISTED"): a strip with a title, a few
    lines and a close button, which closes itself after a while. It never takes the keyboard
    focus, and a click on it anywhere but on its close button falls through to what is under
    it, so nothing the user does meanwhile is lost. A new notice replaces the one shown. */
class NoticeStrip final : public juce::Component,
                          private juce::Timer
{
public:
    NoticeStrip();
    ~NoticeStrip() override;

    /** Shows a notice at the top of the area, as wide as it; its height follows the text. */
    void show (const juce::String& title, const juce::String& message, juce::Rectangle<int> area);

    void dismiss();

    const juce::String& getTitle() const noexcept    { return title; }
    const juce::String& getMessage() const noexcept  { return message; }
    SquareButton& getCloseButton() noexcept          { return *closeButton; }

    /** The share of its time the notice has left, 1 when shown, 0 when it closes. */
    float getTimeLeft() const noexcept;

    /** How long a notice stays: longer for more words, so each can be read. */
    static int lifetimeFor (const juce::String& message) noexcept;

    /** The strip's height for a message at a width: the title row and the wrapped text. */
    static int heightFor (const juce::String& message, int width);

    /** Fixes the countdown's tick, which otherwise follows lifetimeFor; a test makes it short. */
    void setTickInterval (int milliseconds) noexcept   { fixedTickMs = juce::jmax (1, milliseconds); }

    static constexpr int tickCount = 100;
    static constexpr int maxHeight = 150;
    static constexpr juce::uint32 backgroundArgb = 0xFF263238;
    static constexpr juce::uint32 titleArgb = 0xFFFFFFFF;
    static constexpr juce::uint32 textArgb = 0xFFE8E8E8;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;

    std::unique_ptr<SquareButton> closeButton;
    juce::String title;
    juce::String message;
    int ticksLeft = 0;
    int fixedTickMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoticeStrip)
};
