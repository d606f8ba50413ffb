/*
 * Checks how output formats that would draw an identical picture from one source divide the work.
 * Layout keys group the formats; the first to ask for a key makes the picture, and later ones take
 * it once it has been shared. The calls run in that order: ask, share, isShared, then take.
 */
#include <gtest/gtest.h>

#include "resample/ImageResampler.h"
#include "resize/SharedPictures.h"

namespace
{
juce::String keyOf (int width, int height, const OutputFormat& format)
{
    // The device name is not passed on, so formats that differ only in name get equal keys.
    return ImageResampler::layoutOf (width, height, 1, format.width, format.height, format.fit, format.background).key;
}
} // namespace

TEST (SharedPictures, FormatsDrawingTheSamePictureShareIt)
{
    // From 640 x 480, 160 x 120 and 160 x 160 (bars above and below) draw the same 160 x 120
    // picture; 200 x 200 and a white 160 x 120 do not.
    const OutputFormat a { "A", 160, 120, {} }, b { "B", 160, 160, {} }, c { "C", 200, 200, {} };
    auto white = a;
    white.deviceName = "White";
    white.background = juce::Colours::white;

    // a, b and the second a have one key: three formats less the maker leave two takers. c and
    // white each stand alone, hence 0.
    const SharedPictures pictures (640, 480, 1, { a, b, c, white, a });

    ASSERT_EQ (keyOf (640, 480, a), keyOf (640, 480, b));
    EXPECT_EQ (pictures.getTakers (keyOf (640, 480, a)), 2);
    EXPECT_EQ (pictures.getTakers (keyOf (640, 480, c)), 0);
    EXPECT_EQ (pictures.getTakers (keyOf (640, 480, white)), 0);
}

TEST (SharedPictures, TheFirstMakesTheOthersTakeAndTheLastLetsItGo)
{
    const OutputFormat a { "A", 16, 12, {} };
    SharedPictures pictures (64, 48, 1, { a, a, a });
    const auto key = keyOf (64, 48, a);

    EXPECT_EQ (pictures.ask ("no such layout"), SharedPictures::Role::alone);
    EXPECT_EQ (pictures.ask (key), SharedPictures::Role::make);
    EXPECT_EQ (pictures.ask (key), SharedPictures::Role::take);
    EXPECT_FALSE (pictures.isShared (key)) << "a taker waits for the maker";

    const juce::Image canvas (juce::Image::RGB, 16, 12, true);
    pictures.share (key, canvas, { 0, 0, 16, 12 });
    EXPECT_TRUE (pictures.isShared (key));

    juce::Image taken;
    juce::Rectangle<int> area;
    EXPECT_TRUE (pictures.take (key, taken, area));
    // Image equality in JUCE means the same underlying pixel data, so this fails if the taker is
    // handed a copy.
    EXPECT_EQ (taken, canvas);
    EXPECT_EQ (area, juce::Rectangle<int> (0, 0, 16, 12));
    // Takes are counted from the three formats given at construction, not from calls to ask, which
    // returned take only once here.
    EXPECT_TRUE (pictures.take (key, taken, area));
    EXPECT_FALSE (pictures.take (key, taken, area)) << "the last taker let it go";
}

TEST (SharedPictures, AMakerWithoutACanvasLeavesTheTakersToDrawAlone)
{
    const OutputFormat a { "A", 16, 12, {} };
    SharedPictures pictures (64, 48, 1, { a, a });
    const auto key = keyOf (64, 48, a);

    EXPECT_EQ (pictures.ask (key), SharedPictures::Role::make);
    pictures.share (key, {}, {});

    juce::Image taken;
    juce::Rectangle<int> area;
    // Sharing a null image still counts as shared, which ends a taker's wait; the failed take then
    // tells it to draw for itself.
    EXPECT_TRUE (pictures.isShared (key));
    EXPECT_FALSE (pictures.take (key, taken, area));
}
