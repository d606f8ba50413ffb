#pragma once

#include <juce_graphics/juce_graphics.h>

/** The program's embedded files, found by file name ("help.htm" -> resource "help_htm"). */
namespace EmbeddedResources
{
/** Dots become underscores and hyphens vanish: "arrow-left.png" -> "arrowleft_png". */
juce::String toResourceName (const juce::String& fileName);

/** The bytes of the resource named by a file name, with their count; null and 0 when absent. */
const char* find (const juce::String& fileName, int& size);

/** The resource's text up to its first zero byte, one byte per character; empty when absent. */
juce::String loadText (const juce::String& fileName);

/** The resource decoded as an image through the shared image cache; null when absent. */
juce::Image loadImage (const juce::String& fileName);
} // namespace EmbeddedResources
