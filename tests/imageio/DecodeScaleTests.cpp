#include <gtest/gtest.h>

#include "imageio/DecodeScale.h"
#include "imageio/ImageDecoders.h"
#include "tests/support/ExifFixtures.h"
#include "tests/support/TestHelpers.h"

namespace
{
using Fit = CanvasFit;
using Target = DecodeScale::Target;
} // namespace

TEST (DecodeScale, NeededSizeFollowsTheFit)
{
    struct Case
    {
        int width, height;
        Target target;
        juce::Point<int> expected;
    };

    const Case cases[] {
        { 5120, 2880, { 1080, 1080, Fit::contain }, { 1080, 608 } },   // 607.5 rounded up
        { 5120, 2880, { 1080, 1080, Fit::cover }, { 1920, 1080 } },
        { 5120, 2880, { 1080, 1080, Fit::exact }, { 1080, 1080 } },
        { 2880, 5120, { 1080, 1920, Fit::contain }, { 1080, 1920 } },   // the same aspect: exactly the canvas
        { 800, 600, { 1600, 1600, Fit::contain }, { 800, 600 } },       // enlarging needs every pixel, no more
        { 800, 600, { 100, 2000, Fit::exact }, { 100, 600 } },          // each axis on its own, capped
        { 800, 600, { 0, 100, Fit::contain }, { 800, 600 } },           // no area: nothing to judge by
    };

    for (const auto& c : cases)
        EXPECT_EQ (DecodeScale::neededSize (c.width, c.height, c.target), c.expected)
            << c.width << " x " << c.height << " to " << c.target.width << " x " << c.target.height << " fit " << (int) c.target.fit;
}

TEST (DecodeScale, SmallestJpegScaleServingEveryTarget)
{
    struct Case
    {
        int width, height;
        std::vector<Target> targets;
        int eighths;
    };

    const Case cases[] {
        { 5120, 2880, { { 1080, 1080, Fit::contain } }, 2 },                                   // 1280 x 720
        { 5120, 2880, { { 192, 192, Fit::contain }, { 512, 512, Fit::contain } }, 1 },         // 640 x 360
        { 5120, 2880, { { 192, 192, Fit::contain }, { 1080, 1080, Fit::contain } }, 2 },       // the largest need wins
        { 5120, 2880, { { 512, 512, Fit::cover } }, 2 },                                       // 911 x 512 needed
        { 5120, 2880, { { 512, 512, Fit::exact } }, 2 },                                       // 512 high
        { 5120, 2880, { { 1920, 1080, Fit::contain } }, 3 },                                   // 1920 x 1080 exactly
        { 5120, 2880, { { 3840, 2160, Fit::contain }, { 100, 100, Fit::contain } }, 6 },
        { 5120, 2880, { { 5120, 2880, Fit::contain } }, 8 },
        { 800, 600, { { 4000, 4000, Fit::contain } }, 8 },                                     // enlarged: full size
        { 801, 601, { { 101, 101, Fit::contain } }, 1 },                                       // 101 x 76 rounded up
        { 799, 599, { { 101, 101, Fit::contain } }, 2 },                                       // 100 x 75 would be short
        { 800, 600, {}, 8 },                                                                   // no targets: full size
    };

    for (const auto& c : cases)
        EXPECT_EQ (DecodeScale::jpegEighths (c.width, c.height, c.targets), c.eighths)
            << c.width << " x " << c.height << " first target " << (c.targets.empty() ? 0 : c.targets.front().width);
}

TEST (DecodeScale, AQuarterTurnedJpegIsShrunkForItsUprightCanvas)
{
    // Stored 800 x 400 and turned by EXIF to 400 x 800; the portrait canvas needs 100 x 200 upright.
    for (const auto orientation : { 6, 8, 5, 7 })
    {
        Tiff tiff;
        tiff.orientation = (size_t) orientation;
        const auto file = jpegWithExif (tiff, solidImage (800, 400, juce::Colours::orange));

        DecodeOptions options;
        options.targets = { { 100, 200, Fit::contain } };
        juce::String error;
        const auto image = ImageDecoders::decode (file.data(), file.size(), options, &error);

        ASSERT_TRUE (image.isValid()) << error;
        EXPECT_EQ (image.getWidth(), 100) << "orientation " << orientation;
        EXPECT_EQ (image.getHeight(), 200) << "orientation " << orientation;
    }

    // Upright, the same file serves a landscape canvas at the same scale.
    const auto plain = jpegWithExif (Tiff {}, solidImage (800, 400, juce::Colours::orange));
    DecodeOptions options;
    options.targets = { { 200, 100, Fit::contain } };
    const auto image = ImageDecoders::decode (plain.data(), plain.size(), options);
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (200, 100));
}

TEST (DecodeScale, AReducedCopyServesFormatsThatNeedNoMoreOfThePicture)
{
    struct Case
    {
        int width, height, reduction;
        Target target;
        bool served;
    };

    const Case cases[] {
        { 3200, 1800, 2, { 1080, 1080, Fit::contain }, true },    // 1080 x 608 of 1600 x 900
        { 3200, 1800, 2, { 1920, 1080, Fit::contain }, false },   // 1920 wide is more than half
        { 3200, 1800, 2, { 1600, 900, Fit::contain }, true },     // exactly half
        { 3201, 1801, 2, { 1601, 901, Fit::contain }, false },    // half rounded down is short by one
        { 3200, 1800, 2, { 1080, 1080, Fit::cover }, false },     // 1920 x 1080 covers it
        { 3200, 1800, 2, { 512, 1000, Fit::exact }, false },      // each axis on its own: 1000 of 1800
        { 3200, 1800, 2, { 4000, 4000, Fit::contain }, false },   // enlarged
        { 1, 1, 2, { 1, 1, Fit::contain }, false },               // nothing to halve
        { 3200, 1800, 2, { 0, 100, Fit::contain }, false },
        { 3200, 1800, 4, { 800, 600, Fit::contain }, true },      // 800 x 450: exactly a quarter across
        { 3200, 1800, 4, { 1080, 1080, Fit::contain }, false },   // served by the half only
        { 3, 3, 4, { 1, 1, Fit::contain }, false },               // smaller than one block
    };

    for (const auto& c : cases)
        EXPECT_EQ (DecodeScale::reducedServes (c.width, c.height, c.reduction, c.target), c.served)
            << c.width << " x " << c.height << " / " << c.reduction << " to " << c.target.width << " x "
            << c.target.height << " fit " << (int) c.target.fit;

    EXPECT_TRUE (DecodeScale::reducedServesAny (3200, 1800, 2, { { 1920, 1080, Fit::contain }, { 512, 512, Fit::contain } }));
    EXPECT_FALSE (DecodeScale::reducedServesAny (3200, 1800, 2, { { 1920, 1080, Fit::contain } }));
    EXPECT_FALSE (DecodeScale::reducedServesAny (3200, 1800, 2, {}));

    // Each format reads the most reduced copy that serves it, of those there are.
    EXPECT_EQ (DecodeScale::reductionFor (3200, 1800, 4, { 512, 512, Fit::contain }), 4);
    EXPECT_EQ (DecodeScale::reductionFor (3200, 1800, 2, { 512, 512, Fit::contain }), 2);
    EXPECT_EQ (DecodeScale::reductionFor (3200, 1800, 4, { 1080, 1080, Fit::contain }), 2);
    EXPECT_EQ (DecodeScale::reductionFor (3200, 1800, 4, { 1920, 1080, Fit::contain }), 1);
    EXPECT_EQ (DecodeScale::reductionFor (3200, 1800, 1, { 512, 512, Fit::contain }), 1);
}
