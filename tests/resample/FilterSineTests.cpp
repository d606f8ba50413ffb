#include <gtest/gtest.h>

#include "resample/FilterSine.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__GLIBC__)
// The filter's weights, and so every picture, were made with glibc's sinf; its own sine must
// give the same bits, on either of the processor paths glibc picks between.
TEST (FilterSine, GivesGlibcsBitsAcrossTheFiltersArguments)
{
    std::uint32_t last;
    const auto top = 120.0f;
    std::memcpy (&last, &top, sizeof (last));
    int mismatches = 0;

    // Every 61st float up to 120, both signs: tiny, reduced and unreduced arguments alike.
    for (std::uint32_t bits = 0; bits < last && mismatches < 5; bits += 61)
    {
        for (const auto sign : { 0u, 0x80000000u })
        {
            const auto word = bits | sign;
            float x;
            std::memcpy (&x, &word, sizeof (x));
            const auto mine = FilterSine::of (x), glibcs = std::sin (x);

            if (std::memcmp (&mine, &glibcs, sizeof (mine)) != 0)
            {
                ADD_FAILURE() << "sin (" << std::hexfloat << x << ") is " << mine << ", glibc says " << glibcs;
                ++mismatches;
            }
        }
    }
}
#endif

TEST (FilterSine, BeyondItsRangeItIsTheLibrarysSine)
{
    for (const auto x : { 120.0f, -500.25f, 1.0e6f })
        EXPECT_EQ (FilterSine::of (x), std::sin (x));

    EXPECT_TRUE (std::isnan (FilterSine::of (std::nanf (""))));
}
