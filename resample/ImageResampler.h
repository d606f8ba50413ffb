#pragma once

#include "resample/CanvasFit.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** Scales a picture onto a canvas with a proper low-pass filter, so large reductions of
    photos do not alias the way a 2 x 2 bilinear read does. */
class ImageResampler final
{
public:
    ImageResampler() = delete;

    /** An RGB image of exactly width x height: the source fitted inside it with its aspect
        kept and centred (the placement of juce::RectanglePlacement::centred, fractional edges
        antialiased), black elsewhere. Transparent source areas come out black; a single-channel
        source counts as grey. A null image when the size has no area, an all-black canvas
        when the source is not valid; a null image too when shouldStop says so part-way. */
    static juce::Image fitCentredOnBlack (const juce::Image& source, int width, int height,
                                          const std::function<bool()>& shouldStop = {});

    /** An image of exactly width x height with the source placed the given way: contain as
        above; cover scales it to fill the canvas, aspect kept, and crops the overflow evenly
        from both sides; exact stretches each axis to the canvas. Where the picture is not
        opaque (bars, clear source pixels, antialiased edges) an opaque background shows
        through, on an RGB image; a transparent background gives a premultiplied ARGB image in
        which the picture keeps its own alpha and the rest is clear. Null results as above;
        std::bad_alloc when there is no memory for the canvas or the filter's rows. */
    static juce::Image fit (const juce::Image& source, int width, int height, CanvasFit mode,
                            juce::Colour background, const std::function<bool()>& shouldStop = {});

    /** The filter's weights for the last fits are kept, for any thread, since a batch's photos
        often share a size and each format fits them alike. Lets a test start without them. */
    static void forgetKeptWeights();

    /** The picture at half its size on each axis, every pixel the average of a 2 x 2 block (a
        last odd row or column averages what it has), in the picture's own pixel format. Formats
        that need no more than half of a picture share it instead of each reducing the whole
        picture again. A null image when shouldStop says so part-way; std::bad_alloc as fit(). */
    static juce::Image halve (const juce::Image& source, const std::function<bool()>& shouldStop = {});

    /** fit() for a picture of fullWidth x fullHeight, read from its copy reduced `reduction`
        times on each axis (2: halve() of the picture; 4: halve() of that): placed exactly where
        the full picture would be, its pixels taken as blocks of the full one. */
    static juce::Image fitFromReduced (const juce::Image& reduced, int reduction, int fullWidth, int fullHeight,
                                       int width, int height, CanvasFit mode, juce::Colour background,
                                       const std::function<bool()>& shouldStop = {});

    /** Where fit() puts a picture of fullWidth x fullHeight, read from a copy reduced
        `reduction` times (1, 2 or 4, as fitFromReduced), on a width x height canvas: the pixels it
        touches, edges included, and a key of everything its pixels depend on except where
        it sits. Fits of one picture with the same key draw the same pixels there, so one can
        be moved onto the other's canvas with reframe() instead of being filtered again. An
        empty key when the picture covers no pixel. */
    struct Layout
    {
        juce::Rectangle<int> picture;
        juce::String key;
    };

    static Layout layoutOf (int fullWidth, int fullHeight, int reduction, int width, int height,
                            CanvasFit mode, juce::Colour background);

    /** A width x height canvas of the background with the picture area of another canvas drawn
        with the same key copied to `to`. std::bad_alloc as fit(). */
    static juce::Image reframe (const juce::Image& canvas, juce::Rectangle<int> picture, int width, int height,
                                juce::Point<int> to, juce::Colour background);

    /** The copies of one picture that formats needing no more than a half or a quarter of it
        read instead of the picture itself; null where no format of the job needs one. */
    struct ReducedCopies
    {
        juce::Image half, quarter;

        /** The most reduced copy there is: 4, 2, or 1 when there is none. */
        int largestReduction() const noexcept { return quarter.isValid() ? 4 : (half.isValid() ? 2 : 1); }
        const juce::Image& reducedBy (int reduction) const noexcept { return reduction == 4 ? quarter : half; }
    };

private:
    static juce::Image fitReduced (const juce::Image& source, int fullWidth, int fullHeight, int reduction, int width,
                                   int height, CanvasFit mode, juce::Colour background,
                                   const std::function<bool()>& shouldStop);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageResampler)
};
