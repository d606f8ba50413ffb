/*
 * Makes keyboard focus go round: both directions ask JUCE's traverser first and, when it finds
 * nothing further, take the opposite end of the list for the same focus container.
 */
#include "widgets/CyclingFocusTraverser.h"

namespace
{
juce::Component* endOf (juce::KeyboardFocusTraverser& traverser, juce::Component* current, bool first)
{
    auto* container = current != nullptr ? current->findKeyboardFocusContainer() : nullptr;

    if (container == nullptr)
        return nullptr;

    const auto all = traverser.getAllComponents (container);

    // front and back are undefined on an empty vector. With a single entry both return it, so
    // focus stays there.
    if (all.empty())
        return nullptr;

    return first ? all.front() : all.back();
}
} // namespace

juce::Component* CyclingFocusTraverser::getNextComponent (juce::Component* current)
{
    if (auto* next = juce::KeyboardFocusTraverser::getNextComponent (current))
        return next;

    return endOf (*this, current, true);
}

juce::Component* CyclingFocusTraverser::getPreviousComponent (juce::Component* current)
{
    if (auto* previous = juce::KeyboardFocusTraverser::getPreviousComponent (current))
        return previous;

    return endOf (*this, current, false);
}
