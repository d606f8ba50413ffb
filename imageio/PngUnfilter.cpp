/*
 * Turns PNG-filtered rows back into plain sample bytes by adding to each filtered byte a
 * prediction made from its left, upper and upper-left neighbours, modulo 256. The entry point
 * refuses unknown filter types, copies unfiltered rows, and offers the rest to the SSE2 loops
 * where the build has them; whatever those decline goes through the byte loop, which gives the
 * same bytes. No state is kept between calls, so rows must be restored top to bottom, with the
 * already restored row above passed as `previous`.
 */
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

// With p = a + b - c, the three distances reduce to the differences below. For a = 10, b = 20, c =
// 12 they are 8, 2 and 6, so b is chosen. Ties go to a, then b, then c; another order would decode
// different pixels.
int paethPredictor (int a, int b, int c) noexcept
{
    const auto pa = std::abs (b - c);
    const auto pb = std::abs (a - c);
    const auto pc = std::abs (a + b - 2 * c);

    if (pa <= pb && pa <= pc)
        return a;

    return pb <= pc ? b : c;
}

// Works in int so the average keeps its ninth bit: 200 and 100 give 150, where a byte sum would
// wrap to 44 and give 22.
template <uint8_t filterType>
int predict (int a, int b, int c) noexcept
{
    if constexpr (filterType == sub)
        return a;
    else if constexpr (filterType == up)
        return b;
    else if constexpr (filterType == average)
        return (a + b) >> 1;
    else
        return paethPredictor (a, b, c);
}

/** Byte by byte, left to right. Left of the first pixel, and above the first row, are zeros. */
template <uint8_t filterType>
void unfilterBytes (const uint8_t* in, uint8_t* out, const uint8_t* previous, size_t length, size_t bpp) noexcept
{
    // The first pixel has no left neighbour; the test against `length` covers rows shorter than
    // one pixel.
    for (size_t i = 0; i < length && i < bpp; ++i)
        out[i] = (uint8_t) (in[i] + predict<filterType> (0, previous != nullptr ? previous[i] : 0, 0));

    if (previous == nullptr)
        for (size_t i = bpp; i < length; ++i)
            out[i] = (uint8_t) (in[i] + predict<filterType> (out[i - bpp], 0, 0));
    else
        for (size_t i = bpp; i < length; ++i)
            out[i] = (uint8_t) (in[i] + predict<filterType> (out[i - bpp], previous[i], previous[i - bpp]));
}

#if PIXOLUNE_PNG_SSE2
// Whole pixels of 3 or 4 bytes move through a register, so a row costs one step per pixel
// rather than one per byte.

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
    // The pack saturates rather than wraps, so lanes must already be within 0 to 255. Only `bpp`
    // bytes are written, which drops the unused fourth lane of a 3-byte pixel.
    const auto value = (uint32_t) _mm_cvtsi128_si32 (_mm_packus_epi16 (pixel, pixel));
    std::memcpy (p, &value, bpp);
}

__m128i absolute (__m128i x) noexcept
{
    // SSE2 has no 16-bit absolute value, hence the larger of x and -x.
    return _mm_max_epi16 (x, _mm_sub_epi16 (_mm_setzero_si128(), x));
}

// Wraps each sum modulo 256: 200 + 100 becomes 44, where packing 300 directly would give 255.
__m128i lowBytes (__m128i x) noexcept
{
    return _mm_and_si128 (x, _mm_set1_epi16 (0xff));
}

// `a` carries the pixel just restored into the next step, so pixels must go in order, and only the
// channels within one pixel run in parallel.
template <size_t bpp>
void averagePixels (const uint8_t* in, uint8_t* out, const uint8_t* previous, size_t length) noexcept
{
    auto a = _mm_setzero_si128();

    for (size_t i = 0; i < length; i += bpp)
    {
        const auto last = i + bpp == length;
        const auto b = loadPixel<bpp> (previous + i, last);
        a = lowBytes (_mm_add_epi16 (loadPixel<bpp> (in + i, last), _mm_srli_epi16 (_mm_add_epi16 (a, b), 1)));
        storePixel<bpp> (out + i, a);
    }
}

template <size_t bpp>
void paethPixels (const uint8_t* in, uint8_t* out, const uint8_t* previous, size_t length) noexcept
{
    auto a = _mm_setzero_si128();
    auto c = _mm_setzero_si128();

    for (size_t i = 0; i < length; i += bpp)
    {
        const auto last = i + bpp == length;
        const auto b = loadPixel<bpp> (previous + i, last);
        // Signed 16-bit lanes hold these differences, and their sum p - c of at most 510 either
        // way, without overflow.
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

        a = lowBytes (_mm_add_epi16 (loadPixel<bpp> (in + i, last), predicted));
        storePixel<bpp> (out + i, a);
        // The pixel above this one is the upper-left neighbour of the next, which saves loading it
        // again.
        c = b;
    }
}

template <size_t bpp>
bool unfilterPixels (uint8_t filterType, const uint8_t* in, uint8_t* out, const uint8_t* previous, size_t length) noexcept
{
    // Whole pixels are required because the loops spot the last one by `i + bpp == length`;
    // missing it would let a 4-byte load run past the row. False means nothing was written, so the
    // caller can still take the byte loop.
    if (previous == nullptr || length % bpp != 0)
        return false;

    if (filterType == average)
        averagePixels<bpp> (in, out, previous, length);
    else if (filterType == paeth)
        paethPixels<bpp> (in, out, previous, length);
    else
        return false;

    return true;
}
#endif
} // namespace

bool PngUnfilter::unfilterRow (uint8_t filterType, const uint8_t* filtered, uint8_t* out, const uint8_t* previous, size_t length,
                               int bytesPerPixel) noexcept
{
    // Refused before `out` is touched.
    if (filterType > paeth)
        return false;

    if (filterType == none)
    {
        // Allows `filtered` and `out` to overlap.
        std::memmove (out, filtered, length);
        return true;
    }

#if PIXOLUNE_PNG_SSE2
    // Sub and Up run about as fast byte by byte.
    if ((bytesPerPixel == 3 && unfilterPixels<3> (filterType, filtered, out, previous, length))
        || (bytesPerPixel == 4 && unfilterPixels<4> (filterType, filtered, out, previous, length)))
        return true;
#endif

    // The distance back to the left neighbour; it must be at least 1, or a byte would be predicted
    // from itself.
    const auto bpp = (size_t) bytesPerPixel;

    switch (filterType)
    {
        case sub:     unfilterBytes<sub> (filtered, out, previous, length, bpp); break;
        case up:      unfilterBytes<up> (filtered, out, previous, length, bpp); break;
        case average: unfilterBytes<average> (filtered, out, previous, length, bpp); break;
        // Only Paeth can reach this, as the checks above have dealt with 0 and anything over 4.
        default:      unfilterBytes<paeth> (filtered, out, previous, length, bpp); break;
    }

    return true;
}
