/*
 * Checks how SingleFrameImgButton draws its one picture and how it turns mouse events into onClick
 * calls. The drawing tests build pictures of known colours, take a component snapshot and compare
 * single pixels, so a wrong scale, opacity or position shows up as a wrong colour. The mouse tests
 * come in two kinds: one calls the handlers directly with built events, the other sends raw events
 * through a window's peer and so goes through JUCE's hit testing as well.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"
#include "widgets/SingleFrameImgButton.h"

#include <BinaryData.h>

namespace
{
// Gives the button a parent of one known colour. Snapshots are then taken of the parent, which
// shows how the button blends with what is behind it.
struct SolidComponent final : juce::Component
{
    explicit SolidComponent (juce::Colour c) : colour (c) {}
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    juce::Colour colour;
};

/** A 680 x 219 picture in four colours, split at x = 340 and y = 110. */
juce::Image quadrantPicture()
{
    juce::Image image (juce::Image::ARGB, 680, 219, true);
    juce::Graphics g (image);
    // The four rectangles tile the picture exactly: 340 + 340 = 680 columns and 110 + 109 = 219
    // rows. A gap would leave transparent pixels, since the image starts cleared.
    g.setColour (juce::Colours::red);    g.fillRect (0, 0, 340, 110);
    g.setColour (juce::Colours::lime);   g.fillRect (340, 0, 340, 110);
    g.setColour (juce::Colours::blue);   g.fillRect (0, 110, 340, 109);
    g.setColour (juce::Colours::white);  g.fillRect (340, 110, 340, 109);
    return image;
}

// An unknown name or data that cannot be decoded gives an invalid image and no error, so callers
// have to check isValid() before they rely on it.
juce::Image resourceImage (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    return data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
}

} // namespace

TEST (SingleFrameImgButtonDrawing, StretchesTheWholePictureOverTheButton)
{
    struct Case
    {
        int w, h;
    };

    // 186 x 60 is the logo button; a square shows that the aspect ratio is not kept.
    for (const auto c : { Case { 186, 60 }, Case { 100, 100 }, Case { 40, 200 } })
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        SingleFrameImgButton button (quadrantPicture(), 1.0f);
        button.setSize (c.w, c.h);
        const auto image = button.createComponentSnapshot (button.getLocalBounds(), false);

        // The snapshot is taken at the default scale of 1, so one image pixel is one component
        // pixel. The coordinates below depend on that.
        ASSERT_EQ (image.getWidth(), c.w);
        ASSERT_EQ (image.getHeight(), c.h);

        // Where the colour borders land after stretching. For 186 x 60 that is x = 93 and y = 60 *
        // 110 / 219 = 30, truncated. The probes keep 3 px away from this point because scaling
        // mixes the colours along a border.
        const int midX = c.w / 2, midY = c.h * 110 / 219;
        EXPECT_TRUE (coloursNear (image.getPixelAt (2, 2), juce::Colours::red, 3, true));
        EXPECT_TRUE (coloursNear (image.getPixelAt (c.w - 3, 2), juce::Colours::lime, 3, true));
        EXPECT_TRUE (coloursNear (image.getPixelAt (2, c.h - 3), juce::Colours::blue, 3, true));
        EXPECT_TRUE (coloursNear (image.getPixelAt (c.w - 3, c.h - 3), juce::Colours::white, 3, true));
        EXPECT_TRUE (coloursNear (image.getPixelAt (midX - 3, midY - 3), juce::Colours::red, 3, true));
        EXPECT_TRUE (coloursNear (image.getPixelAt (midX + 3, midY + 3), juce::Colours::white, 3, true));

        // Covered right to the edges: no margins from fitting.
        for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (c.w - 1, 0), juce::Point<int> (0, c.h - 1), juce::Point<int> (c.w - 1, c.h - 1) })
            EXPECT_GT (image.getPixelAt (p.x, p.y).getAlpha(), 200) << p.toString();
    }
}

TEST (SingleFrameImgButtonDrawing, OpacityShowsWhatLiesBehind)
{
    struct Case
    {
        float opacity;
        float expectedStored;
        juce::uint8 expectedGrey;   // white picture over a black page
    };

    // White at a given opacity over black leaves a grey of opacity * 255: 0.75 * 255 = 191.25, so
    // 191.
    const Case cases[] = {
        { 1.0f, 1.0f, 255 },
        { 0.75f, 0.75f, 191 },
        { 0.0f, 0.0f, 0 },
        { 1.5f, 1.0f, 255 },    // out of range: kept within 0 to 1
        { -1.0f, 0.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.opacity);
        SolidComponent page (juce::Colours::black);
        page.setBounds (0, 0, 60, 40);
        SingleFrameImgButton button (solidImage (8, 8, juce::Colours::white, juce::Image::ARGB), c.opacity);
        // Covers x 10 to 39 and y 10 to 29, so (25, 20) lies in the middle of the button and (5,
        // 5) on the bare page.
        button.setBounds (10, 10, 30, 20);
        page.addAndMakeVisible (button);

        EXPECT_FLOAT_EQ (button.getOpacity(), c.expectedStored);
        const auto image = page.createComponentSnapshot (page.getLocalBounds(), false);
        EXPECT_TRUE (coloursNear (image.getPixelAt (25, 20), juce::Colour::greyLevel ((float) c.expectedGrey / 255.0f), 2, true))
            << image.getPixelAt (25, 20).toString();
        EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::black);   // beside the button
    }
}

TEST (SingleFrameImgButtonDrawing, InvalidOrEmptyPictureLeavesTheButtonTransparent)
{
    // Two ways to have no picture: a null image and one made with zero width and height. The page
    // colour is compared exactly, as nothing may be blended over it.
    for (const auto& picture : { juce::Image(), juce::Image (juce::Image::ARGB, 0, 0, true) })
    {
        SolidComponent page (juce::Colours::green);
        page.setBounds (0, 0, 60, 40);
        SingleFrameImgButton button (picture, 1.0f);
        button.setBounds (10, 10, 30, 20);
        page.addAndMakeVisible (button);

        const auto image = page.createComponentSnapshot (page.getLocalBounds(), false);
        EXPECT_EQ (image.getPixelAt (25, 20), juce::Colours::green);
    }
}

TEST (SingleFrameImgButtonDrawing, ShippedPicturesRender)
{
    const auto logo = resourceImage ("logo_Qel_680x219_png");
    const auto cancel = resourceImage ("cancel_w128_png");
    // Stop here when a resource is missing or unreadable; otherwise the pixel count below would
    // fail without saying why.
    ASSERT_TRUE (logo.isValid());
    ASSERT_TRUE (cancel.isValid());

    SolidComponent page (juce::Colour (0xFF202020));
    page.setBounds (0, 0, 260, 80);
    SingleFrameImgButton about (logo, 1.0f), close (cancel, 0.75f);
    about.setBounds (10, 10, 186, 60);
    close.setBounds (206, 10, 40, 40);
    page.addAndMakeVisible (about);
    page.addAndMakeVisible (close);

    const auto image = page.createComponentSnapshot (page.getLocalBounds(), false);
    saveArtefact (image, "single_frame_img_buttons.png");

    int changed = 0;
    // Counts over the bounds of the logo button alone, 186 x 60 = 11160 pixels; the other button
    // starts at x = 206. More than a tenth, 1116, must differ from the page.
    for (int x = 10; x < 196; ++x)
        for (int y = 10; y < 70; ++y)
            changed += image.getPixelAt (x, y) != juce::Colour (0xFF202020) ? 1 : 0;
    EXPECT_GT (changed, 186 * 60 / 10);
}

TEST (SingleFrameImgButtonMouse, ClicksWithAnyButtonButNotAfterADrag)
{
    struct Case
    {
        const char* what;
        juce::ModifierKeys mods;
        bool dragged;
        int expectedClicks;
    };

    const Case cases[] = {
        { "left", juce::ModifierKeys::leftButtonModifier, false, 1 },
        { "right", juce::ModifierKeys::rightButtonModifier, false, 1 },
        { "middle", juce::ModifierKeys::middleButtonModifier, false, 1 },
        { "left after a drag", juce::ModifierKeys::leftButtonModifier, true, 0 },
        { "right after a drag", juce::ModifierKeys::rightButtonModifier, true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SingleFrameImgButton button (quadrantPicture(), 1.0f);
        button.setSize (40, 20);
        int clicks = 0;
        button.onClick = [&] { ++clicks; };

        button.mouseDown (makeMouseEvent (button, { 5.0f, 5.0f }, c.mods, 1, false));
        // The press alone must not count: a click is reported on release.
        EXPECT_EQ (clicks, 0);
        // Both events have the same position, so the drag cases differ from the others just by the
        // flag in this release event.
        button.mouseUp (makeMouseEvent (button, { 5.0f, 5.0f }, c.mods, 1, c.dragged));
        EXPECT_EQ (clicks, c.expectedClicks);
    }

    SingleFrameImgButton unwired (quadrantPicture(), 1.0f);
    EXPECT_EQ (unwired.getMouseCursor(), juce::MouseCursor::PointingHandCursor);
    unwired.mouseUp (makeMouseEvent (unwired, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, 1, false));   // no callback: nothing happens
}

TEST (SingleFrameImgButtonMouse, RealClicksReachOnClickUnlessTheMouseIsSwitchedOff)
{
    SolidComponent window (juce::Colours::black);
    window.setBounds (0, 0, 120, 80);
    SingleFrameImgButton button (quadrantPicture(), 1.0f);
    button.setBounds (20, 20, 60, 30);
    window.addAndMakeVisible (button);
    window.addToDesktop (0);
    window.setVisible (true);
    auto* peer = window.getPeer();
    // The peer exists once the window is on the desktop. It is dereferenced by each send, so the
    // test cannot go on without it.
    ASSERT_NE (peer, nullptr);

    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    auto time = juce::Time::currentTimeMillis();
    const auto send = [&] (juce::Point<float> pos, juce::ModifierKeys mods)
    {
        // Each event is stamped 300 ms after the one before, which keeps successive presses at
        // least 600 ms apart.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, time += 300);
    };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    // The modifiers carry the button state: none moves the pointer onto the button, left presses
    // it, and none again releases it.
    send ({ 40, 30 }, {});
    send ({ 40, 30 }, left);
    send ({ 40, 30 }, {});
    EXPECT_EQ (clicks, 1);

    send ({ 40, 30 }, right);
    send ({ 40, 30 }, {});
    EXPECT_EQ (clicks, 2);

    // Press, drag a few pixels, release: no click.
    send ({ 40, 30 }, left);
    // (52, 30) is still inside the button, so it is the 12 px of movement that cancels the click,
    // not leaving the button.
    send ({ 52, 30 }, left);
    send ({ 52, 30 }, {});
    EXPECT_EQ (clicks, 2);

    // A description with Mouse false: clicks go through to what lies behind.
    button.setInterceptsMouseClicks (false, false);
    // Hit testing now skips the button and finds its parent, so the press below does not reach the
    // button although onClick is still set.
    EXPECT_EQ (window.getComponentAt (40, 30), &window);
    send ({ 40, 30 }, left);
    send ({ 40, 30 }, {});
    EXPECT_EQ (clicks, 2);

    // Destroys the peer, so neither peer nor send may be used after this.
    window.removeFromDesktop();
}
