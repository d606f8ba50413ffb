#pragma once

#include "resample/CanvasFit.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** How small a picture may be decoded and still give every format of a job all the detail
    it can show: a reader that can shrink while decoding (JPEG's DCT scaling) stops there,
    and the resampler takes it from that size as from the full one. */
class DecodeScale final
{
public:
    DecodeScale() = delete;

    /** A format's canvas and how the picture is placed on it. */
    struct Target
    {
        int width = 0;
        int height = 0;
        CanvasFit fit = CanvasFit::contain;
    };

    /** The target of anything with a canvas and a fit, such as an output format. */
    template <typename Format>
    static Target targetOf (const Format& format) noexcept   { return { format.width, format.height, format.fit }; }

    /** The size the picture (width x height) is scaled to for the target: fitted inside for
        contain, covering the canvas for cover, each axis on its own for exact. Never more than
        the picture itself, since enlarging needs no more than every pixel. */
    static juce::Point<int> neededSize (int width, int height, const Target& target) noexcept;

    /** The smallest numerator n of n/8 (1 to 8) at which a picture of width x height, scaled
        with its sides rounded up as libjpeg rounds them, is at least the needed size of every
        target. 8 when there are no targets or the picture has no area. */
    static int jpegEighths (int width, int height, const std::vector<Target>& targets) noexcept;

    /** Whether the target needs at most 1 / reduction of a width x height picture on each axis,
        so that a copy reduced by averaging blocks of reduction x reduction pixels still gives it
        all the detail it can show. */
    static bool reducedServes (int width, int height, int reduction, const Target& target) noexcept;

    /** How many times reduced the copy a format reads is: the most reduced of the picture's
        copies (2 or 4; `largestCopy` is the most reduced one there is) that serves the target,
        else 1 (the picture itself). */
    static int reductionFor (int width, int height, int largestCopy, const Target& target) noexcept
    {
        for (auto reduction = largestCopy; reduction >= 2; reduction /= 2)
            if (reducedServes (width, height, reduction, target))
                return reduction;

        return 1;
    }

    /** Whether reducedServes any of the targets. */
    static bool reducedServesAny (int width, int height, int reduction, const std::vector<Target>& targets) noexcept;

    /** The targets for a picture stored turned by a quarter (EXIF orientations 5 to 8): each
        canvas with its axes swapped, so the need is reckoned on the stored axes. */
    static std::vector<Target> transposed (std::vector<Target> targets);
};
