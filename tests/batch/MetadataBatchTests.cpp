/*
 * Sends one photo through the built batch program under four metadata settings, then has exiftool
 * read the outputs back as JSON. The two programs run one after the other, since exiftool scans
 * the folder the first one fills. Each output is found by its format's folder name and compared
 * with a table of what should survive: author, camera and place.
 */
#include <gtest/gtest.h>

#include "tests/support/MetadataFixtures.h"
#include "tests/support/TestHelpers.h"

// The whole way through the command and read by an independent reader: what a user who shares
// the outputs would see.
TEST (MetadataBatch, ExiftoolFindsNoPlaceNoThumbnailAndTheNewSizeInTheOutputs)
{
    ScopedTempDirectory temp;
    writePhotoWithEverything (temp.dir.getChildFile ("photo.jpg"));
    temp.dir.getChildFile ("f.xml").replaceWithText (
        "<FORMATS>"
        "<FORMAT Device=\"Shared\" Width=\"30\" Height=\"20\" Metadata=\"no-location\"/>"
        "<FORMAT Device=\"Credit\" Width=\"30\" Height=\"20\" Type=\"png\" Metadata=\"copyright\"/>"
        "<FORMAT Device=\"Plain\" Width=\"30\" Height=\"20\" Type=\"webp\"/>"
        "<FORMAT Device=\"Archive\" Width=\"30\" Height=\"20\" Metadata=\"all\"/>"
        "</FORMATS>");

    juce::ChildProcess batch;
    ASSERT_TRUE (batch.start (juce::StringArray { PIXOLUNE_BATCH_PATH, "--formats-file", temp.dir.getChildFile ("f.xml").getFullPathName(),
                                                  "--out", temp.dir.getChildFile ("out").getFullPathName(),
                                                  temp.dir.getChildFile ("photo.jpg").getFullPathName() }));
    // Reading to the end of the output comes first, so that the program is done when its exit code
    // is asked for.
    const auto said = batch.readAllProcessOutput();
    ASSERT_EQ (batch.getExitCode(), 0u) << said;

    const auto exiftool = juce::File ("/usr/bin/exiftool");
    ASSERT_TRUE (exiftool.existsAsFile()) << "exiftool (Debian package libimage-exiftool-perl) is needed";

    juce::ChildProcess reader;
    // -G1 puts the group before each tag name, as in IFD0:Artist, and -a keeps duplicate tags. -n
    // gives raw values: an orientation of 1, a size of "30 20". Stdout alone is read, as a warning
    // mixed in would spoil the JSON.
    ASSERT_TRUE (reader.start (juce::StringArray { exiftool.getFullPathName(), "-j", "-q", "-n", "-a", "-G1", "-r",
                                                   temp.dir.getChildFile ("out").getFullPathName() },
                               juce::ChildProcess::wantStdOut));
    const auto json = juce::JSON::parse (reader.readAllProcessOutput());
    ASSERT_TRUE (json.isArray()) << json.toString();

    struct Expected
    {
        const char* folder;
        bool author, camera, place;
    };

    const Expected expected[] = {
        { "Shared", true, true, false },
        { "Credit", true, false, false },
        { "Plain", false, false, false },
        { "Archive", true, true, true },
    };

    ASSERT_EQ (json.size(), (int) std::size (expected));

    for (const auto& e : expected)
    {
        const juce::var* found = nullptr;
        for (const auto& file : *json.getArray())
            if (file["SourceFile"].toString().contains ("/" + juce::String (e.folder) + "/"))
                found = &file;

        ASSERT_NE (found, nullptr) << e.folder;
        auto& tags = *found->getDynamicObject();
        SCOPED_TRACE (e.folder);

        juce::StringArray places, thumbnails;
        for (const auto& tag : tags.getProperties())
        {
            const auto name = tag.name.toString();
            const auto value = tag.value.toString();

            // Values are searched as well as names, so the place is caught even under a tag whose
            // name gives no hint of it.
            if (name.containsIgnoreCase ("GPS") || name.containsIgnoreCase ("City") || name.containsIgnoreCase ("Location")
                || value.contains ("Berlin") || value.contains ("Mitte") || value.contains ("52.5166"))
                places.add (name + "=" + value);

            // IFD1 is where EXIF describes the embedded thumbnail, so a tag left there counts
            // whatever its name.
            if (name.containsIgnoreCase ("Thumbnail") || name.startsWith ("IFD1:"))
                thumbnails.add (name);
        }

        EXPECT_EQ (! places.isEmpty(), e.place) << places.joinIntoString (", ");
        EXPECT_EQ (thumbnails, juce::StringArray()) << thumbnails.joinIntoString (", ");
        EXPECT_EQ (tags.hasProperty ("IFD0:Artist"), e.author);
        EXPECT_EQ (tags.hasProperty ("IFD0:Make"), e.camera);
        EXPECT_EQ (tags.getProperty ("Composite:ImageSize").toString(), "30 20");

        // Plain keeps no author and is left out here. In the others the EXIF size must be that of
        // the 30 x 20 output, and orientation 1 tells viewers not to turn it.
        if (e.author)
        {
            EXPECT_EQ ((int) tags.getProperty ("IFD0:Orientation"), 1);
            EXPECT_EQ ((int) tags.getProperty ("ExifIFD:ExifImageWidth"), 30);
            EXPECT_EQ ((int) tags.getProperty ("ExifIFD:ExifImageHeight"), 20);
        }
    }
}
