/*
 * Checks that source metadata put into an encoded picture is what the chosen mode allows and
 * describes the new picture, not the source. The first test encodes a small canvas as JPEG, PNG
 * and WebP, lets MetadataCopy::copyInto change the encoded block in place, writes that to disk and
 * parses it again with Exiv2. The order matters: copyInto needs finished encoder output, and the
 * parser opens a path, so the block must be on disk before it is read back. The second test covers
 * sources and outputs that give nothing to copy or cannot take it, where the bytes must stay the
 * same.
 */
#include <gtest/gtest.h>

#include "imageio/ImageDecoders.h"
#include "imageio/JpegCodec.h"
#include "imageio/MetadataCopy.h"
#include "resize/ImgProcessorThread.h"
#include "tests/support/MetadataFixtures.h"
#include "tests/support/TestHelpers.h"

#include <exiv2/exiv2.hpp>

namespace
{
using Mode = MetadataCopy::Mode;

struct ReadBack
{
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    // The whole file as written, kept beside the parsed blocks so that Mode::none can be compared
    // with the encoder's output byte for byte.
    juce::MemoryBlock bytes;

    // Exiv2 throws when it cannot open or parse the file, so an output it does not understand
    // fails the test here rather than showing up as absent fields.
    explicit ReadBack (const juce::File& file)
    {
        file.loadFileAsData (bytes);
        auto image = Exiv2::ImageFactory::open (file.getFullPathName().toStdString());
        image->readMetadata();
        exif = image->exifData();
        iptc = image->iptcData();
        xmp = image->xmpData();
    }

    // A missing key becomes the text "(absent)" instead of a dereferenced end iterator. The tests
    // compare against that exact text, so the three wrappers below and the lambdas in the first
    // test have to agree on it.
    template <typename Data, typename Key>
    static std::string valueOf (const Data& data, const char* key)
    {
        const auto found = data.findKey (Key (key));
        return found == data.end() ? std::string ("(absent)") : found->toString();
    }

    std::string exifValue (const char* key) const    { return valueOf<Exiv2::ExifData, Exiv2::ExifKey> (exif, key); }
    std::string iptcValue (const char* key) const    { return valueOf<Exiv2::IptcData, Exiv2::IptcKey> (iptc, key); }
    std::string xmpValue (const char* key) const     { return valueOf<Exiv2::XmpData, Exiv2::XmpKey> (xmp, key); }

    /** Every key of the three blocks that names a place, and whether the file's bytes hold
        one of the fixture's place names anywhere, in whatever block. */
    juce::StringArray placeKeys() const
    {
        juce::StringArray keys;
        const auto add = [&keys] (const std::string& key)
        {
            // Key spelling differs between the blocks: "GPSLatitude" in EXIF and "GpsLatitude" in
            // the drone's XMP both match "gps" once in lower case.
            const auto lower = juce::String (key).toLowerCase();
            for (const auto* word : { "gps", "location", "city", "country" })
                if (lower.contains (word))
                    keys.add (key);
        };

        for (const auto& datum : exif) add (datum.key());
        for (const auto& datum : iptc) add (datum.key());
        for (const auto& datum : xmp) add (datum.key());

        const auto text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
        for (const auto* place : { "Berlin", "Mitte", "52.5166", "52,31.0N" })
            if (text.contains (place))
                keys.add (juce::String ("bytes hold ") + place);

        return keys;
    }
};
} // namespace

TEST (MetadataCopy, EachModeKeepsItsFieldsRewrittenForTheOutputInEveryType)
{
    ScopedTempDirectory temp;
    const auto source = writePhotoWithEverything (temp.dir.getChildFile ("photo.jpg"));

    struct Case
    {
        Mode mode;
        bool author, camera, keywords, place;
    };

    const Case cases[] = {
        { Mode::none, false, false, false, false },
        { Mode::copyright, true, false, false, false },
        { Mode::noLocation, true, true, true, false },
        { Mode::all, true, true, true, true },
    };

    for (const auto type : { OutputFormat::Type::jpeg, OutputFormat::Type::png, OutputFormat::Type::webp })
    {
        for (const auto& c : cases)
        {
            const auto label = MetadataCopy::nameOf (c.mode) + " into type " + juce::String ((int) type);
            SCOPED_TRACE (label.toStdString());

            OutputFormat format { "D", 30, 20, {} };
            format.type = type;
            format.metadata = c.mode;
            // Width and height differ, so dimensions written the wrong way round would be noticed
            // in the checks below.
            const auto canvas = noiseImage (30, 20, 11);
            // The four modes of a type share one file name; each round replaces the content before
            // it is read back.
            const auto target = temp.dir.getChildFile ("out" + format.extension());
            // As the worker does it: encoded, the metadata put in, then written.
            juce::MemoryBlock encoded;
            juce::String error;
            ASSERT_TRUE (ImgProcessorThread::encode (canvas, format, encoded, {}, error)) << error;
            EXPECT_EQ (MetadataCopy::copyInto (source, format.metadata, 30, 20, encoded), "");
            ASSERT_TRUE (target.replaceWithData (encoded.getData(), encoded.getSize()));

            const ReadBack out (target);
            // Both sides are reduced to "present" or "(absent)", so the checks do not depend on
            // the fixture's actual values. The left side is a std::string, which makes EXPECT_EQ
            // compare text, not pointers.
            const auto has = [] (bool wanted) { return wanted ? "present" : "(absent)"; };
            const auto shown = [] (const std::string& value) { return value == "(absent)" ? value : std::string ("present"); };

            // WebP has no IPTC block; its fields are checked in the other two.
            const auto hasIptc = type != OutputFormat::Type::webp;

            EXPECT_EQ (shown (out.exifValue ("Exif.Image.Artist")), has (c.author));
            EXPECT_EQ (shown (out.xmpValue ("Xmp.dc.creator")), has (c.author));
            EXPECT_EQ (shown (out.xmpValue ("Xmp.dc.rights")), has (c.author));
            EXPECT_EQ (shown (out.exifValue ("Exif.Image.Make")), has (c.camera));
            EXPECT_EQ (shown (out.xmpValue ("Xmp.dc.subject")), has (c.keywords));
            EXPECT_EQ (shown (out.exifValue ("Exif.GPSInfo.GPSLatitude")), has (c.place));
            EXPECT_EQ (shown (out.xmpValue ("Xmp.photoshop.City")), has (c.place));
            EXPECT_EQ (shown (out.xmpValue ("Xmp.drone-dji.GpsLatitude")), has (c.place));

            if (hasIptc)
            {
                EXPECT_EQ (shown (out.iptcValue ("Iptc.Application2.Copyright")), has (c.author));
                EXPECT_EQ (shown (out.iptcValue ("Iptc.Application2.Keywords")), has (c.keywords));
                EXPECT_EQ (shown (out.iptcValue ("Iptc.Application2.City")), has (c.place));
            }

            // Looks through the keys of all three blocks, so a location field that is not named
            // above is caught too.
            if (! c.place)
                EXPECT_EQ (out.placeKeys(), juce::StringArray()) << out.placeKeys().joinIntoString (", ");

            // Nothing left of the source's thumbnail, turn or size.
            EXPECT_EQ (Exiv2::ExifThumbC (out.exif).copy().size_, 0);
            // The thumbnail copy is also empty when a tag points at no data, so the tag itself has
            // to be gone as well.
            EXPECT_EQ (out.exifValue ("Exif.Thumbnail.JPEGInterchangeFormat"), "(absent)");

            if (c.mode == Mode::none)
            {
                // As before the attribute existed: the encoder's bytes, untouched.
                juce::MemoryBlock plain;
                // Encoding the same canvas again must give the same bytes, so this comparison
                // relies on the encoder being repeatable.
                ASSERT_TRUE (ImgProcessorThread::encode (canvas, format, plain, {}, error));
                EXPECT_EQ (out.bytes, plain);
                EXPECT_TRUE (out.exif.empty() && out.iptc.empty() && out.xmp.empty());
            }
            else
            {
                EXPECT_EQ (out.exifValue ("Exif.Image.Orientation"), "1");
                EXPECT_EQ (out.exifValue ("Exif.Photo.PixelXDimension"), "30");
                EXPECT_EQ (out.exifValue ("Exif.Photo.PixelYDimension"), "20");

                if (c.mode != Mode::copyright)
                {
                    EXPECT_EQ (out.xmpValue ("Xmp.tiff.Orientation"), "1");
                    EXPECT_EQ (out.xmpValue ("Xmp.exif.PixelXDimension"), "30");
                }
            }

            // The picture itself is intact and still reads as upright 30 x 20.
            const auto decoded = ImageDecoders::decode (out.bytes.getData(), out.bytes.getSize(), {}, &error);
            // A failed decode gives an image with empty bounds, so it fails here too and prints
            // the decoder's reason.
            EXPECT_EQ (decoded.getBounds(), juce::Rectangle<int> (30, 20)) << error;
        }
    }
}

TEST (MetadataCopy, SourcesWithoutReadableMetadataLeaveTheOutputAsEncoded)
{
    ScopedTempDirectory temp;
    const auto encoded = jpegOf (noiseImage (30, 20, 5));

    const auto plain = temp.dir.getChildFile ("plain.jpg");
    plain.replaceWithData (encoded.getData(), encoded.getSize());
    const auto text = temp.dir.getChildFile ("notes.jpg");
    text.replaceWithText ("not a picture");

    // The text is the start of the expected note; an empty one means that no note may be given, as
    // for a readable source that has no metadata.
    const std::tuple<juce::File, const char*> cases[] = {
        { plain, "" },
        { text, "its metadata could not be read" },
        { temp.dir.getChildFile ("gone.jpg"), "its metadata could not be read" },
    };

    for (const auto& [source, note] : cases)
    {
        // copyInto works on the block it is given, so each source gets a fresh copy.
        auto bytes = encoded;
        const auto said = MetadataCopy::copyInto (source, Mode::all, 30, 20, bytes);
        EXPECT_TRUE (said.startsWith (note)) << said;
        // Every string starts with the empty string, so the check above passes for any note when
        // none is expected. This one closes that gap.
        EXPECT_EQ (said.isEmpty(), juce::String (note).isEmpty()) << said;
        EXPECT_EQ (bytes, encoded) << source.getFileName();
    }

    // Output bytes that are no picture are refused with a reason, not a throw.
    const auto photo = writePhotoWithEverything (temp.dir.getChildFile ("photo.jpg"));
    // 22 is the length of the text without its terminating zero. The source is a photo with
    // metadata, so the copy gets past reading and fails at writing.
    juce::MemoryBlock garbage ("not an encoded picture", 22);
    const auto before = garbage;
    EXPECT_TRUE (MetadataCopy::copyInto (photo, Mode::all, 30, 20, garbage).startsWith ("its metadata could not be written"));
    EXPECT_EQ (garbage, before);
}
