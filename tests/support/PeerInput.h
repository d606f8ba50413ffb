#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A click as the window system delivers it, through the top-level component's peer: a
    modal component anywhere blocks it as it would a person's, which calling a component's
    own mouse handlers would not show. The point is in the top-level component's coordinates. */
inline void clickThroughPeer (juce::Component& top, juce::Point<int> point)
{
    auto* peer = top.getPeer();

    if (peer == nullptr)
        return;

    auto time = juce::Time::currentTimeMillis();
    const auto send = [&] (bool down)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, point.toFloat(),
                                down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, time += 50);
    };

    // The pointer itself goes there too: buttons ask the system where it is when released.
    juce::Desktop::setMousePosition (top.localPointToGlobal (point));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    send (false);
    send (true);
    send (false);
}

/** A key as the window system delivers it: to the focused component, then up its parents. */
inline void pressThroughPeer (juce::Component& top, const juce::KeyPress& key)
{
    if (auto* peer = top.getPeer())
        peer->handleKeyPress (key);
}
