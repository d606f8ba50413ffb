/*
 * Checks in one table of cases that HelpPageText puts the given list of formats between each pair
 * of markers in a page and leaves other text alone.
 */
#include <gtest/gtest.h>

#include "mainscreen/HelpPageText.h"

TEST (HelpPageText, FillsEveryMarkedListWithTheFormatsRead)
{
    struct Case
    {
        const char* page;
        const char* expected;
    };

    // The markers stay in the result, so a page that was filled once can be filled again.
    const Case cases[] {
        { "Reads <!--formats-->PNG, HEIC or AVIF<!--/formats-->.", "Reads <!--formats-->PNG or GIF<!--/formats-->." },
        { "<!--formats--><!--/formats--> and <!--formats-->X<!--/formats-->",
          "<!--formats-->PNG or GIF<!--/formats--> and <!--formats-->PNG or GIF<!--/formats-->" },
        { "no list here", "no list here" },
        // A start without its end, or an end before any start, is text that is left alone.
        { "a <!--formats-->PNG", "a <!--formats-->PNG" },
        { "<!--/formats-->b <!--formats-->c", "<!--/formats-->b <!--formats-->c" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (HelpPageText::withFormats (c.page, "PNG or GIF"), juce::String (c.expected)) << c.page;
}
