/*
 * Clears a writer's output and tests the picture before encoding; the reason text doubles as the
 * verdict, so an empty one means accepted.
 */
#include "imageio/EncoderInput.h"

bool EncoderInput::accept (const juce::Image& image, int maxSide, const std::function<juce::String()>& tooLarge,
                           juce::MemoryBlock& out, juce::String* error)
{
    out.reset();
    juce::String reason;

    if (! image.isValid())
        reason = "no image to encode";
    else if (image.getWidth() > maxSide || image.getHeight() > maxSide)
        reason = tooLarge();

    if (error != nullptr)
        *error = reason;

    return reason.isEmpty();
}
