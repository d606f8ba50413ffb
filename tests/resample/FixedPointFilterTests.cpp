#include <gtest/gtest.h>

#include "resample/FixedPointFilter.h"
#include "resample/ImageResampler.h"
#include "tests/support/TestHelpers.h"

#include <vector>

namespace
{
/** Runs the filter once with the vector code and once with the plain loops. */
template <typename Run>
void bothWays (Run&& run)
{
    FixedPointFilter::allowVectorUnits (true);
    run (true);
    FixedPointFilter::allowVectorUnits (false);
    run (false);
    FixedPointFilter::allowVectorUnits (true);
}

/** A picture with both fine detail and smooth areas, of three or four bytes a pixel. */
juce::Image texturedImage (int w, int h, juce::Image::PixelFormat format, juce::int64 seed)
{
    juce::Image image (format, w, h, false);
    juce::Random random (seed);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto smooth = (juce::uint8) ((x * 255) / juce::jmax (1, w - 1));
            const auto noisy = (juce::uint8) random.nextInt (256);
            const auto alpha = format == juce::Image::ARGB ? (juce::uint8) random.nextInt (256) : (juce::uint8) 255;
            image.setPixelAt (x, y, juce::Colour (x % 7 < 3 ? noisy : smooth, (juce::uint8) ((y * 255) / juce::jmax (1, h - 1)),
                                                  (juce::uint8) (255 - noisy), alpha));
        }

    return image;
}
} // namespace

TEST (FixedPointFilter, VectorCodeGivesTheSameSamplesAsThePlainLoops)
{
    if (! FixedPointFilter::usesVectorUnits())
        GTEST_SKIP() << "this processor has no AVX2; only the plain loops run";

    juce::Random random (1234);

    // Lengths around the vector width, tap counts odd and even, and weights up to the largest
    // an edge can fold together, so saturation and the tails are reached.
    for (const auto length : { 1, 31, 32, 33, 95, 1000 })
        for (const auto numTaps : { 1, 2, 3, 7, 12, 25 })
        {
            SCOPED_TRACE (juce::String (length) + " samples, " + juce::String (numTaps) + " taps");
            std::vector<std::vector<juce::uint8>> rows ((size_t) numTaps, std::vector<juce::uint8> ((size_t) length));
            std::vector<const juce::uint8*> pointers;
            std::vector<juce::int16> weights;

            for (auto& row : rows)
            {
                for (auto& v : row)
                    v = (juce::uint8) (random.nextBool() ? random.nextInt (256) : (random.nextBool() ? 0 : 255));

                pointers.push_back (row.data());
                weights.push_back ((juce::int16) (random.nextInt (62000) - 31000));
            }

            std::vector<juce::int16> outs[2];
            bothWays ([&] (bool vector)
                      {
                          outs[vector].assign ((size_t) length, 0);
                          FixedPointFilter::filterDown (pointers.data(), weights.data(), numTaps, outs[vector].data(), length);
                      });
            EXPECT_EQ (outs[0], outs[1]);
        }

    // One to four rows at once, odd and even first taps, pixel counts that end part-way
    // through a group of four.
    for (const auto channels : { 3, 4 })
        for (int numRows = 1; numRows <= FixedPointFilter::maxRows; ++numRows)
        {
            SCOPED_TRACE (juce::String (channels) + " channels, " + juce::String (numRows) + " rows");
            constexpr int numSource = 300, numOutputs = 203, stride = 28;
            std::vector<std::vector<juce::int16>> rows ((size_t) numRows);
            std::vector<const juce::int16*> rowPointers;
            std::vector<juce::int16> weights ((size_t) (numOutputs * stride), 0);
            std::vector<int> firstTap, numTaps;

            for (auto& row : rows)
            {
                row.resize ((size_t) (numSource * channels + FixedPointFilter::rowPadding));

                for (auto& v : row)
                    v = (juce::int16) (random.nextInt (24000) - 4000);

                rowPointers.push_back (row.data());
            }

            // A filter's weights add up to about one; their sizes together stay under two.
            for (int x = 0; x < numOutputs; ++x)
            {
                numTaps.push_back (1 + random.nextInt (25));
                firstTap.push_back (random.nextInt (numSource - numTaps.back() + 1));

                for (int t = 0; t < numTaps.back(); ++t)
                    weights[(size_t) (x * stride + t)] = (juce::int16) ((random.nextInt (40000) - 12000) / numTaps.back());
            }

            std::vector<std::vector<juce::uint8>> outs[2];
            bothWays ([&] (bool vector)
                      {
                          outs[vector].assign ((size_t) numRows, std::vector<juce::uint8> ((size_t) numOutputs * 3, 0));
                          std::vector<juce::uint8*> outPointers;

                          for (auto& out : outs[vector])
                              outPointers.push_back (out.data());

                          FixedPointFilter (channels, numSource, firstTap, numTaps, weights, stride)
                              .filterAcross (rowPointers.data(), outPointers.data(), numRows, 3);
                      });
            EXPECT_EQ (outs[0], outs[1]);
        }
}

TEST (FixedPointFilter, PicturesOnBlackMatchTheFloatFilterWithinALevel)
{
    using Fit = CanvasFit;

    // Any other background than black still takes the float filter; on a background a level
    // off black, the two must agree but for rounding.
    struct Case
    {
        int srcW, srcH, dstW, dstH;
        Fit fit;
        juce::Image::PixelFormat format;
    };

    const Case cases[] = {
        { 400, 300, 150, 150, Fit::contain, juce::Image::RGB },   // reduced, bars with soft edges
        { 301, 199, 170, 101, Fit::cover, juce::Image::RGB },     // odd sizes, cropped
        { 120, 90, 333, 250, Fit::contain, juce::Image::RGB },    // enlarged
        { 257, 129, 200, 100, Fit::exact, juce::Image::ARGB },    // premultiplied source, stretched
        { 97, 61, 97, 61, Fit::contain, juce::Image::ARGB },      // its own size
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.srcW) + "x" + juce::String (c.srcH) + " to " + juce::String (c.dstW) + "x"
                      + juce::String (c.dstH));
        const auto source = texturedImage (c.srcW, c.srcH, c.format, c.srcW * 7 + c.dstW);
        const auto floats = ImageResampler::fit (source, c.dstW, c.dstH, c.fit, juce::Colour (0, 0, 1));
        juce::Image onBlack[2];
        bothWays ([&] (bool vector) { onBlack[vector] = ImageResampler::fit (source, c.dstW, c.dstH, c.fit, juce::Colours::black); });

        ASSERT_EQ (onBlack[1].getFormat(), juce::Image::RGB);
        int worst = 0, differing = 0;

        for (int y = 0; y < c.dstH; ++y)
            for (int x = 0; x < c.dstW; ++x)
            {
                const auto fixed = onBlack[1].getPixelAt (x, y);
                const auto plain = onBlack[0].getPixelAt (x, y);
                const auto filtered = floats.getPixelAt (x, y);
                differing += fixed == plain ? 0 : 1;
                worst = juce::jmax (worst, std::abs (fixed.getRed() - filtered.getRed()),
                                    std::abs (fixed.getGreen() - filtered.getGreen()),
                                    std::abs (fixed.getBlue() - filtered.getBlue()));
            }

        EXPECT_LE (worst, 1);
        EXPECT_EQ (differing, 0) << "the vector code and the plain loops disagree";
    }
}
