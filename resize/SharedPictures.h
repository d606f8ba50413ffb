#pragma once

#include "resize/OutputFormat.h"

#include <juce_graphics/juce_graphics.h>

#include <map>

/** The pictures that several formats of a job draw from one decoded file (the same size of
    screen in another frame): the first format to ask makes it, the others take its canvas,
    which is let go once the last has taken it. It does no locking: its owner keeps it under
    the lock that a taker waits for the maker with. */
class SharedPictures final
{
public:
    enum class Role { alone, make, take };

    SharedPictures() = default;

    /** The pictures of a `width` x `height` decode whose reduced copies go down to
        `largestReduction`, as `formats` lay them out: those that more than one format draws. */
    SharedPictures (int width, int height, int largestReduction, const juce::Array<OutputFormat>& formats);

    /** What the format drawing the picture laid out as `key` does: alone when no other format
        draws it; make when it is the first to ask, and then calls share; take when another
        makes it: it waits until isShared and then calls take. */
    Role ask (const juce::String& key);

    bool isShared (const juce::String& key) const;

    /** The maker's canvas and where the picture is on it; false when it had none. */
    bool take (const juce::String& key, juce::Image& canvas, juce::Rectangle<int>& area);

    /** The maker hands over its canvas, a null one too when it has none. */
    void share (const juce::String& key, const juce::Image& canvas, juce::Rectangle<int> area);

    /** How many formats would take the picture laid out as `key` from its maker. */
    int getTakers (const juce::String& key) const;

private:
    struct Picture
    {
        int takers = 0;
        bool asked = false, done = false;
        juce::Image canvas;
        juce::Rectangle<int> area;
    };

    std::map<juce::String, Picture> pictures;

    JUCE_LEAK_DETECTOR (SharedPictures)
};
