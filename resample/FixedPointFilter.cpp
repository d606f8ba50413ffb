#include "resample/FixedPointFilter.h"

#include <atomic>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
 #define PIXOLUNE_AVX2_FILTER 1
 #include <immintrin.h>
#else
 #define PIXOLUNE_AVX2_FILTER 0
#endif

namespace
{
std::atomic<bool> vectorUnitsAllowed { true };

constexpr int downRounding = 1 << (FixedPointFilter::weightBits - FixedPointFilter::fractionBits - 1);
constexpr int downShift = FixedPointFilter::weightBits - FixedPointFilter::fractionBits;
constexpr int acrossShift = FixedPointFilter::weightBits + FixedPointFilter::fractionBits;
constexpr int acrossRounding = 1 << (acrossShift - 1);

juce::int16 toSample (int sum) noexcept
{
    return (juce::int16) juce::jlimit (-32768, 32767, (sum + downRounding) >> downShift);
}

juce::uint8 toByte (int sum) noexcept
{
    return (juce::uint8) juce::jlimit (0, 255, (sum + acrossRounding) >> acrossShift);
}

// Blocks small enough for the stack; the loop over a block's samples is vectorised.
void filterDownPlain (const juce::uint8* const* rows, const juce::int16* weights, int numTaps,
                      juce::int16* out, int from, int length) noexcept
{
    constexpr int blockSize = 256;
    int sums[blockSize];

    for (int start = from; start < length; start += blockSize)
    {
        const auto count = juce::jmin (blockSize, length - start);
        std::fill (sums, sums + count, 0);

        for (int t = 0; t < numTaps; ++t)
        {
            const auto w = (int) weights[t];
            const auto* in = rows[t] + start;

            for (int n = 0; n < count; ++n)
                sums[n] += w * (int) in[n];
        }

        for (int n = 0; n < count; ++n)
            out[start + n] = toSample (sums[n]);
    }
}

void filterAcrossPlain (const juce::int16* row, int channels, const int* firstTap, const int* numTaps, int numOutputs,
                        const juce::int16* weights, int weightStride, juce::uint8* out, int outStride) noexcept
{
    for (int x = 0; x < numOutputs; ++x, out += outStride)
    {
        const auto* p = row + firstTap[x] * channels;
        const auto* w = weights + (size_t) x * (size_t) weightStride;
        int sums[3] = {};

        for (int t = 0; t < numTaps[x]; ++t)
            for (int c = 0; c < 3; ++c)
                sums[c] += (int) w[t] * (int) p[t * channels + c];

        for (int c = 0; c < 3; ++c)
            out[c] = toByte (sums[c]);
    }
}

#if PIXOLUNE_AVX2_FILTER
bool processorHasAvx2() noexcept
{
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();

    return has;
}

/** Sixteen bytes as sixteen 16-bit samples. */
__attribute__ ((target ("avx2"))) inline __m256i widenedBytes (const juce::uint8* bytes) noexcept
{
    return _mm256_cvtepu8_epi16 (_mm_loadu_si128 ((const __m128i_u*) bytes));
}

/** Two rows at a time: each row's bytes widened as they are loaded, then interleaved, so that
    one multiply-add takes a pair of taps for eight samples. Each pair's weights are packed
    once, before the samples. Returns how many samples it did (whole blocks of 32), none for
    more taps than it packs. */
__attribute__ ((target ("avx2"))) int filterDownAvx2 (const juce::uint8* const* rows, const juce::int16* weights,
                                                      int numTaps, juce::int16* out, int length) noexcept
{
    constexpr int maxPairs = 64;
    const auto numPairs = numTaps / 2;

    if (numTaps <= 0 || numPairs > maxPairs)
        return 0;

    juce::int32 pairedWeights[maxPairs + 1];

    for (int p = 0; p < numPairs; ++p)
        pairedWeights[p] = (juce::int32) ((juce::uint32) (juce::uint16) weights[2 * p]
                                          | ((juce::uint32) (juce::uint16) weights[2 * p + 1] << 16));

    // An odd last tap pairs with nothing: its weight in the low half, zeros interleaved.
    const auto oddTap = (numTaps & 1) != 0;
    pairedWeights[numPairs] = oddTap ? (juce::int32) (juce::uint16) weights[numTaps - 1] : 0;

    const auto zero = _mm256_setzero_si256();
    const auto rounding = _mm256_set1_epi32 (downRounding);
    int n = 0;

    for (; n + 32 <= length; n += 32)
    {
        auto s0 = zero, s1 = zero, s2 = zero, s3 = zero;

        for (int p = 0; p < numPairs; ++p)
        {
            const auto* a = rows[2 * p] + n;
            const auto* b = rows[2 * p + 1] + n;
            const auto w = _mm256_set1_epi32 (pairedWeights[p]);
            const auto a0 = widenedBytes (a), a1 = widenedBytes (a + 16);
            const auto b0 = widenedBytes (b), b1 = widenedBytes (b + 16);

            s0 = _mm256_add_epi32 (s0, _mm256_madd_epi16 (_mm256_unpacklo_epi16 (a0, b0), w));
            s1 = _mm256_add_epi32 (s1, _mm256_madd_epi16 (_mm256_unpackhi_epi16 (a0, b0), w));
            s2 = _mm256_add_epi32 (s2, _mm256_madd_epi16 (_mm256_unpacklo_epi16 (a1, b1), w));
            s3 = _mm256_add_epi32 (s3, _mm256_madd_epi16 (_mm256_unpackhi_epi16 (a1, b1), w));
        }

        if (oddTap)
        {
            const auto* a = rows[numTaps - 1] + n;
            const auto w = _mm256_set1_epi32 (pairedWeights[numPairs]);
            const auto a0 = widenedBytes (a), a1 = widenedBytes (a + 16);

            s0 = _mm256_add_epi32 (s0, _mm256_madd_epi16 (_mm256_unpacklo_epi16 (a0, zero), w));
            s1 = _mm256_add_epi32 (s1, _mm256_madd_epi16 (_mm256_unpackhi_epi16 (a0, zero), w));
            s2 = _mm256_add_epi32 (s2, _mm256_madd_epi16 (_mm256_unpacklo_epi16 (a1, zero), w));
            s3 = _mm256_add_epi32 (s3, _mm256_madd_epi16 (_mm256_unpackhi_epi16 (a1, zero), w));
        }

        // The interleaving works within each 128-bit half: s0 holds samples 0-3 and 8-11,
        // s1 4-7 and 12-15, s2 16-19 and 24-27, s3 20-23 and 28-31, so packing restores the order.
        s0 = _mm256_srai_epi32 (_mm256_add_epi32 (s0, rounding), downShift);
        s1 = _mm256_srai_epi32 (_mm256_add_epi32 (s1, rounding), downShift);
        s2 = _mm256_srai_epi32 (_mm256_add_epi32 (s2, rounding), downShift);
        s3 = _mm256_srai_epi32 (_mm256_add_epi32 (s3, rounding), downShift);

        _mm256_storeu_si256 ((__m256i_u*) (out + n), _mm256_packs_epi32 (s0, s1));
        _mm256_storeu_si256 ((__m256i_u*) (out + n + 16), _mm256_packs_epi32 (s2, s3));
    }

    return n;
}

/** The row's pixels as pairs (2k, 2k + 1) from `from` = 0 and (2k + 1, 2k + 2) from
    `from` = 1, each pair eight samples: channel 0 of both pixels, channel 1 of both, and so on
    (a fourth channel of zeros for three). Two pairs a step; reads stay within the padding. */
__attribute__ ((target ("avx2"))) void pairUpAvx2 (const juce::int16* row, int channels, int from, int numPairs,
                                                   juce::int16* pairs) noexcept
{
    // Within each half of the register: sample bytes of the first pixel and the second interleaved.
    const auto mask = channels == 3 ? _mm256_setr_epi8 (0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -128, -128, -128, -128,
                                                        0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -128, -128, -128, -128)
                                    : _mm256_setr_epi8 (0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                                        0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const auto* p = row + from * channels;

    for (int k = 0; k < numPairs; k += 2, p += 4 * channels, pairs += 16)
    {
        const auto pixels = channels == 4
                              ? _mm256_loadu_si256 ((const __m256i_u*) p)
                              : _mm256_inserti128_si256 (_mm256_castsi128_si256 (_mm_loadu_si128 ((const __m128i_u*) p)),
                                                         _mm_loadu_si128 ((const __m128i_u*) (p + 6)), 1);
        _mm256_storeu_si256 ((__m256i_u*) pairs, _mm256_shuffle_epi8 (pixels, mask));
    }
}

/** The sum of one output pixel's taps, four channels in 32-bit lanes: four taps a load, a pair
    of pixels for taps t and t + 1 in one half of the register, t + 2 and t + 3 in the other,
    each half multiplied by its two weights. The row's even pairs are followed by its odd ones,
    pairsLength later. */
__attribute__ ((target ("avx2"))) inline __m128i sumTaps (const juce::int16* pairs, size_t pairsLength,
                                                          int first, int numTaps, const juce::int32* w) noexcept
{
    const auto* p = pairs + ((first & 1) != 0 ? pairsLength : 0) + (size_t) (first >> 1) * 8;
    auto sums = _mm256_setzero_si256();

    for (int t = 0; t < numTaps; t += 4, p += 16, w += 8)
        sums = _mm256_add_epi32 (sums, _mm256_madd_epi16 (_mm256_loadu_si256 ((const __m256i_u*) p),
                                                          _mm256_loadu_si256 ((const __m256i_u*) w)));

    return _mm_add_epi32 (_mm256_castsi256_si128 (sums), _mm256_extracti128_si256 (sums, 1));
}

__attribute__ ((target ("avx2"))) void filterAcrossAvx2 (const juce::int16* pairs, size_t pairsLength,
                                                         const int* firstTap, const int* numTaps, int numOutputs,
                                                         const juce::int32* spreadWeights, int weightStride,
                                                         juce::uint8* out, int outStride) noexcept
{
    // Only the last rows of a picture come here, fewer than four; the rest go four at a time.
    const auto rounding = _mm_set1_epi32 (acrossRounding);
    const auto weightsPerPixel = (size_t) weightStride * 2;

    for (int x = 0; x < numOutputs; ++x, out += outStride)
    {
        auto total = sumTaps (pairs, pairsLength, firstTap[x], numTaps[x], spreadWeights + (size_t) x * weightsPerPixel);
        total = _mm_srai_epi32 (_mm_add_epi32 (total, rounding), acrossShift);
        total = _mm_packs_epi32 (total, total);
        const auto packed = (juce::uint32) _mm_cvtsi128_si32 (_mm_packus_epi16 (total, total));

        out[0] = (juce::uint8) packed;
        out[1] = (juce::uint8) (packed >> 8);
        out[2] = (juce::uint8) (packed >> 16);
    }
}

/** One output pixel's sums for four rows: each group of four taps' weights is loaded once for
    all of them. The rows' pairs lie rowStride apart, each row's even pairs followed by its odd
    ones, pairsLength later. s[r] holds row r's sums in two halves. */
__attribute__ ((target ("avx2"))) inline void sumFourRows (const juce::int16* pairs, size_t pairsLength, size_t rowStride,
                                                           int first, int numTaps, const juce::int32* w, __m256i* s) noexcept
{
    const auto* p0 = pairs + ((first & 1) != 0 ? pairsLength : 0) + (size_t) (first >> 1) * 8;
    const auto* p1 = p0 + rowStride;
    const auto* p2 = p1 + rowStride;
    const auto* p3 = p2 + rowStride;
    auto s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    int t = 0, k = 0;

    for (; t + 2 < numTaps; t += 4, k += 16, w += 8)
    {
        const auto weights = _mm256_loadu_si256 ((const __m256i_u*) w);
        s0 = _mm256_add_epi32 (s0, _mm256_madd_epi16 (_mm256_loadu_si256 ((const __m256i_u*) (p0 + k)), weights));
        s1 = _mm256_add_epi32 (s1, _mm256_madd_epi16 (_mm256_loadu_si256 ((const __m256i_u*) (p1 + k)), weights));
        s2 = _mm256_add_epi32 (s2, _mm256_madd_epi16 (_mm256_loadu_si256 ((const __m256i_u*) (p2 + k)), weights));
        s3 = _mm256_add_epi32 (s3, _mm256_madd_epi16 (_mm256_loadu_si256 ((const __m256i_u*) (p3 + k)), weights));
    }

    // One or two taps left: they are the first pair of a group, its low half.
    if (t < numTaps)
    {
        const auto weights = _mm_loadu_si128 ((const __m128i_u*) w);
        s0 = _mm256_add_epi32 (s0, _mm256_zextsi128_si256 (_mm_madd_epi16 (_mm_loadu_si128 ((const __m128i_u*) (p0 + k)), weights)));
        s1 = _mm256_add_epi32 (s1, _mm256_zextsi128_si256 (_mm_madd_epi16 (_mm_loadu_si128 ((const __m128i_u*) (p1 + k)), weights)));
        s2 = _mm256_add_epi32 (s2, _mm256_zextsi128_si256 (_mm_madd_epi16 (_mm_loadu_si128 ((const __m128i_u*) (p2 + k)), weights)));
        s3 = _mm256_add_epi32 (s3, _mm256_zextsi128_si256 (_mm_madd_epi16 (_mm_loadu_si128 ((const __m128i_u*) (p3 + k)), weights)));
    }

    s[0] = s0;
    s[1] = s1;
    s[2] = s2;
    s[3] = s3;
}

/** Rows r and r + 1 of one pixel, each row's two halves added and the result rounded and scaled
    to levels: row r in the low half of the register, r + 1 in the high. */
__attribute__ ((target ("avx2"))) inline __m256i finishTwoRows (__m256i a, __m256i b) noexcept
{
    const auto sums = _mm256_add_epi32 (_mm256_permute2x128_si256 (a, b, 0x20), _mm256_permute2x128_si256 (a, b, 0x31));
    return _mm256_srai_epi32 (_mm256_add_epi32 (sums, _mm256_set1_epi32 (acrossRounding)), acrossShift);
}

/** Four rows at once, two pixels a step, so the sums of both are packed and stored together.
    Stores write a pixel or two ahead into the next pixels, which come after; the last pixel of
    a row gets exactly its three bytes. */
__attribute__ ((target ("avx2"))) void filterAcrossFourRowsAvx2 (const juce::int16* pairs, size_t pairsLength,
                                                                 const int* firstTap, const int* numTaps, int numOutputs,
                                                                 const juce::int32* spreadWeights, int weightStride,
                                                                 juce::uint8* const* outs) noexcept
{
    const auto weightsPerPixel = (size_t) weightStride * 2;
    const auto rowStride = pairsLength * 2;

    // Within each half: the first three bytes of each pixel, two pixels of one row, then of the other.
    const auto compact = _mm256_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
    int x = 0;

    for (; x + 1 < numOutputs; x += 2)
    {
        __m256i s[4], t[4];
        sumFourRows (pairs, pairsLength, rowStride, firstTap[x], numTaps[x], spreadWeights + (size_t) x * weightsPerPixel, s);
        sumFourRows (pairs, pairsLength, rowStride, firstTap[x + 1], numTaps[x + 1],
                     spreadWeights + (size_t) (x + 1) * weightsPerPixel, t);

        // Per half: rows 0 and 2 (low) or 1 and 3 (high), each as pixel x then x + 1.
        const auto first = _mm256_packs_epi32 (finishTwoRows (s[0], s[1]), finishTwoRows (t[0], t[1]));
        const auto second = _mm256_packs_epi32 (finishTwoRows (s[2], s[3]), finishTwoRows (t[2], t[3]));
        const auto bytes = _mm256_shuffle_epi8 (_mm256_packus_epi16 (first, second), compact);
        const auto low = _mm256_castsi256_si128 (bytes), high = _mm256_extracti128_si256 (bytes, 1);
        const __m128i pixels[4] = { low, high, _mm_srli_si128 (low, 6), _mm_srli_si128 (high, 6) };

        for (int r = 0; r < 4; ++r)
        {
            if (x + 2 < numOutputs)
            {
                _mm_storeu_si64 (outs[r] + x * 3, pixels[r]);
            }
            else
            {
                juce::uint8 six[8];
                _mm_storeu_si64 (six, pixels[r]);
                std::memcpy (outs[r] + x * 3, six, 6);
            }
        }
    }

    if (x < numOutputs)
    {
        __m256i s[4];
        sumFourRows (pairs, pairsLength, rowStride, firstTap[x], numTaps[x], spreadWeights + (size_t) x * weightsPerPixel, s);
        const auto bytes = _mm256_packus_epi16 (_mm256_packs_epi32 (finishTwoRows (s[0], s[1]), finishTwoRows (s[2], s[3])),
                                                _mm256_setzero_si256());
        const auto low = _mm256_castsi256_si128 (bytes), high = _mm256_extracti128_si256 (bytes, 1);
        const __m128i pixels[4] = { low, high, _mm_srli_si128 (low, 4), _mm_srli_si128 (high, 4) };

        // The last pixel of its row: three bytes.
        for (int r = 0; r < 4; ++r)
        {
            const auto last = (juce::uint32) _mm_cvtsi128_si32 (pixels[r]);
            std::memcpy (outs[r] + x * 3, &last, 3);
        }
    }
}
#endif
} // namespace

void FixedPointFilter::filterDown (const juce::uint8* const* rows, const juce::int16* weights, int numTaps,
                                   juce::int16* out, int length) noexcept
{
    auto done = 0;

   #if PIXOLUNE_AVX2_FILTER
    if (usesVectorUnits())
        done = filterDownAvx2 (rows, weights, numTaps, out, length);
   #endif

    filterDownPlain (rows, weights, numTaps, out, done, length);
}

FixedPointFilter::FixedPointFilter (int channelsToUse, int numSourcePixels, const std::vector<int>& firstTaps,
                                    const std::vector<int>& tapCounts, const std::vector<juce::int16>& tapWeights,
                                    int weightStrideToUse)
    : channels (channelsToUse),
      numSource (numSourcePixels),
      weightStride (weightStrideToUse),
      vector (usesVectorUnits()),
      firstTap (firstTaps),
      numTaps (tapCounts),
      weights (tapWeights)
{
    jassert (channels == 3 || channels == 4);
    jassert (weightStride % 4 == 0 && firstTap.size() == numTaps.size());
    jassert (weights.size() == firstTap.size() * (size_t) weightStride);

    if (! vector)
        return;

    // Pairs as far as a pixel's last group of four taps reaches, zeros past the row.
    pairsLength = (size_t) ((numSource + weightStride) / 2 + 4) * 8;
    pairs.assign (pairsLength * 2 * maxRows, 0);

    spreadWeights.assign (weights.size() * 2, 0);

    for (size_t i = 0; i + 1 < weights.size(); i += 2)
    {
        const auto pair = (juce::int32) ((juce::uint32) (juce::uint16) weights[i] | ((juce::uint32) (juce::uint16) weights[i + 1] << 16));
        const auto group = i / 4, half = (i / 2) % 2;

        for (size_t lane = 0; lane < 4; ++lane)
            spreadWeights[group * 8 + half * 4 + lane] = pair;
    }
}

void FixedPointFilter::filterAcross (const juce::int16* const* rows, juce::uint8* const* outs, int numRows,
                                     int outStride) noexcept
{
    jassert (numRows >= 1 && numRows <= maxRows);
    const auto numOutputs = (int) firstTap.size();

   #if PIXOLUNE_AVX2_FILTER
    if (vector)
    {
        // Up to the pair holding the pixel just past the row, which reads as zeros.
        const auto numPairs = (numSource / 2 + 2) & ~1;
        const auto ownPairs = [this] (int r) { return pairs.data() + (size_t) r * 2 * pairsLength; };

        for (int r = 0; r < numRows; ++r)
        {
            pairUpAvx2 (rows[r], channels, 0, numPairs, ownPairs (r));
            pairUpAvx2 (rows[r], channels, 1, numPairs, ownPairs (r) + pairsLength);
        }

        if (numRows == 4 && outStride == 3)
            return filterAcrossFourRowsAvx2 (pairs.data(), pairsLength, firstTap.data(), numTaps.data(), numOutputs,
                                             spreadWeights.data(), weightStride, outs);

        for (int r = 0; r < numRows; ++r)
            filterAcrossAvx2 (ownPairs (r), pairsLength, firstTap.data(), numTaps.data(), numOutputs, spreadWeights.data(),
                              weightStride, outs[r], outStride);

        return;
    }
   #endif

    for (int r = 0; r < numRows; ++r)
        filterAcrossPlain (rows[r], channels, firstTap.data(), numTaps.data(), numOutputs, weights.data(), weightStride,
                           outs[r], outStride);
}

void FixedPointFilter::allowVectorUnits (bool allowed) noexcept
{
    vectorUnitsAllowed = allowed;
}

bool FixedPointFilter::usesVectorUnits() noexcept
{
   #if PIXOLUNE_AVX2_FILTER
    return vectorUnitsAllowed && processorHasAvx2();
   #else
    return false;
   #endif
}
