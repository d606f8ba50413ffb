/*
 * Checks QelDropShadower by building small component trees in memory and reading back bounds,
 * child order and pixels. The geometry cases compare the shadower's bounds and shadow path with
 * values worked out by hand from target, radius and offset. The rendering cases either snapshot
 * the parent, which paints page, shadow and target in their stacking order, or call paint directly
 * on an image. Each shadower is made after its target has its bounds and, where there is one, its
 * parent, because the constructor takes both from the target.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"
#include "widgets/QelDropShadower.h"

namespace
{
/** Paints itself in one colour, or not at all when the colour is transparent. */
struct SolidComponent final : juce::Component
{
    // With transparentBlack the fill leaves no mark, so whatever lies behind the component stays
    // fully visible in a snapshot.
    explicit SolidComponent (juce::Colour c) : colour (c) {}
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    juce::Colour colour;
};

/** A white parent holding one blue 100 x 40 widget at (10, 20), like a description's page. */
struct ShadowFixture
{
    // The target is placed and added before makeShadower can be called, since the shadower works
    // out its bounds and finds its parent while it is constructed.
    ShadowFixture()
    {
        page.setBounds (0, 0, 200, 120);
        target.setBounds (10, 20, 100, 40);
        page.addAndMakeVisible (target);
    }

    // An empty outline makes the shadow take the target's rectangle. The caller's shadower is
    // declared after the fixture, so it is destroyed before the page and target it belongs to.
    std::unique_ptr<QelDropShadower> makeShadower (juce::Colour colour, int radius, juce::Point<int> offset, juce::Path outline = {})
    {
        return std::make_unique<QelDropShadower> (&target, colour, radius, offset, std::move (outline));
    }

    // Paints the page and then its children from back to front, so the target covers the part of
    // the shadow that lies beneath it.
    juce::Image render() { return page.createComponentSnapshot (page.getLocalBounds(), false); }

    SolidComponent page { juce::Colours::white };
    SolidComponent target { juce::Colours::blue };
};

bool isRed (juce::Colour c)     { return c.getRed() == 255 && c.getGreen() < 4 && c.getBlue() < 4; }
bool isWhite (juce::Colour c)   { return c.getRed() == 255 && c.getGreen() == 255 && c.getBlue() == 255; }
// Reads only the red channel, which is enough for a black shadow over white: white gives 0 and
// black 255. Pure blue also gives 255, so the figure means something only outside the blue target.
int darkness (juce::Colour c)   { return 255 - c.getRed(); }

/** The number of pixels in which two equally sized pictures differ at all. */
int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    // -1 can never equal the expected 0, so a size mismatch fails the comparison instead of
    // passing as no difference.
    if (a.getBounds() != b.getBounds())
        return -1;

    int different = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++different;

    return different;
}

/** What the shadower paints over white, at its current size. */
juce::Image paintOverWhite (QelDropShadower& shadower)
{
    // White behind the shadow makes its alpha show up as darkness, and both helpers start from the
    // same picture so that their results can be compared pixel by pixel.
    auto image = solidImage (shadower.getWidth(), shadower.getHeight(), juce::Colours::white, juce::Image::ARGB);
    juce::Graphics g (image);
    shadower.paint (g);
    return image;
}

/** Its shadow blurred afresh over white, as if nothing were kept between paints. */
juce::Image freshShadowOverWhite (const QelDropShadower& shadower)
{
    auto image = solidImage (shadower.getWidth(), shadower.getHeight(), juce::Colours::white, juce::Image::ARGB);
    juce::Graphics g (image);
    // Goes through the shadow description and path directly and never calls the shadower's paint,
    // so a blur kept inside the shadower cannot influence this reference picture.
    shadower.getShadow().drawForPath (g, shadower.getShadowPath());
    return image;
}

} // namespace

// The bounds are the target moved by the offset and grown by the radius on each side. In the first
// case x = 10 + 2 - 5 = 7, y = 20 + 3 - 5 = 18 and the size is 110 x 50. The path is in the
// shadower's own coordinates and leaves the offset out: the target's corner lands at (10 - 7, 20 -
// 18) = (3, 2).
TEST (QelDropShadowerGeometry, PlacesItselfAndItsOutlineAroundTheTarget)
{
    juce::Path disc;
    disc.addEllipse (4.0f, 4.0f, 52.0f, 52.0f);

    struct Case
    {
        const char* what;
        juce::Rectangle<int> targetBounds;
        int radius;
        juce::Point<int> offset;
        juce::Path outline;
        juce::Rectangle<int> expectedBounds;
        juce::Rectangle<float> expectedPathBounds;
    };

    // The disc starts at (4, 4) inside its target and the shadower's corner lies (4, 2) outside
    // it, which puts the path at (8, 6). A negative radius counts as 0, and an empty target still
    // leaves room for the blur: 10 x 10 at radius 5.
    const Case cases[] = {
        { "worked example", { 10, 20, 100, 40 }, 5, { 2, 3 }, {}, { 7, 18, 110, 50 }, { 3, 2, 100, 40 } },
        { "colour only", { 10, 20, 100, 40 }, 0, { 0, 0 }, {}, { 10, 20, 100, 40 }, { 0, 0, 100, 40 } },
        { "offset up and left", { 10, 20, 100, 40 }, 3, { -4, -6 }, {}, { 3, 11, 106, 46 }, { 7, 9, 100, 40 } },
        { "negative radius is no blur", { 10, 20, 100, 40 }, -5, { 2, 3 }, {}, { 12, 23, 100, 40 }, { -2, -3, 100, 40 } },
        { "empty target", { 10, 20, 0, 0 }, 5, { 2, 3 }, {}, { 7, 18, 10, 10 }, { 3, 2, 0, 0 } },
        { "own outline", { 20, 20, 60, 60 }, 4, { 0, 2 }, disc, { 16, 18, 68, 68 }, { 8, 6, 52, 52 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SolidComponent page (juce::Colours::white), target (juce::Colours::blue);
        page.setBounds (0, 0, 200, 120);
        target.setBounds (c.targetBounds);
        page.addAndMakeVisible (target);

        QelDropShadower shadower (&target, juce::Colours::black, c.radius, c.offset, c.outline);

        EXPECT_EQ (shadower.getBounds(), c.expectedBounds);
        // Passes the radius the shadower settled on, not the one from the table. boundsForTarget
        // does not raise a negative radius to 0, so -5 would give (17, 28, 90, 30) instead of the
        // expected (12, 23, 100, 40).
        EXPECT_EQ (shadower.getBounds(), QelDropShadower::boundsForTarget (c.targetBounds, shadower.getShadow().radius, c.offset));
        EXPECT_EQ (shadower.getShadowPath().getBounds(), c.expectedPathBounds);
        EXPECT_GE (shadower.getShadow().radius, 0);
        EXPECT_EQ (shadower.getShadow().offset, c.offset);
        EXPECT_TRUE (shadower.isVisible());
    }
}

TEST (QelDropShadowerGeometry, BoundsNeverGoNegative)
{
    // A negative radius shrinks the rectangle from each side. With -60 the width would be 100 -
    // 120 = -20 and is held at 0, while the corner still moves to (70, 80). With -30 only the
    // height, 40 - 60, drops to 0.
    EXPECT_EQ (QelDropShadower::boundsForTarget ({ 10, 20, 100, 40 }, -60, { 0, 0 }), juce::Rectangle<int> (70, 80, 0, 0));
    EXPECT_EQ (QelDropShadower::boundsForTarget ({ 10, 20, 100, 40 }, -30, { 1, 1 }), juce::Rectangle<int> (41, 51, 40, 0));
}

TEST (QelDropShadowerPlacement, JoinsTheTargetsParentBelowTheTarget)
{
    ShadowFixture f;
    SolidComponent later (juce::Colours::green);
    f.page.addAndMakeVisible (later);   // above the target until the shadow is made

    // Making the shadower changes the order of the siblings from target, later to later, shadower,
    // target. The target has to be on top and the shadow directly beneath it, or another sibling
    // could come between the two.
    auto shadower = f.makeShadower (juce::Colours::black, 5, { 2, 3 });

    ASSERT_EQ (shadower->getParentComponent(), &f.page);
    EXPECT_EQ (f.page.getIndexOfChildComponent (&f.target), f.page.getNumChildComponents() - 1);
    EXPECT_EQ (f.page.getIndexOfChildComponent (shadower.get()), f.page.getNumChildComponents() - 2);
    EXPECT_EQ (shadower->getTarget(), &f.target);
    EXPECT_FALSE (f.target.hasKeyboardFocus (true));
}

TEST (QelDropShadowerPlacement, StaysWhereItWasMadeWhenTheTargetMovesOrResizes)
{
    ShadowFixture f;
    auto shadower = f.makeShadower (juce::Colours::black, 5, { 2, 3 });

    // Bounds and path are worked out once at construction, so the shadow keeps the old rectangle
    // when its target moves or changes size.
    f.target.setBounds (60, 60, 20, 20);
    EXPECT_EQ (shadower->getBounds(), juce::Rectangle<int> (7, 18, 110, 50));
    EXPECT_EQ (shadower->getShadowPath().getBounds(), juce::Rectangle<float> (3, 2, 100, 40));
}

TEST (QelDropShadowerPlacement, TargetWithoutParentOrNoTargetAtAll)
{
    SolidComponent orphan (juce::Colours::blue);
    orphan.setBounds (10, 20, 100, 40);
    // A target without a parent still gives the usual bounds, because they come from the target's
    // own position; only the step of joining a parent is left out.
    QelDropShadower loose (&orphan, juce::Colours::black, 5, { 2, 3 }, {});
    EXPECT_EQ (loose.getParentComponent(), nullptr);
    EXPECT_EQ (loose.getBounds(), juce::Rectangle<int> (7, 18, 110, 50));

    QelDropShadower none (nullptr, juce::Colours::black, 5, { 2, 3 }, {});
    EXPECT_EQ (none.getParentComponent(), nullptr);
    EXPECT_TRUE (none.getBounds().isEmpty());
    EXPECT_TRUE (none.getShadowPath().isEmpty());

    // The image is cleared to transparent first, so any drawing at the sampled pixel would show up
    // as a non-zero alpha.
    juce::Image canvas (juce::Image::ARGB, 20, 20, true);
    juce::Graphics g (canvas);
    none.paint (g);   // must simply draw nothing
    EXPECT_EQ (canvas.getPixelAt (10, 10).getAlpha(), 0);
}

TEST (QelDropShadowerRendering, BlurredShadowLiesOffsetBehindTheTarget)
{
    ShadowFixture f;
    auto shadower = f.makeShadower (juce::Colours::black, 5, { 2, 3 });
    // The target covers x 10 to 109 and y 20 to 59. Its outline moved by (2, 3) covers x 12 to 111
    // and y 23 to 62, and the blur may reach 5 pixels further, to the edge of the shadower's
    // bounds.
    const auto image = f.render();
    saveArtefact (image, "drop_shadower.png");

    // The target stays on top of its shadow.
    EXPECT_EQ (image.getPixelAt (60, 40), juce::Colours::blue);

    // Offset (2, 3): the shadow shows more on the right and below than on the left and above.
    EXPECT_GT (darkness (image.getPixelAt (110, 40)), 60);
    EXPECT_GT (darkness (image.getPixelAt (60, 60)), 60);
    // Pixel 110 still lies inside the moved outline, while pixel 9 lies three pixels outside its
    // left edge at 12. A shadow without the offset would be equally dark on both sides.
    EXPECT_GT (darkness (image.getPixelAt (110, 40)), darkness (image.getPixelAt (9, 40)) + 30);
    EXPECT_GT (darkness (image.getPixelAt (60, 60)), darkness (image.getPixelAt (60, 19)) + 30);

    // Blurred: it fades out towards the edge of the shadower rather than stopping hard.
    EXPECT_GT (darkness (image.getPixelAt (111, 40)), darkness (image.getPixelAt (114, 40)));
    // Pixel 114 is three pixels past the outline but inside the blur, which ends at 116, so it
    // must be faint and yet not white.
    EXPECT_GT (darkness (image.getPixelAt (114, 40)), 0);

    // Nothing outside the shadower's bounds (7, 18, 110, 50).
    for (auto p : { juce::Point<int> (6, 40), juce::Point<int> (117, 40), juce::Point<int> (60, 68), juce::Point<int> (60, 17) })
        EXPECT_TRUE (isWhite (image.getPixelAt (p.x, p.y))) << p.toString();
}

TEST (QelDropShadowerRendering, KeptBlurMatchesAFreshOneAndFollowsTheSize)
{
    ShadowFixture f;
    auto shadower = f.makeShadower (juce::Colour (0xa0102040), 5, { 2, 3 });

    // Painted twice at the size it was made, then grown, then shrunk so far that the blur is cut off.
    for (const auto size : { juce::Point<int> (110, 50), juce::Point<int> (110, 50),
                             juce::Point<int> (150, 80), juce::Point<int> (40, 30) })
    {
        SCOPED_TRACE (size.toString());
        // Only the component's size changes here; the shadow path stays as it was made. The first
        // two rounds leave the size alone, so the second paint can use what the first one kept,
        // and each later size must give a fitting blur.
        shadower->setSize (size.x, size.y);
        const auto painted = paintOverWhite (*shadower);
        EXPECT_EQ (countDifferentPixels (painted, freshShadowOverWhite (*shadower)), 0);
        // Two blank pictures would also match, so the middle has to be darker than white. Even at
        // 150 x 80 the middle (75, 40) lies inside the shadow, whose outline ends at y 44 once the
        // offset is added.
        EXPECT_LT (painted.getPixelAt (size.x / 2, size.y / 2).getBrightness(), 0.9f);   // a shadow was drawn at all
    }

    shadower->setSize (0, 0);
    juce::Image canvas (juce::Image::ARGB, 20, 20, true);
    juce::Graphics g (canvas);
    shadower->paint (g);   // no size, nothing to blur
    EXPECT_EQ (canvas.getPixelAt (10, 10).getAlpha(), 0);
}

TEST (QelDropShadowerRendering, ShadowTooLargeToKeepIsBlurredWhereItIsPainted)
{
    // Only the corner is painted; there the huge shadow must look like a small kept one.
    const auto cornerOf = [] (int targetSide)
    {
        juce::Component target;
        target.setBounds (0, 0, targetSide, targetSide);
        // A plain component starts out invisible, and a hidden target casts no shadow.
        target.setVisible (true);
        QelDropShadower shadower (&target, juce::Colour (0xc0000000), 6, { 2, 3 }, {});
        auto image = solidImage (80, 80, juce::Colours::white, juce::Image::ARGB);
        juce::Graphics g (image);
        // The image is only 80 x 80 and shows the top left corner of the shadow. The outline's far
        // edges lie beyond it at either size, so both pictures should look alike.
        shadower.paint (g);
        return image;
    };

    const auto small = cornerOf (200);
    const auto huge = cornerOf (30000);
    // Guards the premise of the comparison: if the limit rose above 900 million pixels, the huge
    // shadow would be kept like the small one and the other way of painting would go untested.
    ASSERT_GT (juce::int64 { 30000 } * 30000, QelDropShadower::maxCachedMaskPixels);

    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_TRUE (coloursNear (huge.getPixelAt (x, y), small.getPixelAt (x, y), 2)) << x << ", " << y;

    // Black at alpha 0xc0 over white leaves a brightness of about 0.25 well inside the outline, so
    // this fails if neither picture holds a shadow.
    EXPECT_LT (huge.getPixelAt (40, 40).getBrightness(), 0.5f) << "the shadow was drawn";
}

TEST (QelDropShadowerRendering, ZeroRadiusGivesAHardEdgedCopyOfTheOutline)
{
    ShadowFixture f;
    auto shadower = f.makeShadower (juce::Colours::red, 0, { 4, 4 });
    const auto image = f.render();

    // The shadow covers (14, 24) to (113, 63) and nothing beyond.
    EXPECT_TRUE (isRed (image.getPixelAt (113, 63)));
    // These samples lie in the strips right of and below the target, which covers the shadow up to
    // x 109 and y 59. With no blur each sample is either full red or pure white.
    EXPECT_TRUE (isRed (image.getPixelAt (112, 30)));
    EXPECT_TRUE (isRed (image.getPixelAt (20, 62)));
    EXPECT_TRUE (isWhite (image.getPixelAt (114, 63)));
    EXPECT_TRUE (isWhite (image.getPixelAt (113, 64)));
    EXPECT_TRUE (isWhite (image.getPixelAt (13, 62)));
    EXPECT_EQ (image.getPixelAt (60, 40), juce::Colours::blue);
}

TEST (QelDropShadowerRendering, OwnOutlineShapesTheShadow)
{
    // A see-through knob-sized target, so the whole shadow shows.
    SolidComponent page (juce::Colours::white), knob (juce::Colours::transparentBlack);
    page.setBounds (0, 0, 100, 100);
    knob.setBounds (20, 20, 60, 60);
    page.addAndMakeVisible (knob);

    juce::Path disc;
    disc.addEllipse (4.0f, 4.0f, 52.0f, 52.0f);
    QelDropShadower shadower (&knob, juce::Colours::black, 4, { 0, 0 }, disc);
    const auto image = page.createComponentSnapshot (page.getLocalBounds(), false);

    EXPECT_GT (darkness (image.getPixelAt (50, 50)), 250);        // centre of the disc
    // The corner is about 40 pixels from the disc's centre, while disc and blur together reach 26
    // + 4 = 30. A shadow made from the knob's rectangle would be dark here.
    EXPECT_TRUE (isWhite (image.getPixelAt (21, 21)));            // corner of the bounding box
    EXPECT_TRUE (isWhite (image.getPixelAt (78, 78)));
    EXPECT_GT (darkness (image.getPixelAt (50, 24)), 60);         // top of the disc
}

TEST (QelDropShadowerLifetime, HiddenOrDeletedTargetCastsNoShadow)
{
    {
        ShadowFixture f;
        auto shadower = f.makeShadower (juce::Colours::black, 5, { 2, 3 });
        f.target.setVisible (false);
        const auto image = f.render();

        // The shadower itself stays visible and keeps its bounds, so the target's visibility has
        // to be looked up when the shadow is painted.
        EXPECT_TRUE (shadower->isVisible());
        EXPECT_EQ (shadower->getBounds(), juce::Rectangle<int> (7, 18, 110, 50));
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                ASSERT_TRUE (isWhite (image.getPixelAt (x, y))) << x << "," << y;
    }

    {
        SolidComponent page (juce::Colours::white);
        page.setBounds (0, 0, 200, 120);
        auto target = std::make_unique<SolidComponent> (juce::Colours::blue);
        target->setBounds (10, 20, 100, 40);
        page.addAndMakeVisible (*target);
        QelDropShadower shadower (target.get(), juce::Colours::black, 5, { 2, 3 }, {});

        // The shadower outlives its target here, so its reference must turn into null by itself.
        // Both pixels checked afterwards lie inside the old shadow and would be dark if it were
        // still drawn.
        target.reset();
        EXPECT_EQ (shadower.getTarget(), nullptr);

        const auto image = page.createComponentSnapshot (page.getLocalBounds(), false);
        EXPECT_TRUE (isWhite (image.getPixelAt (111, 40)));
        EXPECT_TRUE (isWhite (image.getPixelAt (60, 61)));
    }
}

TEST (QelDropShadowerLifetime, ParentMayGoFirst)
{
    auto page = std::make_unique<SolidComponent> (juce::Colours::white);
    SolidComponent target (juce::Colours::blue);
    target.setBounds (10, 20, 100, 40);
    page->addAndMakeVisible (target);
    // Point and Path are spelled out because make_unique forwards its arguments and cannot deduce
    // a type from a braced list.
    auto shadower = std::make_unique<QelDropShadower> (&target, juce::Colours::black, 5, juce::Point<int> (2, 3), juce::Path());

    page.reset();
    EXPECT_EQ (shadower->getParentComponent(), nullptr);
    shadower.reset();   // must not touch the gone parent
}
