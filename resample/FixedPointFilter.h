#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The resampler's two passes over whole numbers, for pictures of three or four bytes a pixel
    put on black: weights in 1/16384ths, the rows filtered down the picture kept in 1/64ths of
    a level. Integer sums do not depend on their order, so the vector code (AVX2 where the
    processor has it) gives the same bytes as the plain loops. */
class FixedPointFilter final
{
public:
    static constexpr int weightBits = 14;
    static constexpr int fractionBits = 6;

    /** How far past its last pixel a row given to filterAcross must be readable, in samples. */
    static constexpr int rowPadding = 32;

    /** The pass across a row, for rows of numSource pixels of 3 or 4 channels: output pixel x
        is the sum over its numTaps[x] taps of weights[x * weightStride + t] times the row's
        pixel firstTap[x] + t. Each pixel's weights, as filters have them, add up to less than
        two in size. */
    FixedPointFilter (int channels, int numSource, const std::vector<int>& firstTap, const std::vector<int>& numTaps,
                      const std::vector<juce::int16>& weights, int weightStride);

    /** The most rows filterAcross takes at once. */
    static constexpr int maxRows = 4;

    /** Rows of output pixels, as bytes, from up to maxRows rows: they share each pixel's taps
        and weights, so together they go faster. The first three channels are written,
        outStride bytes apart. */
    void filterAcross (const juce::int16* const* rows, juce::uint8* const* outs, int numRows, int outStride) noexcept;

    /** out[n] = the sum over the taps of weights[t] * rows[t][n], in 1/64ths of a level. */
    static void filterDown (const juce::uint8* const* rows, const juce::int16* weights, int numTaps,
                            juce::int16* out, int length) noexcept;

    /** Lets a test compare the vector code with the plain loops; on by default. Taken when a
        filter is made. */
    static void allowVectorUnits (bool allowed) noexcept;

    /** True when the vector code runs on this processor. */
    static bool usesVectorUnits() noexcept;

private:
    const int channels, numSource, weightStride;
    const bool vector;
    std::vector<int> firstTap, numTaps;
    std::vector<juce::int16> weights;

    // For the vector code: the row's pixels as neighbouring pairs with their channels side by
    // side, from even and from odd pixels, so four taps are one load; and each pixel's
    // weights spread to match, two taps to a 32-bit lane.
    std::vector<juce::int16> pairs;   // per row: the even pairs, then the odd ones
    size_t pairsLength = 0;
    std::vector<juce::int32> spreadWeights;

    JUCE_DECLARE_NON_COPYABLE (FixedPointFilter)
};
