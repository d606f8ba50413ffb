/*
 * Checks how output files get their names from a format's FileName template, and how Enlarge
 * decides where a small picture lands on its canvas. Attribute text goes through a FormatCatalog
 * into an OutputFormat; its template pieces feed a StemPlan, which gives each input a stem of its
 * own, and its fit steers ImageResampler. Some tests take these steps singly, while two run a
 * whole ResizeJob and look at the files it wrote.
 */
#include <gtest/gtest.h>

#include "resample/ImageResampler.h"
#include "resize/FormatCatalog.h"
#include "resize/NameTemplate.h"
#include "resize/ResizeJob.h"
#include "resize/StemPlan.h"
#include "tests/support/TestHelpers.h"

namespace
{
// Wraps the attributes in a single 300 x 200 format. A format with a problem still counts as an
// entry and is returned with it; if the load fails, the check is recorded and a default format
// comes back, so an empty catalog is never indexed.
OutputFormat formatFrom (const juce::String& attributes)
{
    FormatCatalog catalog;
    EXPECT_TRUE (catalog.loadFromText ("<FORMATS><FORMAT Device=\"Web/Shop\" Width=\"300\" Height=\"200\" " + attributes + "/></FORMATS>"));
    return catalog.size() == 1 ? catalog[0] : OutputFormat {};
}

// Returns one stem per path, in the order of the paths. The callback hands out pointers into the
// strings of paths, so that array must stay unchanged while the plan may read it. extensionBytes
// is the room kept for the extension with its dot, 4 for ".jpg".
juce::StringArray stemsOf (const juce::StringArray& paths, const OutputFormat& format, int extensionBytes = 4)
{
    const StemPlan plan (paths.size(), [&paths] (int i) { return paths.getReference (i).toRawUTF8(); }, extensionBytes,
                         NameTemplate::piecesFor (format));
    juce::StringArray stems;

    for (int i = 0; i < paths.size(); ++i)
        stems.add (plan.stemOf (i));

    return stems;
}
} // namespace

TEST (OutputNames, FileNameAndEnlargeAttributes)
{
    struct Case
    {
        const char* attributes;
        const char* problem;   // empty: usable
        // This and fit are compared only in rows without a problem; in the other rows their values
        // are not looked at.
        const char* fileName;
        CanvasFit fit;
    };

    // Spaces around a template and the case of yes, no and the fit do not matter, but placeholders
    // must match exactly, so {Name} is refused. In "{na{me}" a second brace opens before the first
    // is closed. The &#9; is XML for a tab, which reaches the template as a control character.
    const Case cases[] {
        { "", "", "{name}", CanvasFit::contain },
        { "FileName=\" {name}-{width}x{height} \"", "", "{name}-{width}x{height}", CanvasFit::contain },
        { "FileName=\"{device} {name} {name}\"", "", "{device} {name} {name}", CanvasFit::contain },
        { "FileName=\"cover\"", "", "cover", CanvasFit::contain },
        { "Enlarge=\" NO \"", "", "{name}", CanvasFit::containNoEnlarge },
        { "Enlarge=\"yes\" Fit=\"cover\"", "", "{name}", CanvasFit::cover },
        { "Enlarge=\"no\" Fit=\"exact\"", "", "{name}", CanvasFit::exactNoEnlarge },
        { "Enlarge=\"no\" Fit=\"Cover\"", "", "{name}", CanvasFit::coverNoEnlarge },
        { "FileName=\"{Name}\"", "file name \"{Name}\": {Name} is not one of {name}, {device}, {width}, {height}", "{name}", CanvasFit::contain },
        { "FileName=\"{size}\"", "file name \"{size}\": {size} is not one of", "{name}", CanvasFit::contain },
        { "FileName=\"{name\"", "file name \"{name\": a \"{\" without its \"}\"", "{name}", CanvasFit::contain },
        { "FileName=\"{na{me}\"", "a \"{\" without its \"}\"", "{name}", CanvasFit::contain },
        { "FileName=\"name}\"", "a \"}\" without its \"{\"", "{name}", CanvasFit::contain },
        { "FileName=\"\"", "file name \"\" gives no usable name", "{name}", CanvasFit::contain },
        { "FileName=\" . . \"", "gives no usable name", "{name}", CanvasFit::contain },
        { "FileName=\"..\"", "gives no usable name", "{name}", CanvasFit::contain },
        { "FileName=\"{name}/{device}\"", "holds \"/\", which a file name cannot hold", "{name}", CanvasFit::contain },
        { "FileName=\"a:{name}\"", "holds \":\", which a file name cannot hold", "{name}", CanvasFit::contain },
        { "FileName=\"a&#9;{name}\"", "holds a control character", "{name}", CanvasFit::contain },
        { "Enlarge=\"maybe\"", "enlarge \"maybe\" is not yes or no", "{name}", CanvasFit::contain },
        { "Enlarge=\"\"", "enlarge \"\" is not yes or no", "{name}", CanvasFit::contain },
        { "Enlarge=\"no\" Enlarge=\"yes\"", "Enlarge is given twice", "{name}", CanvasFit::contain },
        { "FileName=\"a\" FileName=\"b\"", "FileName is given twice", "a", CanvasFit::contain },
    };

    for (const auto& c : cases)
    {
        const auto format = formatFrom (c.attributes);
        EXPECT_EQ (format.isUsable(), juce::String (c.problem).isEmpty()) << c.attributes << ": " << format.problem;
        // Some rows give only a part of the message, hence contains. An empty text is found in any
        // message, so for usable rows it is the check above that counts.
        EXPECT_TRUE (format.problem.contains (c.problem)) << c.attributes << ": " << format.problem;

        if (format.isUsable())
        {
            EXPECT_EQ (format.fileName, juce::String (c.fileName)) << c.attributes;
            EXPECT_EQ (format.fit, c.fit) << c.attributes;
        }
    }

    // One byte over the limit. Dropping one character leaves 255 bytes of fixed text, and that is
    // accepted even beside {name}, so the placeholder itself is not counted against the limit.
    const auto longName = juce::String::repeatedString ("n", 256);
    EXPECT_TRUE (formatFrom ("FileName=\"" + longName + "\"").problem.contains ("longer than 255 bytes"));
    EXPECT_TRUE (formatFrom ("FileName=\"{name}" + longName.substring (1) + "\"").isUsable());
}

// Stems are handed out in input order: the first to claim a text gets it bare, later ones get a
// number. With "{name} (2)" the inputs give "x (2)", "x (2)" and "x (2) (2)". The second becomes
// "x (2) (2)", which is just what the third wanted, so the third gets a further " (2)".
TEST (OutputNames, TemplatesAreFilledSanitizedAndNumberedOnClashes)
{
    // Leaving case and extension aside, three of the four share the stem "pic". They are numbered
    // together, yet each keeps its own spelling, so the second becomes "Pic (2)" and not "pic
    // (2)".
    const juce::StringArray paths { "/a/pic.jpg", "/b/Pic.png", "/c/other.jpg", "/d/pic.jpeg" };

    // The default keeps every name as it was; the device's "/" is no path in a name.
    EXPECT_EQ (stemsOf (paths, formatFrom ("")), juce::StringArray ({ "pic", "Pic (2)", "other", "pic (3)" }));
    // The number follows the whole filled template, not the {name} inside it.
    EXPECT_EQ (stemsOf (paths, formatFrom ("FileName=\"{device}-{name}-{width}x{height}\"")),
               juce::StringArray ({ "Web_Shop-pic-300x200", "Web_Shop-Pic-300x200 (2)", "Web_Shop-other-300x200", "Web_Shop-pic-300x200 (3)" }));

    // Without {name} every input meets every other, and still each gets its own name.
    EXPECT_EQ (stemsOf (paths, formatFrom ("FileName=\"{width}\"")), juce::StringArray ({ "300", "300 (2)", "300 (3)", "300 (4)" }));

    // The text made from the template is what clashes are judged on, whatever input it came from.
    EXPECT_EQ (stemsOf ({ "/a/x.jpg", "/b/x.png", "/c/x (2).jpg" }, formatFrom ("FileName=\"{name} (2)\"")),
               juce::StringArray ({ "x (2)", "x (2) (2)", "x (2) (2) (2)" }));

    // A long result is cut before its number, within 255 bytes with the extension.
    const auto longStem = juce::String::repeatedString ("s", 240);
    // An extension of 5 bytes leaves 255 - 5 = 250 for the stem. The first is 240 + 8 = 248 and
    // stays whole. The second would be 252 with " (2)", so its text is cut to 246 before the 4
    // bytes of the number are added.
    const auto cut = stemsOf ({ "/a/" + longStem + ".jpg", "/b/" + longStem + ".png" }, formatFrom ("FileName=\"{name}-{width}x{height}\""), 5);
    EXPECT_EQ (cut[0], longStem + "-300x200");
    EXPECT_EQ (cut[1], (longStem + "-300x200").substring (0, 246) + " (2)");

    // Many inputs of one name stay about one try each.
    juce::StringArray many;
    for (int i = 0; i < 2000; ++i)
        many.add ("/f" + juce::String (i) + "/same.jpg");

    // The template leaves out {name}, so all 2000 inputs ask for "Web_Shop" and the last must end
    // at number 2000.
    const StemPlan plan (many.size(), [&many] (int i) { return many.getReference (i).toRawUTF8(); }, 4,
                         NameTemplate::piecesFor (formatFrom ("FileName=\"{device}\"")));
    EXPECT_EQ (plan.stemOf (1999), "Web_Shop (2000)");
    // Counting up from 2 afresh for each input would take about 2000 x 2000 / 2, or two million,
    // tries; the bound here is 4000.
    EXPECT_LT (plan.getNumProbes(), 2 * many.size());
}

TEST (OutputNames, EachFormatsFolderGetsItsOwnNamesInAJob)
{
    ScopedTempDirectory tmp;
    tmp.dir.getChildFile ("a").createDirectory();
    tmp.dir.getChildFile ("b").createDirectory();
    // The two inputs share a file name in different folders, so they clash in each format's output
    // folder.
    const auto first = writeImageFile (tmp.dir.getChildFile ("a/pic.png"), solidImage (20, 10, juce::Colours::white));
    const auto second = writeImageFile (tmp.dir.getChildFile ("b/pic.png"), solidImage (20, 10, juce::Colours::white));

    FormatCatalog catalog;
    // Plain sets neither Type nor FileName, so its outputs show the defaults: a .jpg under the
    // input's own name.
    ASSERT_TRUE (catalog.loadFromText ("<FORMATS>"
                                       "<FORMAT Device=\"Plain\" Width=\"40\" Height=\"30\"/>"
                                       "<FORMAT Device=\"Sized\" Width=\"40\" Height=\"30\" Type=\"png\" FileName=\"{name}_{width}x{height}\"/>"
                                       "<FORMAT Device=\"One\" Width=\"40\" Height=\"30\" Type=\"webp\" FileName=\"{device}\"/>"
                                       "</FORMATS>"));
    // Checked apart from the load, because a format with a problem does not make loadFromText
    // fail.
    ASSERT_TRUE (catalog.getProblems().isEmpty()) << catalog.getProblems().joinIntoString ("\n");

    const auto out = tmp.dir.getChildFile ("out");
    ResizeJob job ({ first.getFullPathName(), second.getFullPathName() }, out, catalog.getFormats());
    ASSERT_EQ (job.plan(), "");
    job.start();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return job.isFinished(); }, 60000));
    ASSERT_TRUE (job.getResult().succeeded()) << (job.getResult().failures.isEmpty() ? juce::String() : job.getResult().failures[0].reason);

    // Numbering starts afresh in each format's folder, so each holds one bare name and one with "
    // (2)".
    for (const auto* path : { "Plain/pic.jpg", "Plain/pic (2).jpg", "Sized/pic_40x30.png", "Sized/pic_40x30 (2).png", "One/One.webp", "One/One (2).webp" })
        EXPECT_TRUE (out.getChildFile (path).existsAsFile()) << path;

    // The exact count shows that no other file, such as a temporary one, was left beside the
    // outputs.
    for (const auto* folder : { "Plain", "Sized", "One" })
        EXPECT_EQ (out.getChildFile (folder).getNumberOfChildFiles (juce::File::findFiles), 2) << folder;
}

TEST (OutputNames, NotEnlargingKeepsSmallPicturesAtTheirSizeCentred)
{
    // The resampler keeps weights between calls; dropping them keeps earlier tests from
    // influencing this one.
    ImageResampler::forgetKeptWeights();
    // In noise, neighbouring pixels differ, so a shift by one pixel or any blending shows up in
    // the comparison.
    const auto small = noiseImage (10, 6, 7);

    // Where each fit puts the 10 x 6 picture at its own size, and the canvas size.
    struct Case
    {
        CanvasFit fit;
        // left and top place the picture's corner on the canvas; a negative value means that part
        // of the picture lies outside.
        int width, height, left, top;
    };

    // Each offset is half the difference in size: (31 - 10) / 2 = 10.5 gives 10, and (20 - 6) / 2
    // = 7. On the canvas 8 wide, (8 - 10) / 2 = -1, so one column is lost on each side.
    const Case cases[] {
        { CanvasFit::containNoEnlarge, 31, 20, 10, 7 },   // odd gaps round down, so pixels stay whole
        { CanvasFit::coverNoEnlarge, 31, 20, 10, 7 },
        { CanvasFit::exactNoEnlarge, 31, 20, 10, 7 },
        { CanvasFit::coverNoEnlarge, 8, 20, -1, 7 },     // longer than the canvas: cropped evenly, not scaled
        { CanvasFit::containNoEnlarge, 10, 6, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto canvas = ImageResampler::fit (small, c.width, c.height, c.fit, juce::Colours::blue);
        ASSERT_EQ (canvas.getBounds(), juce::Rectangle<int> (c.width, c.height));

        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const auto inside = juce::Rectangle<int> (c.left, c.top, 10, 6).contains (x, y);
                // Equality is exact, since a picture kept at its own size must be copied without
                // filtering. With left at -1, canvas column 0 must show picture column 1.
                ASSERT_EQ (canvas.getPixelAt (x, y), inside ? small.getPixelAt (x - c.left, y - c.top) : juce::Colours::blue)
                    << (int) c.fit << " " << c.width << "x" << c.height << " at " << x << "," << y;
            }
    }

    // Exact stretches down the axis that is too long and keeps the other.
    const auto tall = ImageResampler::fit (solidImage (10, 60, juce::Colours::red), 20, 30, CanvasFit::exactNoEnlarge, juce::Colours::blue);
    // The 10 x 60 picture becomes 10 x 30 on a canvas 20 wide, so it starts at (20 - 10) / 2 = 5.
    // Columns 5 to 14 are red over the full height, and columns 4 and 15 on either side stay blue.
    EXPECT_EQ (tall.getPixelAt (4, 15), juce::Colours::blue);
    EXPECT_EQ (tall.getPixelAt (5, 0), juce::Colours::red);
    EXPECT_EQ (tall.getPixelAt (14, 29), juce::Colours::red);
    EXPECT_EQ (tall.getPixelAt (15, 15), juce::Colours::blue);

    // Pictures larger than the canvas are reduced exactly as when enlarging is allowed.
    const auto large = noiseImage (90, 50, 3);

    for (const auto fit : { CanvasFit::contain, CanvasFit::cover, CanvasFit::exact })
    {
        const auto enlarging = ImageResampler::fit (large, 40, 30, fit, juce::Colours::black);
        // withEnlarging with false turns each fit into its variant that does not enlarge. The
        // picture exceeds the canvas on both axes, 90 over 40 and 50 over 30, so that variant has
        // nothing to hold back.
        const auto notEnlarging = ImageResampler::fit (large, 40, 30, CanvasFitRules::withEnlarging (fit, false), juce::Colours::black);

        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ (enlarging.getPixelAt (x, y), notEnlarging.getPixelAt (x, y)) << (int) fit << " at " << x << "," << y;
    }

    // Enlarging, as before, fills the height.
    const auto enlarged = ImageResampler::fit (solidImage (10, 6, juce::Colours::red), 31, 20, CanvasFit::contain, juce::Colours::blue);
    EXPECT_EQ (enlarged.getPixelAt (15, 10), juce::Colours::red);
    // Left at its own size the picture would cover columns 10 to 19 only, so red at column 1
    // proves that it grew.
    EXPECT_EQ (enlarged.getPixelAt (1, 10), juce::Colours::red);
}

TEST (OutputNames, NotEnlargingReachesTheFilesOfAJob)
{
    ScopedTempDirectory tmp;
    const auto picture = noiseImage (10, 6, 11);
    // PNG is lossless here and in both formats below, so the pixels of the finished file can be
    // compared with the source exactly.
    const auto input = writeImageFile (tmp.dir.getChildFile ("small.png"), picture);

    // Two formats of one size, enlarging and not: each draws its own picture.
    FormatCatalog catalog;
    // The formats differ in Enlarge but not in size, type or background, so a job that shared one
    // drawn picture between them by those alone would fail below.
    ASSERT_TRUE (catalog.loadFromText ("<FORMATS>"
                                       "<FORMAT Device=\"Kept\" Width=\"41\" Height=\"30\" Type=\"png\" Background=\"white\" Enlarge=\"no\"/>"
                                       "<FORMAT Device=\"Grown\" Width=\"41\" Height=\"30\" Type=\"png\" Background=\"white\"/>"
                                       "</FORMATS>"));

    const auto out = tmp.dir.getChildFile ("out");
    ResizeJob job ({ input.getFullPathName() }, out, catalog.getFormats());
    ASSERT_EQ (job.plan(), "");
    job.start();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return job.isFinished(); }, 60000));
    ASSERT_TRUE (job.getResult().succeeded());

    const auto kept = juce::ImageFileFormat::loadFrom (out.getChildFile ("Kept/small.png"));
    ASSERT_EQ (kept.getBounds(), juce::Rectangle<int> (41, 30));

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 41; ++x)
        {
            // The corner is at (41 - 10) / 2 = 15.5, rounded down to 15, and (30 - 6) / 2 = 12.
            const auto inside = juce::Rectangle<int> (15, 12, 10, 6).contains (x, y);
            ASSERT_EQ (kept.getPixelAt (x, y), inside ? picture.getPixelAt (x - 15, y - 12) : juce::Colours::white) << x << "," << y;
        }

    const auto grown = juce::ImageFileFormat::loadFrom (out.getChildFile ("Grown/small.png"));
    // At its own size the picture would begin at row 12, so a colour other than white at row 2 can
    // only come from enlarging.
    EXPECT_NE (grown.getPixelAt (20, 2), juce::Colours::white) << "the enlarged picture fills the height";
}
