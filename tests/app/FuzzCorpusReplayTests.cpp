#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
juce::Array<juce::File> filesOf (const juce::String& folder, const char* target)
{
    return juce::File (PIXOLUNE_FUZZ_DIR).getChildFile (folder).getChildFile (target)
        .findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
}

std::vector<std::string> targetNames()
{
    std::vector<std::string> names;
    for (auto* t = FuzzTargets::begin(); t != FuzzTargets::end(); ++t)
        names.emplace_back (t->name);
    return names;
}
} // namespace

class FuzzCorpusReplay : public ::testing::TestWithParam<std::string>
{
};

// Every seed and every input that once broke a reader goes through the reader again; a
// regression shows as a crash, an abort or a sanitizer report in this test.
TEST_P (FuzzCorpusReplay, EverySeedAndRegressionCaseReadsWithoutFault)
{
    const auto* target = FuzzTargets::find (GetParam().c_str());
    ASSERT_NE (target, nullptr);

    const auto seeds = filesOf ("corpus", target->name);
    EXPECT_FALSE (seeds.isEmpty()) << "a fuzz target without seeds starts blind";

    auto cases = seeds;
    cases.addArray (filesOf ("regressions", target->name));
    for (const auto& file : cases)
    {
        SCOPED_TRACE (file.getFullPathName().toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        target->run (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
    }
}

INSTANTIATE_TEST_SUITE_P (Targets, FuzzCorpusReplay, ::testing::ValuesIn (targetNames()),
                          [] (const auto& info) { return info.param; });
