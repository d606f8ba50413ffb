/*
 * Checks which typefaces the program draws with, by comparing typeface objects, names and the
 * pixels of rendered text. The first tests ask the look-and-feel for faces directly and then
 * through the built main screen, where a label's text is also drawn by hand for comparison. The
 * later tests give embedded faces a FontFallback over a chosen folder and measure the ink of the
 * glyphs, with and without a usable font there. The screen test needs EmbeddedFontLookAndFeel to
 * be the default already, and the first fallback test needs the Chinese font folder on the
 * machine.
 */
#include <gtest/gtest.h>

#include "mainscreen/MainComponent.h"
#include "resources/EmbeddedFonts.h"
#include "resources/FontFallback.h"
#include "tests/support/TestHelpers.h"
#include "uiframework/PluginUI.h"
#include "widgets/EmbeddedFontLookAndFeel.h"

namespace
{
// The image starts fully transparent, which is what lets inkedPixels tell a drawn pixel by its
// alpha alone. The true passed to paintEntireComponent leaves the component's own alpha level out
// of the picture.
juce::Image snapshot (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

// Sizes are compared first, because the loops cover only the area of the first image and would not
// notice that the second is larger.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// Counts even the faintest antialiased edge, unlike inkIn, which wants an alpha above 128.
int inkedPixels (const juce::Image& image)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;

    return count;
}
} // namespace

// In these cases the names of fixed-width fonts lead to DejaVu Sans Mono and the others, an
// unknown one included, to DejaVu Sans. Of the style flags only bold and italic choose a face:
// underlined alone still gives Book.
TEST (EmbeddedFonts, EveryFontNameAndStyleGetsAnEmbeddedFace)
{
    struct Case
    {
        const char* name;
        int style;
        const char* family;
        const char* faceStyle;
    };

    const Case cases[] = {
        { "<Sans-Serif>", juce::Font::plain, "DejaVu Sans", "Book" },
        { "<Sans-Serif>", juce::Font::bold, "DejaVu Sans", "Bold" },
        { "<Sans-Serif>", juce::Font::italic, "DejaVu Sans", "Oblique" },
        { "<Sans-Serif>", juce::Font::bold | juce::Font::italic, "DejaVu Sans", "Bold Oblique" },
        { "<Sans-Serif>", juce::Font::underlined, "DejaVu Sans", "Book" },
        { "<Serif>", juce::Font::plain, "DejaVu Sans", "Book" },
        { "Arial", juce::Font::italic, "DejaVu Sans", "Oblique" },   // the help page's tooltips ask for it
        { "No Such Face", juce::Font::bold, "DejaVu Sans", "Bold" },
        { "<Monospaced>", juce::Font::plain, "DejaVu Sans Mono", "Book" },
        { "<Monospaced>", juce::Font::bold, "DejaVu Sans Mono", "Bold" },
        { "Courier New", juce::Font::italic, "DejaVu Sans Mono", "Oblique" },
        { "DejaVu Sans Mono", juce::Font::bold | juce::Font::italic, "DejaVu Sans Mono", "Bold Oblique" },
    };

    EmbeddedFontLookAndFeel lookAndFeel;

    for (const auto& c : cases)
    {
        const juce::Font font (c.name, 15.0f, c.style);
        const auto face = lookAndFeel.getTypefaceForFont (font);
        ASSERT_NE (face, nullptr) << c.name;
        EXPECT_EQ (face->getName(), c.family) << c.name << " " << c.style;
        EXPECT_EQ (face->getStyle(), c.faceStyle) << c.name << " " << c.style;

        // The very object made from the embedded bytes, never a system font of the same name.
        EXPECT_EQ (face.get(), EmbeddedFonts::get (juce::String (c.family).endsWith ("Mono"),
                                                   (c.style & juce::Font::bold) != 0,
                                                   (c.style & juce::Font::italic) != 0).get())
            << c.name << " " << c.style;
    }
}

TEST (EmbeddedFonts, TheScreenIsDrawnInTheEmbeddedFaces)
{
    // Both temporary folders are declared before the screen, so they are destroyed after it and
    // stay in place as long as it lives.
    ScopedTempHome home;
    ScopedTempWorkingDirectory cwd;
    ASSERT_NE (dynamic_cast<EmbeddedFontLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr)
        << "the test main makes the program's look-and-feel the default, as the application does";

    auto screen = std::make_unique<MainComponent>();
    auto& ui = *screen->getUIContainer();

    // The output path is an italic label, the buttons are plain text: each in its embedded face.
    auto* path = ui.findLabel ("lbl_DestFolder");
    ASSERT_NE (path, nullptr);
    const auto pathFont = ui.getLookAndFeel().getLabelFont (*path);
    EXPECT_TRUE (pathFont.isItalic());
    EXPECT_EQ (pathFont.getTypefacePtr().get(), EmbeddedFonts::get (false, false, true).get());

    // Stays null if no button has the ID, which the assertion after the loop catches before the
    // pointer is used.
    juce::TextButton* start = nullptr;
    for (auto* button : ui.textButtons)
        if (button->getComponentID() == "btn_Start")
            start = button;
    ASSERT_NE (start, nullptr);
    const auto buttonFont = ui.getLookAndFeel().getTextButtonFont (*start, start->getHeight());
    EXPECT_EQ (buttonFont.getTypefacePtr()->getName(), "DejaVu Sans");
    // The flags come from the button's own font, so the check holds whichever style the
    // look-and-feel picks.
    EXPECT_EQ (buttonFont.getTypefacePtr().get(), EmbeddedFonts::get (false, buttonFont.isBold(), buttonFont.isItalic()).get());

    // A label drawn by the screen's look-and-feel has the pixels of its text drawn directly
    // with the embedded face, as LookAndFeel_V4::drawLabel lays it out.
    juce::Label label ("l", "Pixolune 0123 Wg");
    label.setBounds (0, 0, 220, 30);
    label.setFont (juce::Font (18.0f));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    // The label borrows the screen's look-and-feel for the snapshot alone and then goes back to
    // its default, so it keeps no tie to the screen.
    label.setLookAndFeel (&ui.getLookAndFeel());
    const auto drawn = snapshot (label);
    label.setLookAndFeel (nullptr);
    // Two blank images would be equal too, so the label must first show real ink.
    EXPECT_GT (inkedPixels (drawn), 100);

    juce::Image expected (juce::Image::ARGB, label.getWidth(), label.getHeight(), true);
    {
        juce::Graphics g (expected);
        const auto face = juce::Font (EmbeddedFonts::get (false, false, false)).withHeight (18.0f);
        // Area, line count and squeeze have to be worked out as the label does it, or the pixels
        // would differ. With JUCE's default border of 1 above and below, the height of 30 becomes
        // 28, and 28 / 18 truncates to one line; jmax keeps one line even where the area is lower
        // than the text.
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        g.setColour (juce::Colours::white);
        g.setFont (face);
        g.drawFittedText (label.getText(), area, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / face.getHeight())),
                          label.getMinimumHorizontalScale());
    }

    EXPECT_TRUE (samePixels (drawn, expected));
}

namespace
{
/** The folder of the Chinese face the fallback tests draw with, from Debian's fonts-wqy-microhei. */
const juce::File cjkFontFolder { "/usr/share/fonts/truetype/wqy" };

/** Draws the text in white on transparent with the face, keeping where each glyph went. Faces
    made here share names with the program's own, so JUCE's glyph cache, which knows glyphs by
    font name, is emptied before and after. */
juce::Image drawText (juce::Typeface::Ptr face, const juce::String& text, juce::GlyphArrangement& glyphs)
{
    juce::Typeface::clearTypefaceCache();
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    {
        juce::Graphics g (image);
        // addLineOfText appends, so glyphs must come in empty for index 0 to be the first
        // character. The line starts at x 4 with its baseline at y 30.
        glyphs.addLineOfText (juce::Font (face).withHeight (24.0f), text, 4.0f, 30.0f);
        g.setColour (juce::Colours::white);
        glyphs.draw (g);
    }
    juce::Typeface::clearTypefaceCache();
    return image;
}

// Counts the solid pixels within the box around count glyphs from start. The box comes from the
// layout and not from the drawing, so a glyph that takes up space but draws nothing gives 0. It is
// cut to the image so that no pixel outside is asked for.
int inkIn (const juce::Image& image, const juce::GlyphArrangement& glyphs, int start, int count)
{
    const auto area = glyphs.getBoundingBox (start, count, true).getSmallestIntegerContainer();
    return countPixels (image, area.getIntersection (image.getBounds()), [] (juce::Colour c) { return c.getAlpha() > 128; });
}
} // namespace

TEST (FontFallback, CharactersTheEmbeddedFaceLacksAreDrawnWithAFaceOfTheMachine)
{
    // A machine without the font fails the test here; it is not skipped.
    ASSERT_TRUE (cjkFontFolder.isDirectory()) << "the Chinese face is missing; scripts/test installs fonts-wqy-microhei";

    const auto fallback = FontFallback::forFolder (cjkFontFolder);
    const auto face = EmbeddedFonts::make (false, false, false, fallback);
    const auto ideograph = (juce::juce_wchar) 0x753B, other = (juce::juce_wchar) 0x50CF;   // 画像
    const auto name = juce::String::charToString (ideograph) + juce::String::charToString (other) + ".jpg";

    juce::GlyphArrangement glyphs;
    const auto image = drawText (face, name, glyphs);
    // Two ideographs and the four characters of the extension: glyphs 0 and 1 need the fallback, 2
    // to 5 do not. The checks below index by these places, so any other count ends the test.
    ASSERT_EQ (glyphs.getNumGlyphs(), 6);
    EXPECT_GT (inkIn (image, glyphs, 0, 1), 40) << "the first ideograph is drawn";
    EXPECT_GT (inkIn (image, glyphs, 1, 1), 40) << "the second ideograph is drawn";
    EXPECT_GT (inkIn (image, glyphs, 2, 4), 40) << "the extension is drawn";
    // Glyph 2 is the dot, so this measures the advance of both ideographs together. Without any
    // width of theirs the dot would start where the first one does.
    EXPECT_GT (glyphs.getGlyph (2).getLeft(), glyphs.getGlyph (0).getLeft() + 30.0f) << "the ideographs take their width";

    // Text the embedded face has is laid out by it alone, exactly as without a fallback.
    const auto embeddedOnly = EmbeddedFonts::make (false, false, false, nullptr);
    // Pairs such as AV and AW are commonly kerned and fi is a common ligature, so equal widths
    // show that a fallback leaves the spacing alone too.
    EXPECT_EQ (face->getStringWidth ("Pixolune .jpg AVAWfi"), embeddedOnly->getStringWidth ("Pixolune .jpg AVAWfi"));
    EXPECT_EQ (face->getName(), "DejaVu Sans");

    // Both ideographs come from the one file found for the first; asking again searches nothing.
    EXPECT_EQ (fallback->getSearchCount(), 1);
    // Pointers are compared, so both calls must return the same face object.
    EXPECT_EQ (fallback->faceFor (ideograph, false, false, false), fallback->faceFor (other, false, false, false));
    // Measures the whole name once more: a lookup that was not remembered would raise the count
    // checked next.
    face->getStringWidth (name);
    EXPECT_EQ (fallback->getSearchCount(), 1);

    // The bold and the mono faces find it too.
    for (const auto monospaced : { false, true })
    {
        juce::GlyphArrangement styled;
        const auto drawn = drawText (EmbeddedFonts::make (monospaced, true, false, fallback), name, styled);
        // Both ideographs are measured together, so the threshold is twice the 40 used for one.
        EXPECT_GT (inkIn (drawn, styled, 0, 2), 80) << "monospaced " << monospaced;
    }
}

// Covers three ways to have no face: a folder without fonts, a folder that does not exist and no
// fallback object at all. In each, the two ideographs must keep their places as glyphs, so that
// the layout still has six and the extension is still glyphs 2 to 5. What is drawn in those two
// places is not checked.
TEST (FontFallback, WithoutAFaceForTheCharactersTheRestIsStillDrawn)
{
    ScopedTempDirectory emptyFolder;
    const auto none = FontFallback::forFolder (emptyFolder.dir);
    const auto name = juce::String::charToString (0x753B) + juce::String::charToString (0x50CF) + ".jpg";

    EXPECT_EQ (none->faceFor (0x753B, false, false, false), nullptr);

    for (auto fallback : { none, FontFallback::forFolder (emptyFolder.dir.getChildFile ("missing")), std::shared_ptr<FontFallback>() })
    {
        juce::GlyphArrangement glyphs;
        const auto image = drawText (EmbeddedFonts::make (false, false, false, fallback), name, glyphs);
        ASSERT_EQ (glyphs.getNumGlyphs(), 6);
        EXPECT_GT (inkIn (image, glyphs, 2, 4), 40) << "the extension is drawn";
    }
}
