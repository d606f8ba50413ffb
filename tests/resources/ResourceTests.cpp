/*
 * Checks the data built into the program: that BinaryData holds the expected resources in usable
 * form, how its lookup by name behaves, and how EmbeddedResources gets from a file name to an
 * image or text. The table of expected resources drives the first test, and its length must equal
 * that of the resource list, so adding or removing a resource means changing the table too.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <BinaryData.h>

#include "resources/EmbeddedResources.h"

namespace
{
// The fields also choose the check: a family marks a font, a width of 0 without one marks text,
// and the other entries are images.
struct ExpectedResource
{
    const char* name;
    int width;   // 0 for text resources and fonts
    int height;
    const char* family = nullptr;   // for fonts: the family name in the file
};

const ExpectedResource expectedResources[] = {
    { "arrow_left_w128_png", 128, 128 },  { "add_w64_png", 64, 64 },
    { "cancel_w128_png", 128, 128 },      { "arrow_right_w128_png", 128, 128 },
    { "Formats_xml", 0, 0 },              { "del_w64_png", 64, 64 },
    { "AppStores_xml", 0, 0 },
    { "help_htm", 0, 0 },                 { "gears_w128_png", 128, 128 },
    { "icon1024_png", 1024, 1024 },       { "icon512_png", 512, 512 },
    { "keyboard2onoff_png", 128, 128 },   { "keyboard_w128_2f_png", 128, 256 },
    { "MainUI_xml", 0, 0 },               { "logo_Qel_680x219_png", 680, 219 },
    { "search_w256_png", 256, 256 },      { "menu_png", 128, 128 },
    { "text_w256_png", 256, 256 },        { "text_b256_png", 256, 256 },
    { "DejaVuSans_ttf", 0, 0, "DejaVu Sans" },             { "DejaVuSansBold_ttf", 0, 0, "DejaVu Sans" },
    { "DejaVuSansOblique_ttf", 0, 0, "DejaVu Sans" },      { "DejaVuSansBoldOblique_ttf", 0, 0, "DejaVu Sans" },
    { "DejaVuSansMono_ttf", 0, 0, "DejaVu Sans Mono" },    { "DejaVuSansMonoBold_ttf", 0, 0, "DejaVu Sans Mono" },
    { "DejaVuSansMonoOblique_ttf", 0, 0, "DejaVu Sans Mono" }, { "DejaVuSansMonoBoldOblique_ttf", 0, 0, "DejaVu Sans Mono" },
};
}

TEST (EmbeddedResources, EveryResourceIsFoundZeroTerminatedAndSizedRight)
{
    EXPECT_EQ (BinaryData::namedResourceListSize, (int) std::size (expectedResources));

    for (const auto& expected : expectedResources)
    {
        // Starting at -1 makes a lookup that leaves the size untouched fail the check below.
        int size = -1;
        const auto* data = BinaryData::getNamedResource (expected.name, size);
        ASSERT_NE (data, nullptr) << expected.name;
        ASSERT_GT (size, 0) << expected.name;
        EXPECT_EQ (data[size], 0) << expected.name << ": the byte after the data is a zero not counted in the size";

        // Fonts have a width of 0 as well, so they must be handled before the text branch.
        if (expected.family != nullptr)
        {
            const auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
            ASSERT_NE (typeface, nullptr) << expected.name;
            EXPECT_EQ (typeface->getName(), expected.family) << expected.name;
            continue;
        }

        if (expected.width == 0)
        {
            // Text resources are plain ASCII with CR LF line ends.
            const auto text = juce::String (juce::CharPointer_ASCII (data));
            // The string is read up to the first zero, so a length equal to size shows that no
            // zero lies inside the text.
            EXPECT_EQ (text.length(), size) << expected.name;
            // Taking out the CR LF pairs leaves the line feeds that stood alone: a, CR, LF, b, LF
            // becomes a, b, LF and fails.
            EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << expected.name;
            for (int i = 0; i < size; ++i)
                ASSERT_LT ((unsigned char) data[i], 128) << expected.name << " at byte " << i;
            continue;
        }

        const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        ASSERT_TRUE (image.isValid()) << expected.name;
        EXPECT_EQ (image.getWidth(), expected.width) << expected.name;
        EXPECT_EQ (image.getHeight(), expected.height) << expected.name;
    }
}

TEST (EmbeddedResources, LookupRules)
{
    struct Case
    {
        const char* name;
        bool found;
    };

    const Case cases[] = {
        { "help_htm", true },
        { "help.htm", false },  // file names are not resource names
        { "", false },
        { nullptr, false },
        { "mainui_xml", false }, // case-sensitive
        { "MAINUI_XML", false },
        { "MainUI_xml", true },
        { "MainUI_xm", false },
        { "logo_Qel_680x219_png", true },
    };

    for (const auto& c : cases)
    {
        // The odd start value shows that a failed lookup sets the size to 0 itself.
        int size = 12345;
        const auto* data = BinaryData::getNamedResource (c.name, size);
        // A null name is swapped for a text in the message, since streaming a null char pointer is
        // undefined.
        EXPECT_EQ (data != nullptr, c.found) << (c.name != nullptr ? c.name : "(null)");
        if (! c.found)
            EXPECT_EQ (size, 0) << (c.name != nullptr ? c.name : "(null)");
    }
}

TEST (EmbeddedResources, LookupComparesTheNameHashOnly)
{
    // A different name with the same 31-multiplier hash resolves to the same resource:
    // only hashes are compared.
    juce::String collision ("help_htm");
    // Both pairs come to 3325: 104 * 31 + 101 and 105 * 31 + 70. The rest of the name is
    // unchanged, so the hash of iFlp_htm stays equal to that of help_htm to the end.
    collision = collision.replaceSection (0, 2, "iF");   // 'h'*31+'e' == 'i'*31+'F'
    ASSERT_NE (collision, juce::String ("help_htm"));

    int sizeA = 0, sizeB = 0;
    const auto* a = BinaryData::getNamedResource ("help_htm", sizeA);
    const auto* b = BinaryData::getNamedResource (collision.toRawUTF8(), sizeB);
    // Equal addresses, not just equal bytes, show that both names reach the same resource.
    EXPECT_EQ (a, b);
    EXPECT_EQ (sizeA, sizeB);
}

// Dots become underscores, hyphens are dropped and case is kept. Two file names that differ by a
// hyphen alone, such as my-pic.png and mypic.png, would by this rule share one resource name.
TEST (EmbeddedResources, FileNamesBecomeResourceNames)
{
    const std::pair<const char*, const char*> names[] = {
        { "cancel_w128.png", "cancel_w128_png" }, { "arrow-left.png", "arrowleft_png" },
        { "My.Font-Bold.ttf", "My_FontBold_ttf" }, { "help.htm", "help_htm" }, { "my-pic.v2.png", "mypic_v2_png" },
    };
    for (const auto& [fileName, resourceName] : names)
        EXPECT_EQ (EmbeddedResources::toResourceName (fileName), resourceName) << fileName;
}

TEST (EmbeddedResources, ImagesAndTextsByFileName)
{
    EXPECT_EQ (EmbeddedResources::loadImage ("cancel_w128.png").getWidth(), 128);
    // A name without a resource gives an invalid image here and an empty text below, so callers
    // have to test what they get.
    EXPECT_FALSE (EmbeddedResources::loadImage ("missing.png").isValid());
    EXPECT_FALSE (EmbeddedResources::loadImage ("").isValid());
    EXPECT_TRUE (EmbeddedResources::loadText ("help.htm").isNotEmpty());
    EXPECT_TRUE (EmbeddedResources::loadText ("nothing.htm").isEmpty());
}
