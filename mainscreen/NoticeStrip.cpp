/*
 * Shows a short titled message over the screen, with a shrinking bar for the time it has left, and
 * hides it again by itself. Showing a message sizes the strip to its wrapped text, refills a tick
 * counter and starts a timer whose interval depends on the message length. Ticks drain the
 * counter, which also sets the bar's width; the close button and the last tick end in the same
 * dismissal. Measuring and painting share one text area and font, so they must change together.
 */
#include "mainscreen/NoticeStrip.h"

#include <cmath>

namespace
{
constexpr int padding = 8;
constexpr int titleHeight = 20;
constexpr int closeSize = 22;
constexpr float titleFontHeight = 15.0f;
constexpr float textFontHeight = 14.0f;

juce::Rectangle<int> textArea (juce::Rectangle<int> bounds)
{
    return bounds.reduced (padding).withTrimmedTop (titleHeight + 2).withTrimmedBottom (3);
}
} // namespace

NoticeStrip::NoticeStrip()
    : closeButton (std::make_unique<SquareButton> (juce::String (juce::CharPointer_UTF8 ("\xc3\x97"))))
{
    // Only the close button takes clicks; the strip itself lets them through to the screen.
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (false);

    closeButton->setWantsKeyboardFocus (false);
    closeButton->setMouseClickGrabsKeyboardFocus (false);
    closeButton->setTooltip ("Close this notice");
    closeButton->onMouseClick = [this] (const juce::MouseEvent&) { dismiss(); };
    addAndMakeVisible (*closeButton);

    setVisible (false);
}

NoticeStrip::~NoticeStrip()
{
    stopTimer();
}

int NoticeStrip::lifetimeFor (const juce::String& message) noexcept
{
    // 50 ms a character on top of 3 s: 100 characters give 8000 ms. The lower limit holds up to 72
    // characters, the upper from 240.
    return juce::jlimit (6600, 15000, 3000 + 50 * message.length());
}

int NoticeStrip::heightFor (const juce::String& text, int width)
{
    juce::GlyphArrangement glyphs;
    const auto area = textArea ({ 0, 0, width, 1000 });
    // The y passed is the first line's baseline, hence one font height below the area's top.
    glyphs.addJustifiedText (juce::Font (textFontHeight), text, (float) area.getX(), (float) area.getY() + textFontHeight,
                             (float) area.getWidth(), juce::Justification::left, 0.0f);

    const auto textBottom = text.isEmpty() ? (float) area.getY() : glyphs.getBoundingBox (0, -1, true).getBottom();
    // Adds back the 8 + 3 pixels textArea takes off the bottom. Empty text ends at y = 30, which
    // asks for 41.
    return juce::jlimit (titleHeight + 2 * padding, maxHeight, (int) std::ceil (textBottom) + padding + 3);
}

void NoticeStrip::show (const juce::String& newTitle, const juce::String& newMessage, juce::Rectangle<int> area)
{
    title = newTitle;
    message = newMessage;

    setTitle (title);
    setDescription (message);
    // Only the position and width of the given area count; its height is replaced.
    setBounds (area.withHeight (heightFor (message, area.getWidth())));

    ticksLeft = tickCount;
    // A positive fixedTickMs overrides the interval for each tick, not the whole lifetime.
    // Starting again while a notice is up restarts its time.
    startTimer (fixedTickMs > 0 ? fixedTickMs : lifetimeFor (message) / tickCount);

    setVisible (true);
    // False keeps the keyboard focus where it is.
    toFront (false);
    repaint();

    // Said to a screen reader too, which never sees the strip take the focus.
    juce::AccessibilityHandler::postAnnouncement (title + ": " + message, juce::AccessibilityHandler::AnnouncementPriority::medium);
}

void NoticeStrip::dismiss()
{
    stopTimer();
    ticksLeft = 0;
    setVisible (false);
}

float NoticeStrip::getTimeLeft() const noexcept
{
    // 1 just after show, 0 once dismissed.
    return (float) ticksLeft / (float) tickCount;
}

void NoticeStrip::timerCallback()
{
    // Read at leisure: the time runs only while the pointer is away.
    if (getScreenBounds().contains (juce::Desktop::getMousePosition()))
        return;

    if (--ticksLeft <= 0)
    {
        dismiss();
        return;
    }

    // Only the strip holding the bar changes between ticks.
    repaint (getLocalBounds().removeFromBottom (3));
}

void NoticeStrip::resized()
{
    closeButton->setBounds (getWidth() - padding - closeSize + 4, padding - 4, closeSize, closeSize);
}

void NoticeStrip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (juce::Colour (backgroundArgb));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colour (0xFF78909C));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);

    g.setColour (juce::Colour (titleArgb));
    g.setFont (juce::Font (titleFontHeight, juce::Font::bold));
    g.drawText (title, juce::Rectangle<int> (padding, padding - 2, getWidth() - 2 * padding - closeSize, titleHeight),
                juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (textArgb));
    g.setFont (juce::Font (textFontHeight));
    const auto area = textArea (getLocalBounds());
    // A text area 28 pixels high gives two lines; at least one is always asked for.
    const auto lines = juce::jmax (1, area.getHeight() / (int) textFontHeight);
    g.drawFittedText (message, area, juce::Justification::topLeft, lines, 1.0f);

    // The time left, as a bar along the bottom that shrinks to the left.
    g.setColour (juce::Colour (0xFF80CBC4));
    g.fillRect (2.0f, (float) getHeight() - 3.0f, ((float) getWidth() - 4.0f) * getTimeLeft(), 2.0f);
}
