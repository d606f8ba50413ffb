#pragma once

/** The sine of a float for the filter's weights, the same bits on every platform: the C
    libraries' sinf differ (MinGW's and Wine's are not glibc's), and a weight one bit apart can
    turn a pixel. Gives exactly what glibc 2.36's sinf gives on x86-64 for |x| < 120 (its
    algorithm, with the fused multiply-adds of its FMA variant where the processor has them, as
    glibc picks), so Linux's pictures are what they were. Larger arguments go to std::sin. */
struct FilterSine final
{
    FilterSine() = delete;

    static float of (float x) noexcept;
};
