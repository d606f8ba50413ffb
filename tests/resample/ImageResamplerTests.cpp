#include <gtest/gtest.h>

#include "imageio/DecodeScale.h"
#include "resample/ImageResampler.h"
#include "tests/support/TestHelpers.h"

#include <cmath>

namespace
{
/** What the resize worker drew before: the framework's own placement and 2 x 2 bilinear read. */
juce::Image drawnByGraphics (const juce::Image& source, int width, int height)
{
    juce::Image canvas (juce::Image::RGB, width, height, true);
    juce::Graphics g (canvas);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (source, juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height),
                 juce::RectanglePlacement::centred);
    return canvas;
}

bool isPureBlack (juce::Colour c)
{
    return c.getRed() == 0 && c.getGreen() == 0 && c.getBlue() == 0;
}

/** Pure black columns at the left and right of row y, rows at the top and bottom of column x. */
struct Bars
{
    int left, right, top, bottom;

    bool operator== (const Bars& o) const
    {
        return left == o.left && right == o.right && top == o.top && bottom == o.bottom;
    }
};

std::ostream& operator<< (std::ostream& os, const Bars& b)
{
    return os << "left " << b.left << " right " << b.right << " top " << b.top << " bottom " << b.bottom;
}

Bars barsOf (const juce::Image& image, int x, int y)
{
    Bars b { 0, 0, 0, 0 };
    const auto w = image.getWidth(), h = image.getHeight();

    while (b.left < w && isPureBlack (image.getPixelAt (b.left, y)))        ++b.left;
    while (b.right < w && isPureBlack (image.getPixelAt (w - 1 - b.right, y))) ++b.right;
    while (b.top < h && isPureBlack (image.getPixelAt (x, b.top)))          ++b.top;
    while (b.bottom < h && isPureBlack (image.getPixelAt (x, h - 1 - b.bottom))) ++b.bottom;

    return b;
}

int maxChannelDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = juce::jmax (worst, std::abs (p.getRed() - q.getRed()),
                                std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()));
        }

    return worst;
}

/** Standard deviation of the grey level over the pixels the predicate picks. */
template <typename Pick>
double greyDeviation (const juce::Image& image, Pick pick)
{
    double sum = 0.0, sumSquares = 0.0;
    int n = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (pick (x, y))
            {
                const auto v = (double) image.getPixelAt (x, y).getGreen();
                sum += v;
                sumSquares += v * v;
                ++n;
            }

    const auto mean = sum / n;
    return std::sqrt (juce::jmax (0.0, sumSquares / n - mean * mean));
}
} // namespace

TEST (ImageResampler, KeepsThePlacementOfDrawImage)
{
    struct Case
    {
        int srcW, srcH, dstW, dstH;
        Bars expected;    // -1 where only the comparison with drawImage counts
    };

    const Case cases[] = {
        { 4000, 3000, 1024, 1024, { 0, 0, 128, 128 } },      // reduced, bars above and below
        { 100, 100, 1920, 1080, { 420, 420, 0, 0 } },        // enlarged, bars left and right
        { 300, 100, 300, 100, { 0, 0, 0, 0 } },              // own size
        { 1000, 333, 500, 500, { -1, -1, -1, -1 } },         // fractional top and bottom edges
        { 333, 1000, 640, 480, { -1, -1, -1, -1 } },         // fractional left and right edges
        { 7, 3, 100, 100, { -1, -1, -1, -1 } },              // enlarged, fractional
        { 3, 7, 50, 41, { -1, -1, -1, -1 } },
        { 5120, 2880, 1080, 1080, { -1, -1, -1, -1 } },      // reduced through averaged blocks
        { 1, 1, 64, 48, { 8, 8, 0, 0 } },
        { 2000, 3, 100, 100, { -1, -1, -1, -1 } },           // under a pixel tall
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.srcW) + "x" + juce::String (c.srcH) + " -> "
                      + juce::String (c.dstW) + "x" + juce::String (c.dstH));

        const auto source = solidImage (c.srcW, c.srcH, juce::Colours::white);
        const auto ours = ImageResampler::fitCentredOnBlack (source, c.dstW, c.dstH);
        const auto theirs = drawnByGraphics (source, c.dstW, c.dstH);

        ASSERT_EQ (ours.getFormat(), juce::Image::RGB);
        ASSERT_EQ (ours.getBounds(), juce::Rectangle<int> (c.dstW, c.dstH));

        const auto ourBars = barsOf (ours, c.dstW / 2, c.dstH / 2);
        EXPECT_EQ (ourBars, barsOf (theirs, c.dstW / 2, c.dstH / 2));

        if (c.expected.left >= 0)
        {
            EXPECT_EQ (ourBars, c.expected);
        }

        // Interior white, partly covered edge pixels as dark as the antialiased edge.
        EXPECT_LE (maxChannelDifference (ours, theirs), 3);

    }
}

TEST (ImageResampler, FlatColourStaysThatColour)
{
    struct Case
    {
        int srcW, srcH, dstW, dstH;
        juce::Image::PixelFormat format;
        juce::Colour colour, expected;
    };

    const Case cases[] = {
        { 640, 480, 1920, 1440, juce::Image::RGB, juce::Colour (0xff3080c0), juce::Colour (0xff3080c0) },
        { 1001, 777, 100, 100, juce::Image::RGB, juce::Colour (0xffc04010), juce::Colour (0xffc04010) },      // ragged blocks
        { 5123, 2881, 1080, 1080, juce::Image::ARGB, juce::Colour (0xff20e0a0), juce::Colour (0xff20e0a0) },
        { 301, 299, 97, 97, juce::Image::ARGB, juce::Colour (0x80ffffff), juce::Colour (0xff808080) },       // half transparent
        { 77, 55, 300, 200, juce::Image::SingleChannel, juce::Colour (0xc8ffffff), juce::Colour (0xffc8c8c8) }, // grey
        { 1000, 801, 100, 100, juce::Image::SingleChannel, juce::Colour (0x64ffffff), juce::Colour (0xff646464) }, // grey, blocks
        { 1, 1, 30, 20, juce::Image::RGB, juce::Colour (0xff102030), juce::Colour (0xff102030) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.srcW) + "x" + juce::String (c.srcH) + " -> "
                      + juce::String (c.dstW) + "x" + juce::String (c.dstH) + " format " + juce::String ((int) c.format));

        const auto out = ImageResampler::fitCentredOnBlack (solidImage (c.srcW, c.srcH, c.colour, c.format), c.dstW, c.dstH);
        const auto reference = drawnByGraphics (solidImage (c.srcW, c.srcH, juce::Colours::white), c.dstW, c.dstH);

        int worst = 0;

        // Every pixel the picture covers completely, edges included.
        for (int y = 0; y < c.dstH; ++y)
            for (int x = 0; x < c.dstW; ++x)
                if (reference.getPixelAt (x, y) == juce::Colours::white)
                {
                    const auto p = out.getPixelAt (x, y);
                    worst = juce::jmax (worst, std::abs (p.getRed() - c.expected.getRed()),
                                        std::abs (p.getGreen() - c.expected.getGreen()),
                                        std::abs (p.getBlue() - c.expected.getBlue()));
                }

        EXPECT_LE (worst, 1);

    }
}

TEST (ImageResampler, ReducingFineDetailAliasesFarLessThanDrawImage)
{
    // A zone plate: rings whose frequency rises with the radius to the Nyquist limit at the
    // rim. Reduced 5 x, everything beyond 0.35 of the radius is finer than the output can
    // show and should fade to an even grey instead of folding into coarse false rings.
    constexpr int size = 600, factor = 5;
    constexpr double radius = size / 2.0;

    juce::Image zonePlate (juce::Image::RGB, size, size, false);

    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const auto dx = x + 0.5 - radius, dy = y + 0.5 - radius;
            const auto phase = juce::MathConstants<double>::pi / (2.0 * radius) * (dx * dx + dy * dy);
            zonePlate.setPixelAt (x, y, juce::Colour::greyLevel ((float) (0.5 + 0.5 * std::cos (phase))));
        }

    // One-pixel stripes, the finest detail there is.
    juce::Image stripes (juce::Image::RGB, size, size, false);

    for (int x = 0; x < size; ++x)
        stripes.clear ({ x, 0, 1, size }, x % 2 == 0 ? juce::Colours::black : juce::Colours::white);

    const auto out = size / factor;
    const auto inFineRing = [=] (int x, int y)
    {
        const auto r = std::hypot ((x + 0.5) * factor - radius, (y + 0.5) * factor - radius);
        return r > 0.35 * radius && r < 0.95 * radius;
    };
    const auto everywhere = [] (int, int) { return true; };

    const auto oursZone = ImageResampler::fitCentredOnBlack (zonePlate, out, out);
    const auto theirsZone = drawnByGraphics (zonePlate, out, out);
    const auto oursStripes = ImageResampler::fitCentredOnBlack (stripes, out, out);
    const auto theirsStripes = drawnByGraphics (stripes, out, out);

    saveArtefact (oursZone, "resampler_zoneplate_ours.png");
    saveArtefact (theirsZone, "resampler_zoneplate_drawimage.png");

    const auto ourZoneDeviation = greyDeviation (oursZone, inFineRing);
    const auto theirZoneDeviation = greyDeviation (theirsZone, inFineRing);
    const auto ourStripeDeviation = greyDeviation (oursStripes, everywhere);
    const auto theirStripeDeviation = greyDeviation (theirsStripes, everywhere);


    EXPECT_LT (ourZoneDeviation, 6.0);
    EXPECT_LT (ourZoneDeviation * 5.0, theirZoneDeviation);
    EXPECT_LT (ourStripeDeviation, 3.0);
    EXPECT_LT (ourStripeDeviation * 5.0, theirStripeDeviation);
}

TEST (ImageResampler, EnlargingIsSmoothAndKeepsCornerColours)
{
    const juce::Colour corners[] = { juce::Colours::red, juce::Colours::lime, juce::Colours::blue, juce::Colours::white };

    juce::Image checker (juce::Image::RGB, 2, 2, false);
    checker.setPixelAt (0, 0, corners[0]);
    checker.setPixelAt (1, 0, corners[1]);
    checker.setPixelAt (0, 1, corners[2]);
    checker.setPixelAt (1, 1, corners[3]);

    const auto out = ImageResampler::fitCentredOnBlack (checker, 200, 200);
    saveArtefact (out, "resampler_checker_enlarged.png");

    EXPECT_EQ (out.getPixelAt (0, 0), corners[0]);
    EXPECT_EQ (out.getPixelAt (199, 0), corners[1]);
    EXPECT_EQ (out.getPixelAt (0, 199), corners[2]);
    EXPECT_EQ (out.getPixelAt (199, 199), corners[3]);

    // No step anywhere: neighbours differ by a few levels at most.
    int steepest = 0;

    for (int y = 0; y < 200; ++y)
        for (int x = 1; x < 200; ++x)
        {
            const auto a = out.getPixelAt (x - 1, y), b = out.getPixelAt (x, y);
            const auto c = out.getPixelAt (y, x - 1), d = out.getPixelAt (y, x);
            steepest = juce::jmax (steepest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                   std::abs (c.getBlue() - d.getBlue()));
        }

    EXPECT_LE (steepest, 8);

}

TEST (ImageResampler, OwnSizeIsAnExactCopy)
{
    // At scale 1 with whole-pixel bars the picture must not be blurred at all.
    struct Case { int dstW, dstH, dx, dy; };
    const Case cases[] = { { 37, 23, 0, 0 }, { 37, 25, 0, 1 }, { 41, 23, 2, 0 } };

    const auto noise = noiseImage (37, 23, 7);

    for (const auto& c : cases)
    {
        const auto out = ImageResampler::fitCentredOnBlack (noise, c.dstW, c.dstH);
        int mismatches = 0;

        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                mismatches += out.getPixelAt (x + c.dx, y + c.dy) != noise.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (mismatches, 0) << c.dstW << "x" << c.dstH;
    }
}

TEST (ImageResampler, TransparentAreasComeOutBlack)
{
    // Left half fully transparent, right half opaque red; the filter may spill a few pixels
    // across the seam, nothing further.
    juce::Image source (juce::Image::ARGB, 400, 200, true);
    source.clear ({ 200, 0, 200, 200 }, juce::Colours::red);

    const auto out = ImageResampler::fitCentredOnBlack (source, 100, 50);

    for (int y = 0; y < 50; ++y)
    {
        for (int x = 0; x < 46; ++x)
            ASSERT_EQ (out.getPixelAt (x, y), juce::Colours::black) << x << "," << y;

        for (int x = 54; x < 100; ++x)
            ASSERT_EQ (out.getPixelAt (x, y), juce::Colours::red) << x << "," << y;
    }
}

TEST (ImageResampler, DegenerateInputs)
{
    const auto white = solidImage (40, 30, juce::Colours::white);

    EXPECT_TRUE (ImageResampler::fitCentredOnBlack (white, 0, 100).isNull());
    EXPECT_TRUE (ImageResampler::fitCentredOnBlack (white, 100, -1).isNull());

    const auto blank = ImageResampler::fitCentredOnBlack (juce::Image(), 20, 10);
    ASSERT_EQ (blank.getBounds(), juce::Rectangle<int> (20, 10));
    EXPECT_EQ (blank.getFormat(), juce::Image::RGB);
    EXPECT_EQ (barsOf (blank, 10, 5), (Bars { 20, 20, 10, 10 }));

    // Far under a pixel tall: a faint line across the middle, nothing else.
    const auto sliver = ImageResampler::fitCentredOnBlack (solidImage (100000, 1, juce::Colours::white), 64, 64);
    ASSERT_EQ (sliver.getBounds(), juce::Rectangle<int> (64, 64));

    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            EXPECT_LE (sliver.getPixelAt (x, y).getRed(), 1);

    // A one-pixel canvas still shows the picture's colour, scaled by its coverage.
    const auto dot = ImageResampler::fitCentredOnBlack (solidImage (3, 3, juce::Colours::white), 1, 1);
    EXPECT_EQ (dot.getPixelAt (0, 0), juce::Colours::white);
}

namespace
{
/** Every pixel different: red and green count the columns, blue the rows. */
juce::Image coordinateImage (int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, false);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x & 255), (juce::uint8) (x >> 8), (juce::uint8) (y & 255)));

    return image;
}

/** A white disk on a clear square, its edge antialiased by the rasteriser. */
juce::Image whiteDisk (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.fillEllipse (juce::Rectangle<float> ((float) size, (float) size).reduced ((float) size / 8.0f));
    return image;
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}
} // namespace

TEST (ImageResampler, CoverFillsTheCanvasAndCropsTheOverflowEvenly)
{
    using Fit = CanvasFit;

    // At scale 1 the crop is a plain cut: the middle of the picture, pixel for pixel.
    const struct { int srcW, srcH, dx, dy; } cuts[] = { { 400, 100, 150, 0 }, { 100, 400, 0, 150 }, { 102, 100, 1, 0 } };

    for (const auto& c : cuts)
    {
        const auto source = coordinateImage (c.srcW, c.srcH);
        const auto out = ImageResampler::fit (source, 100, 100, Fit::cover, juce::Colours::black);
        int mismatches = 0;

        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                mismatches += out.getPixelAt (x, y) != source.getPixelAt (x + c.dx, y + c.dy) ? 1 : 0;

        EXPECT_EQ (mismatches, 0) << c.srcW << "x" << c.srcH;
    }

    // Reduced 2 x: source columns 300 to 499 of 800 fill the canvas; the red beyond them only
    // reaches the outermost columns through the filter, as much on the left as on the right.
    juce::Image wide (juce::Image::RGB, 800, 200, false);
    wide.clear (wide.getBounds(), juce::Colours::red);
    wide.clear ({ 300, 0, 200, 200 }, juce::Colours::lime);

    const auto out = ImageResampler::fit (wide, 100, 100, Fit::cover, juce::Colours::black);
    ASSERT_EQ (out.getBounds(), juce::Rectangle<int> (100, 100));

    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
        {
            if (x >= 3 && x <= 96)
                ASSERT_EQ (out.getPixelAt (x, y), juce::Colours::lime) << x << "," << y;

            ASSERT_LE (channelDistance (out.getPixelAt (x, y), out.getPixelAt (99 - x, y)), 1) << x << "," << y;
        }

    EXPECT_GT (out.getPixelAt (0, 50).getRed(), 0) << "the crop starts at column 300, not at 0";
}

TEST (ImageResampler, ExactStretchesEachAxisOnItsOwn)
{
    using Fit = CanvasFit;

    // Three times as tall, as wide as before: columns untouched, every third row an exact copy.
    const auto noise = noiseImage (50, 30, 11);
    const auto tall = ImageResampler::fit (noise, 50, 90, Fit::exact, juce::Colours::black);
    ASSERT_EQ (tall.getBounds(), juce::Rectangle<int> (50, 90));
    int mismatches = 0;

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x)
            mismatches += tall.getPixelAt (x, 3 * y + 1) != noise.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (mismatches, 0);

    // A red and blue half, stretched 3 x across and squeezed 20 x down (averaged blocks that
    // are not square): the seam stays in the middle, nothing else changes.
    juce::Image halves (juce::Image::RGB, 100, 800, false);
    halves.clear ({ 0, 0, 50, 800 }, juce::Colours::red);
    halves.clear ({ 50, 0, 50, 800 }, juce::Colours::blue);

    const auto out = ImageResampler::fit (halves, 300, 40, Fit::exact, juce::Colours::black);
    ASSERT_EQ (out.getBounds(), juce::Rectangle<int> (300, 40));

    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x)
        {
            const auto p = out.getPixelAt (x, y);

            if (x < 144)
                ASSERT_EQ (p, juce::Colours::red) << x << "," << y;
            else if (x >= 156)
                ASSERT_EQ (p, juce::Colours::blue) << x << "," << y;

            const auto mirrored = out.getPixelAt (299 - x, y);
            ASSERT_LE (std::abs (p.getRed() - mirrored.getBlue()), 1) << x << "," << y;
        }
}

TEST (ImageResampler, BackgroundsShowWhereThePictureIsNotOpaque)
{
    using Fit = CanvasFit;
    const juce::Colour blue (0xff1e90ff);

    // Bars of exactly the colour; the picture untouched by it.
    const auto barred = ImageResampler::fit (solidImage (20, 10, juce::Colours::white), 40, 40, Fit::contain, blue);
    ASSERT_EQ (barred.getFormat(), juce::Image::RGB);

    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (barred.getPixelAt (x, y), y < 10 || y >= 30 ? blue : juce::Colours::white) << x << "," << y;

    // A fractional edge blends the picture into the background, not into black.
    const auto blended = ImageResampler::fit (solidImage (300, 100, juce::Colours::white), 100, 100, Fit::contain, blue);
    const auto edge = blended.getPixelAt (50, 33);
    EXPECT_GT (edge.getRed(), blue.getRed());
    EXPECT_EQ (edge.getBlue(), 255);

    // A clear picture's edges and holes take the background's colour: a white disk on white
    // is white everywhere, without the dark ring that compositing on black leaves.
    const auto onWhite = ImageResampler::fit (whiteDisk (200), 50, 50, Fit::contain, juce::Colours::white);
    int darkest = 255;

    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            darkest = juce::jmin (darkest, (int) onWhite.getPixelAt (x, y).getRed(), (int) onWhite.getPixelAt (x, y).getBlue());

    EXPECT_GE (darkest, 254);

    // An invalid source gives a canvas of the background.
    EXPECT_EQ (ImageResampler::fit ({}, 4, 4, Fit::cover, blue).getPixelAt (3, 3), blue);
}

TEST (ImageResampler, TransparentBackgroundKeepsThePicturesAlphaAndClearsTheRest)
{
    using Fit = CanvasFit;
    const auto clear = juce::Colours::transparentBlack;

    // An opaque picture: clear bars, opaque inside, fractional edges partly clear but white.
    const auto barred = ImageResampler::fit (solidImage (300, 100, juce::Colours::white), 100, 100, Fit::contain, clear);
    ASSERT_EQ (barred.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (rawPixel (barred, 50, 10).getNativeARGB(), 0u);
    EXPECT_EQ (rawPixel (barred, 50, 90).getNativeARGB(), 0u);
    EXPECT_EQ (barred.getPixelAt (50, 50), juce::Colours::white);

    const auto edge = rawPixel (barred, 50, 33);
    EXPECT_GT (edge.getAlpha(), 0);
    EXPECT_LT (edge.getAlpha(), 255);
    EXPECT_EQ (edge.getRed(), edge.getAlpha()) << "premultiplied white";

    // A clear picture keeps its alpha; filtered premultiplied, its edge stays white however
    // thin the coverage, never darker, and no colour exceeds its alpha.
    for (const auto fit : { Fit::contain, Fit::cover, Fit::exact })
    {
        const auto out = ImageResampler::fit (whiteDisk (200), 50, 40, fit, clear);
        ASSERT_EQ (out.getFormat(), juce::Image::ARGB);
        EXPECT_EQ (rawPixel (out, 0, 0).getAlpha(), 0);
        EXPECT_EQ (rawPixel (out, 25, 20).getAlpha(), 255);

        int partlyClear = 0;

        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 50; ++x)
            {
                const auto p = rawPixel (out, x, y);
                ASSERT_LE (juce::jmax (p.getRed(), p.getGreen(), p.getBlue()), p.getAlpha()) << x << "," << y;

                if (p.getAlpha() > 0 && p.getAlpha() < 255)
                {
                    ++partlyClear;
                    ASSERT_GE (juce::jmin (p.getRed(), p.getGreen(), p.getBlue()), p.getAlpha() - 1) << x << "," << y;
                }
            }

        EXPECT_GT (partlyClear, 20) << "the disk's edge is antialiased";
    }
}

TEST (ImageResampler, HalvingAveragesEachBlockAndKeepsOddEdges)
{
    // 3 x 3: a whole 2 x 2 block, a right column and a bottom row of their own, and a corner.
    juce::Image rgb (juce::Image::RGB, 3, 3, false);
    const juce::uint8 values[3][3] = { { 10, 20, 200 }, { 31, 40, 100 }, { 7, 8, 255 } };

    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            rgb.setPixelAt (x, y, juce::Colour (values[y][x], (juce::uint8) (255 - values[y][x]), (juce::uint8) 0));

    const auto half = ImageResampler::halve (rgb);
    ASSERT_EQ (half.getBounds(), juce::Rectangle<int> (2, 2));
    ASSERT_EQ (half.getFormat(), juce::Image::RGB);

    const int expected[2][2] = { { 25, 150 },    // (10 + 20 + 31 + 40 + 2) / 4 rounds 25.25 down; (200 + 100) / 2
                                 { 8, 255 } };   // 7.5 rounds up; the corner alone

    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
        {
            EXPECT_EQ (half.getPixelAt (x, y).getRed(), expected[y][x]) << x << ", " << y;
            EXPECT_EQ (half.getPixelAt (x, y).getGreen(), 255 - expected[y][x] + (x == 0 && y == 1 ? 1 : 0)) << x << ", " << y;
        }

    // Premultiplied pixels average as they are: a clear and an opaque white pixel give half-clear white.
    juce::Image argb (juce::Image::ARGB, 2, 1, true);
    argb.setPixelAt (1, 0, juce::Colours::white);
    const auto clearHalf = ImageResampler::halve (argb);
    ASSERT_EQ (clearHalf.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (rawPixel (clearHalf, 0, 0).getAlpha(), 128);
    EXPECT_EQ (rawPixel (clearHalf, 0, 0).getRed(), 128);

    EXPECT_FALSE (ImageResampler::halve ({}).isValid());
    EXPECT_FALSE (ImageResampler::halve (rgb, [] { return true; }).isValid());
}

TEST (ImageResampler, FittingFromAReducedCopyPlacesThePictureAsTheFullOneDoes)
{
    using Fit = CanvasFit;

    struct Case
    {
        int srcW, srcH, dstW, dstH;
        Fit fit;
    };

    const Case cases[] = {
        { 3200, 1800, 1080, 1080, Fit::contain },   // reduced 2.96 times: Lanczos from the half
        { 3201, 1799, 800, 600, Fit::contain },     // odd sides
        { 3000, 2000, 512, 512, Fit::cover },       // blocks averaged in the half
        { 2001, 1003, 300, 100, Fit::exact },
        { 1000, 333, 500, 100, Fit::contain },      // fractional edges, exactly half across
        { 3201, 1799, 512, 512, Fit::contain },     // from the quarter: 512 x 288 of 801 x 450
        { 2002, 1003, 300, 100, Fit::cover },       // from the quarter, cropped
        { 3000, 2000, 750, 500, Fit::contain },     // exactly a quarter
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.srcW) + "x" + juce::String (c.srcH) + " -> " + juce::String (c.dstW) + "x"
                      + juce::String (c.dstH) + " fit " + juce::String ((int) c.fit));

        // Smooth ramps in every channel, so that only the filters differ, not the detail they keep.
        juce::Image source (juce::Image::RGB, c.srcW, c.srcH, false);
        {
            const juce::Image::BitmapData data (source, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < c.srcH; ++y)
                for (int x = 0; x < c.srcW; ++x)
                {
                    auto* p = data.getPixelPointer (x, y);
                    p[0] = (juce::uint8) (255 * x / c.srcW);
                    p[1] = (juce::uint8) (255 * y / c.srcH);
                    p[2] = (juce::uint8) (128 + 100 * std::sin (x * 0.01) * std::cos (y * 0.013));
                }
        }

        const auto full = ImageResampler::fit (source, c.dstW, c.dstH, c.fit, juce::Colours::black);
        const auto half = ImageResampler::halve (source);
        const auto fromHalf = ImageResampler::fitFromReduced (half, 2, c.srcW, c.srcH, c.dstW, c.dstH, c.fit, juce::Colours::black);

        ASSERT_EQ (fromHalf.getBounds(), full.getBounds());
        EXPECT_EQ (barsOf (fromHalf, c.dstW / 2, c.dstH / 2), barsOf (full, c.dstW / 2, c.dstH / 2));
        EXPECT_LE (maxChannelDifference (fromHalf, full), 2);

        // The quarter, where it serves, the same way.
        if (DecodeScale::reducedServes (c.srcW, c.srcH, 4, { c.dstW, c.dstH, c.fit }))
        {
            const auto fromQuarter = ImageResampler::fitFromReduced (ImageResampler::halve (half), 4, c.srcW, c.srcH, c.dstW,
                                                                     c.dstH, c.fit, juce::Colours::black);
            ASSERT_EQ (fromQuarter.getBounds(), full.getBounds());
            EXPECT_EQ (barsOf (fromQuarter, c.dstW / 2, c.dstH / 2), barsOf (full, c.dstW / 2, c.dstH / 2));
            EXPECT_LE (maxChannelDifference (fromQuarter, full), 2);
        }
    }
}

TEST (ImageResampler, APictureTheSameOnAnotherCanvasIsMovedThereAsFilteringWouldDrawIt)
{
    using Fit = CanvasFit;
    const auto black = juce::Colours::black;

    struct Case
    {
        int srcW, srcH, reduction;
        int aW, aH, bW, bH;
        Fit fitA, fitB;
        juce::Colour backgroundB;
        bool same;
    };

    const Case cases[] = {
        { 200, 100, 1, 400, 100, 300, 100, Fit::contain, Fit::contain, black, true },          // whole pixels, bars beside
        { 256, 160, 1, 268, 124, 220, 124, Fit::contain, Fit::contain, black, true },          // fractional edges, same fraction
        { 256, 160, 2, 268, 124, 220, 124, Fit::contain, Fit::contain, black, true },          // read from the halved copy
        { 200, 100, 1, 401, 100, 300, 100, Fit::contain, Fit::contain, black, false },         // the edges fall elsewhere in their pixels
        { 200, 100, 1, 400, 100, 300, 100, Fit::contain, Fit::contain, juce::Colours::white, false },
        { 200, 100, 1, 400, 100, 400, 100, Fit::contain, Fit::cover, black, false },
        { 200, 100, 1, 400, 100, 400, 101, Fit::contain, Fit::contain, black, false },         // another scale
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.aW) + "x" + juce::String (c.aH) + " and " + juce::String (c.bW) + "x" + juce::String (c.bH));
        const auto source = noiseImage (c.srcW, c.srcH, c.srcW + c.aW);
        const auto a = ImageResampler::layoutOf (c.srcW, c.srcH, c.reduction, c.aW, c.aH, c.fitA, black);
        const auto b = ImageResampler::layoutOf (c.srcW, c.srcH, c.reduction, c.bW, c.bH, c.fitB, c.backgroundB);
        ASSERT_TRUE (a.key.isNotEmpty());
        EXPECT_EQ (a.key == b.key, c.same);

        if (! c.same)
            continue;

        const auto draw = [&] (int w, int h)
        {
            return c.reduction == 1 ? ImageResampler::fit (source, w, h, c.fitA, black)
                                    : ImageResampler::fitFromReduced (ImageResampler::halve (source), 2, c.srcW, c.srcH, w, h, c.fitA, black);
        };

        const auto filtered = draw (c.bW, c.bH);
        const auto moved = ImageResampler::reframe (draw (c.aW, c.aH), a.picture, c.bW, c.bH, b.picture.getPosition(), black);
        ASSERT_EQ (moved.getBounds(), filtered.getBounds());
        EXPECT_EQ (barsOf (moved, c.bW / 2, c.bH / 2), barsOf (filtered, c.bW / 2, c.bH / 2));
        EXPECT_LE (maxChannelDifference (moved, filtered), 1);
    }
}

TEST (ImageResampler, FitsAlikeInAllButOneMeasureDoNotShareKeptWeights)
{
    // Each fit drawn with no weights kept, then all of them one after the other, so that each
    // finds the others' weights kept: fits differing in one measure only must not take them.
    using Fit = CanvasFit;
    const auto black = juce::Colours::black;

    struct Case
    {
        int srcW, srcH, reduction, dstW, dstH;
        Fit fit;
    };

    const Case cases[] = {
        { 240, 150, 1, 120, 75, Fit::contain },
        { 240, 150, 1, 121, 75, Fit::contain },    // the same scale, the picture half a pixel over
        { 240, 150, 1, 120, 120, Fit::cover },     // another scale and origin
        { 241, 150, 1, 120, 75, Fit::contain },    // one more source pixel
        { 240, 150, 2, 120, 75, Fit::contain },    // read from the halved copy
        { 240, 150, 1, 40, 40, Fit::contain },     // averaged in blocks first
        { 240, 150, 1, 40, 40, Fit::exact },
    };

    const auto draw = [&] (const Case& c)
    {
        const auto source = noiseImage (c.srcW, c.srcH, 5);
        return c.reduction == 1 ? ImageResampler::fit (source, c.dstW, c.dstH, c.fit, black)
                                : ImageResampler::fitFromReduced (ImageResampler::halve (source), 2, c.srcW, c.srcH,
                                                                  c.dstW, c.dstH, c.fit, black);
    };

    std::vector<juce::Image> alone;

    for (const auto& c : cases)
    {
        ImageResampler::forgetKeptWeights();
        alone.push_back (draw (c));
    }

    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < std::size (cases); ++i)
        {
            SCOPED_TRACE ("case " + juce::String ((int) i) + ", pass " + juce::String (pass));
            EXPECT_EQ (maxChannelDifference (draw (cases[i]), alone[i]), 0);
        }
}
