/*
 * Works out the sine of a float in double precision and rounds to float at the end. An argument
 * below 120 in size is reduced by the nearest whole number of quarter turns, n, which then chooses
 * a sine or cosine polynomial for the remainder; other arguments go to std::sin. The same steps
 * are compiled as plain code and, where the compiler allows it, as fused code, and a processor
 * check picks between them.
 */
#include "resample/FilterSine.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// The algorithm and constants of glibc's sinf (sysdeps/ieee754/flt-32/s_sinf.c, s_sincosf.h,
// s_sincosf_data.c; LGPL-2.1-or-later, by ARM), for the arguments below 120.
namespace
{
struct Polynomial
{
    // These multiply x^0, x^2, x^4, x^6 and x^8, and the sine's multiply x^3, x^5 and x^7. The
    // sine's first term is x itself, so it has no entry.
    double c0, c1, c2, c3, c4; // cosine, negated in the second entry
    double s1, s2, s3;         // sine
};

// Bit 1 of n picks the entry. Only the cosine changes sign between the two, because the sine gets
// its sign through x.
constexpr Polynomial polynomials[2] {
    { 0x1p0, -0x1.ffffffd0c621cp-2, 0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10, 0x1.99343027bf8c3p-16,
      -0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13 },
    { -0x1p0, 0x1.ffffffd0c621cp-2, -0x1.55553e1068f19p-5, 0x1.6c087e89a359dp-10, -0x1.99343027bf8c3p-16,
      -0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13 }
};

// Indexed by n & 3, which suits a negative n too: -1 gives 3. An odd n uses the cosine, which
// reads only x squared, so just entries 0 and 2 affect the result. For 3, n is 2 and the remainder
// 3 - pi is -0.1416; the sign makes it 0.1416, whose sine is 0.1411.
constexpr double signs[4] { 1.0, -1.0, -1.0, 1.0 };
// The scale leaves 24 fraction bits in the integer, so adding 0x800000 (one half) and shifting
// right by 24 rounds to the nearest quarter turn. For 2 the quotient is 1.273, n is 1, and the
// remainder 0.4292 has the cosine 0.9093. An argument below 120 stays under 77 * 2^24, which fits
// an int32; from about 201 the cast would overflow.
constexpr double halfPiInverseScaled = 0x1.45F306DC9C883p+23; // 2 / pi, times 2^24
constexpr double halfPi = 0x1.921FB54442D18p0;

// Keeps the exponent and the top three fraction bits and drops the sign, so comparing two results
// compares magnitudes, but coarsely: 0x1.921FB6p-1f (pi / 4) counts as 0.75. Between 0.75 and pi /
// 4 n comes out as 0, so the reduction changes nothing.
std::uint32_t top12 (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return (bits >> 20) & 0x7ff;
}

// Written out once; each variant below is compiled from it, the FMA one with the multiply-adds
// fused where GCC fuses them in glibc's own build (-mfma -mavx2).
#define PIXOLUNE_FILTER_SINE_BODY                                                                         \
    const double x0 = y;                                                                                   \
                                                                                                           \
    if (top12 (y) < top12 (0x1p-12f))                                                                      \
        return y;                                                                                          \
                                                                                                           \
    const Polynomial* p = &polynomials[0];                                                                 \
    double x = x0;                                                                                         \
    int n = 0;                                                                                             \
                                                                                                           \
    if (top12 (y) >= top12 (0x1.921FB6p-1f))                                                               \
    {                                                                                                      \
        const double r = x0 * halfPiInverseScaled;                                                         \
        n = ((std::int32_t) r + 0x800000) >> 24;                                                           \
        const double reduced = x0 - n * halfPi;                                                            \
        const double s = signs[n & 3];                                                                     \
                                                                                                           \
        if ((n & 2) != 0)                                                                                  \
            p = &polynomials[1];                                                                           \
                                                                                                           \
        x = reduced * s;                                                                                   \
        const double x2 = reduced * reduced;                                                               \
        return poly (x, x2, p, n);                                                                         \
    }                                                                                                      \
                                                                                                           \
    return poly (x, x * x, p, 0);

// x2 must be the square of x. Despite its name, x7 holds x^5, and s1 brings in the x^7 term. The
// grouping decides where roundings fall, so reordering the terms can change the last bit.
#define PIXOLUNE_FILTER_SINE_POLY                                                                          \
    if ((n & 1) == 0)                                                                                      \
    {                                                                                                      \
        const double x3 = x * x2;                                                                          \
        const double s1 = p->s2 + x2 * p->s3;                                                              \
        const double x7 = x3 * x2;                                                                         \
        const double s = x + x3 * p->s1;                                                                   \
        return (float) (s + x7 * s1);                                                                      \
    }                                                                                                      \
                                                                                                           \
    const double x4 = x2 * x2;                                                                             \
    const double c2 = p->c3 + x2 * p->c4;                                                                  \
    const double c1 = p->c0 + x2 * p->c1;                                                                  \
    const double x6 = x4 * x2;                                                                             \
    const double c = c1 + x4 * p->c2;                                                                      \
    return (float) (c + x6 * c2);

// Plain SSE2 code has no fused multiply-add, whatever -ffp-contract says.
inline float polyPlain (double x, double x2, const Polynomial* p, int n) noexcept
{
    PIXOLUNE_FILTER_SINE_POLY
}

// Below 2^-12 the argument is returned as its own sine: the cube term left out is under 2^-26 of
// it, less than half a unit in the last place.
float sinePlain (float y) noexcept
{
    // The shared body calls poly by name, so this local ties it to the matching polynomial.
    const auto poly = polyPlain;
    PIXOLUNE_FILTER_SINE_BODY
}

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
 #define PIXOLUNE_FILTER_SINE_FMA 1

// The fusing must not depend on the language mode's default (off for -std=c++17, fast for gnu++17).
#pragma GCC push_options
#pragma GCC optimize("fp-contract=fast")

__attribute__ ((target ("fma,avx2"))) inline float polyFused (double x, double x2, const Polynomial* p, int n) noexcept
{
    PIXOLUNE_FILTER_SINE_POLY
}

// Must run only after hasFma has returned true, since a processor without these instructions would
// fault on them.
__attribute__ ((target ("fma,avx2"))) float sineFused (float y) noexcept
{
    const auto poly = polyFused;
    PIXOLUNE_FILTER_SINE_BODY
}

#pragma GCC pop_options

bool hasFma() noexcept
{
    // Being static, this asks the processor once, on the first call. Both features are required
    // because the fused functions are compiled for both.
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx2");
    }();
    return has;
}
#else
 #define PIXOLUNE_FILTER_SINE_FMA 0
#endif

#undef PIXOLUNE_FILTER_SINE_BODY
#undef PIXOLUNE_FILTER_SINE_POLY
} // namespace

float FilterSine::of (float x) noexcept
{
    // Written as a negated "less than" so that NaN, which fails every comparison, goes to std::sin
    // along with infinity and never reaches the integer cast.
    if (! (std::abs (x) < 120.0f))
        return std::sin (x);

#if PIXOLUNE_FILTER_SINE_FMA
    if (hasFma())
        return sineFused (x);
#endif

    return sinePlain (x);
}
