#include "imageio/PngUnfilter.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define PIXOLUNE_PNG_SSE2 1
#else
 #define PIXOLUNE_PNG_SSE2 0
#endif

namespace
{
constexpr uint8_t none = 0, sub = 1, up = 2, average = 3, paeth = 4;

uint8_t paethPredictor (int a, int b, int c) noexcept
{
    const auto pa = std::abs (b - c);
    const auto pb = std::abs (a - c);
    const auto pc = std::abs (a + b - 2 * c);

    if (pa <= pb && pa <= pc)
        return (uint8_t) a;

    return (uint8_t) (pb <= pc ? b : c);
}

void unfilterScalar (uint8_t filterType, uint8_t* row, const uint8_t* previous, size_t length, size_t bpp) noexcept
{
    switch (filterType)
    {
        case sub:
            for (size_t i = bpp; i < length; ++i)
                row[i] = (uint8_t) (row[i] + row[i - bpp]);
            break;

        case up:
            for (size_t i = 0; i < length; ++i)
                row[i] = (uint8_t) (row[i] + previous[i]);
            break;

        case average:
            for (size_t i = 0; i < bpp && i < length; ++i)
                row[i] = (uint8_t) (row[i] + (previous[i] >> 1));

            for (size_t i = bpp; i < length; ++i)
                row[i] = (uint8_t) (row[i] + ((row[i - bpp] + previous[i]) >> 1));
            break;

        case paeth:
            for (size_t i = 0; i < bpp && i < length; ++i)
                row[i] = (uint8_t) (row[i] + previous[i]);

            for (size_t i = bpp; i < length; ++i)
                row[i] = (uint8_t) (row[i] + paethPredictor (row[i - bpp], previous[i], previous[i - bpp]));
            break;

        default:
            break;
    }
}

#if PIXOLUNE_PNG_SSE2
// Whole pixels of 3 or 4 bytes move through a register, so a row costs one step per pixel
// rather than one per byte; the bytes are read and written exactly, never past the row.
/** A pixel's bytes in 16-bit lanes. A 3-byte pixel with a byte after it in the row is read
    as four, its fourth lane unused: putting three bytes together would stall the load. */
template <size_t bpp>
__m128i loadPixel (const uint8_t* p, bool lastInRow) noexcept
{
    uint32_t value = 0;

    if (bpp == 4 || ! lastInRow)
        std::memcpy (&value, p, 4);
    else
        std::memcpy (&value, p, bpp);

    return _mm_unpacklo_epi8 (_mm_cvtsi32_si128 ((int) value), _mm_setzero_si128());
}

template <size_t bpp>
void storePixel (uint8_t* p, __m128i pixel) noexcept
{
    const auto value = (uint32_t) _mm_cvtsi128_si32 (_mm_packus_epi16 (pixel, pixel));
    std::memcpy (p, &value, bpp);
}

__m128i absolute (__m128i x) noexcept
{
    return _mm_max_epi16 (x, _mm_sub_epi16 (_mm_setzero_si128(), x));
}

__m128i lowBytes (__m128i x) noexcept
{
    return _mm_and_si128 (x, _mm_set1_epi16 (0xff));
}

template <size_t bpp>
void averageSse2 (uint8_t* row, const uint8_t* previous, size_t length) noexcept
{
    auto a = _mm_setzero_si128();

    for (size_t i = 0; i < length; i += bpp)
    {
        const auto b = loadPixel<bpp> (previous + i, i + bpp == length);
        a = lowBytes (_mm_add_epi16 (loadPixel<bpp> (row + i, i + bpp == length), _mm_srli_epi16 (_mm_add_epi16 (a, b), 1)));
        storePixel<bpp> (row + i, a);
    }
}

template <size_t bpp>
void paethSse2 (uint8_t* row, const uint8_t* previous, size_t length) noexcept
{
    auto a = _mm_setzero_si128();
    auto c = _mm_setzero_si128();

    for (size_t i = 0; i < length; i += bpp)
    {
        const auto b = loadPixel<bpp> (previous + i, i + bpp == length);
        const auto towardsA = _mm_sub_epi16 (b, c);   // p - a
        const auto towardsB = _mm_sub_epi16 (a, c);   // p - b
        const auto pa = absolute (towardsA);
        const auto pb = absolute (towardsB);
        const auto pc = absolute (_mm_add_epi16 (towardsA, towardsB));
        const auto smallest = _mm_min_epi16 (pc, _mm_min_epi16 (pa, pb));

        // a where pa is smallest, else b where pb is, else c: the predictor's order of ties.
        const auto pickA = _mm_cmpeq_epi16 (pa, smallest);
        const auto pickB = _mm_andnot_si128 (pickA, _mm_cmpeq_epi16 (pb, smallest));
        const auto pickC = _mm_andnot_si128 (_mm_or_si128 (pickA, pickB), _mm_set1_epi16 (-1));
        const auto predicted = _mm_or_si128 (_mm_or_si128 (_mm_and_si128 (pickA, a), _mm_and_si128 (pickB, b)),
                                             _mm_and_si128 (pickC, c));

        a = lowBytes (_mm_add_epi16 (loadPixel<bpp> (row + i, i + bpp == length), predicted));
        storePixel<bpp> (row + i, a);
        c = b;
    }
}
#endif
} // namespace

bool PngUnfilter::unfilterRow (uint8_t filterType, uint8_t* row, const uint8_t* previous, size_t length, int bytesPerPixel) noexcept
{
    if (filterType > paeth)
        return false;

    if (filterType == none || length == 0)
        return true;

    const auto bpp = (size_t) bytesPerPixel;

    // Above the first row is a row of zeros: Up changes nothing, Average and Paeth see only the left.
    if (previous == nullptr)
    {
        if (filterType == up)
            return true;

        for (size_t i = bpp; i < length; ++i)
            row[i] = (uint8_t) (row[i] + (filterType == average ? row[i - bpp] >> 1 : row[i - bpp]));

        return true;
    }

#if PIXOLUNE_PNG_SSE2
    if ((filterType == average || filterType == paeth) && (bpp == 3 || bpp == 4) && length % bpp == 0)
    {
        if (filterType == average)
            (bpp == 3 ? averageSse2<3> : averageSse2<4>) (row, previous, length);
        else
            (bpp == 3 ? paethSse2<3> : paethSse2<4>) (row, previous, length);

        return true;
    }
#endif

    unfilterScalar (filterType, row, previous, length, bpp);
    return true;
}
