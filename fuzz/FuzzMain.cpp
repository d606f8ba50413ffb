// One libFuzzer entry per target; PIXOLUNE_FUZZ_TARGET names it.
#include "fuzz/FuzzTargets.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
const FuzzTargets::Target& theTarget()
{
    static const auto* target = FuzzTargets::find (PIXOLUNE_FUZZ_TARGET);
    if (target == nullptr)
    {
        std::fprintf (stderr, "no fuzz target named %s\n", PIXOLUNE_FUZZ_TARGET);
        std::abort();
    }
    return *target;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Components need JUCE's message manager; it lives as long as the process.
    if (theTarget().needsMessageManager)
        [[maybe_unused]] static auto* juceInit = new juce::ScopedJuceInitialiser_GUI();

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    theTarget().run (data, size);
    return 0;
}
