#pragma once

#include <cstddef>
#include <cstdint>

/** The readers of outside input, each as one function of raw bytes, shared by the fuzzers and
    by the test that replays their corpora. A finding shows as a sanitizer report or a crash;
    the functions themselves only check what a reader promises (for example that every link
    lies inside the text it came from) and abort when that is broken. */
class FuzzTargets final
{
public:
    FuzzTargets() = delete;

    using Function = void (*) (const uint8_t* data, size_t size);

    struct Target
    {
        const char* name;
        Function run;
        bool needsMessageManager;
    };

    /** Every target; a fuzzer binary and a corpus folder are named after each. */
    static const Target* begin() noexcept;
    static const Target* end() noexcept;

    /** The target of this name, or null. */
    static const Target* find (const char* name) noexcept;

    /** Pictures larger than this are refused by the image targets, as the job refuses
        pictures over its limit; small enough that a fuzzer never waits on a huge decode. */
    static constexpr int64_t maxPixels = 4'000'000;
};
