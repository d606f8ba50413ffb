#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

/** How libjpegFile stores a picture. */
struct LibjpegLayout
{
    J_COLOR_SPACE input = JCS_RGB;
    J_COLOR_SPACE stored = JCS_YCbCr;
    bool progressive = false;
    std::optional<bool> adobeMarker;   // libjpeg's own choice when unset
    int quality = 90;
};

/** A JPEG made with libjpeg directly, for what JUCE's writer cannot make: grey, progressive,
    CMYK and YCCK files. sample gives component c of pixel (x, y) as handed to libjpeg. */
inline juce::MemoryBlock libjpegFile (int width, int height, const LibjpegLayout& layout,
                                     const std::function<juce::uint8 (int x, int y, int c)>& sample)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error (&errors);
    jpeg_create_compress (&info);

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest (&info, &buffer, &size);

    const auto components = layout.input == JCS_GRAYSCALE ? 1 : (layout.input == JCS_CMYK ? 4 : 3);
    info.image_width = (JDIMENSION) width;
    info.image_height = (JDIMENSION) height;
    info.input_components = components;
    info.in_color_space = layout.input;
    jpeg_set_defaults (&info);
    jpeg_set_colorspace (&info, layout.stored);
    jpeg_set_quality (&info, layout.quality, TRUE);

    if (layout.adobeMarker.has_value())
        info.write_Adobe_marker = *layout.adobeMarker ? TRUE : FALSE;

    if (layout.progressive)
        jpeg_simple_progression (&info);

    jpeg_start_compress (&info, TRUE);
    std::vector<JSAMPLE> row ((size_t) (width * components));

    while (info.next_scanline < info.image_height)
    {
        const auto y = (int) info.next_scanline;

        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[(size_t) (x * components + c)] = (JSAMPLE) sample (x, y, c);

        auto* rows = row.data();
        jpeg_write_scanlines (&info, &rows, 1);
    }

    jpeg_finish_compress (&info);
    jpeg_destroy_compress (&info);

    juce::MemoryBlock file (buffer, (size_t) size);
    std::free (buffer);
    return file;
}

/** A progressive JPEG whose DC refinement scan (the seventh of libjpeg's simple progression,
    one bit a block) is written `extraCopies` more times: a valid file of a few kilobytes with
    as many scans as wanted, each a pass over every block. */
inline juce::MemoryBlock repeatedScanJpeg (int width, int height, int extraCopies)
{
    const auto file = libjpegFile (width, height, { JCS_RGB, JCS_YCbCr, true },
                                   [] (int x, int y, int c) { return (juce::uint8) (x * 7 + y * 3 + c * 50); });
    const auto* bytes = static_cast<const juce::uint8*> (file.getData());
    const auto size = file.getSize();

    // A scan runs from its marker to the next marker that is neither a stuffed byte nor a restart.
    const auto scanEnd = [&] (size_t start)
    {
        auto i = start + 2;

        while (i + 1 < size && ! (bytes[i] == 0xff && bytes[i + 1] != 0 && (bytes[i + 1] < 0xd0 || bytes[i + 1] > 0xd7)))
            ++i;

        return i;
    };

    for (size_t i = 2; i + 9 < size; ++i)
    {
        if (bytes[i] != 0xff || bytes[i + 1] != 0xda)
            continue;

        const auto components = bytes[i + 4];
        const auto* tail = bytes + i + 5 + 2 * components;   // Ss, Se, Ah:Al

        if (tail[0] == 0 && tail[1] == 0 && (tail[2] >> 4) != 0)
        {
            const auto end = scanEnd (i);
            juce::MemoryBlock out (bytes, end);

            for (int n = 0; n < extraCopies; ++n)
                out.append (bytes + i, end - i);

            out.append (bytes + end, size - end);
            return out;
        }
    }

    ADD_FAILURE() << "no DC refinement scan";
    return file;
}

/** A stop check that says yes at its n-th call (never when n is 0) and counts its calls. */
struct StopAfter
{
    explicit StopAfter (int n) : limit (n) {}

    std::function<bool()> check()
    {
        return [this] { return ++polls >= limit && limit > 0; };
    }

    int limit;
    int polls = 0;
};

struct DecodeResult
{
    juce::Image image;
    juce::String error;
};

/** Decodes a file's bytes with one of the program's codecs, keeping its error. */
template <typename Codec>
DecodeResult decodeWith (const juce::MemoryBlock& file, const std::function<bool()>& shouldStop = {})
{
    DecodeResult result;
    result.image = Codec::decode (file.getData(), file.getSize(), shouldStop, &result.error);
    return result;
}

/** Every byte of every pixel as stored, so premultiplied values are compared as they are. */
inline ::testing::AssertionResult sameImage (const juce::Image& actual, const juce::Image& expected)
{
    if (! actual.isValid() || ! expected.isValid())
        return ::testing::AssertionFailure() << "null image (actual " << actual.isValid() << ", expected " << expected.isValid() << ")";

    if (actual.getFormat() != expected.getFormat() || actual.getBounds() != expected.getBounds())
        return ::testing::AssertionFailure() << "format " << actual.getFormat() << ", " << actual.getWidth() << " x " << actual.getHeight()
                                             << " instead of " << expected.getFormat() << ", " << expected.getWidth() << " x " << expected.getHeight();

    const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x)
            if (std::memcmp (a.getPixelPointer (x, y), e.getPixelPointer (x, y), (size_t) a.pixelStride) != 0)
                return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " is " << actual.getPixelAt (x, y).toDisplayString (true)
                                                     << " instead of " << expected.getPixelAt (x, y).toDisplayString (true);

    if (actual.getProperties()->getWithDefault ("originalImageHadAlpha", -1) != expected.getProperties()->getWithDefault ("originalImageHadAlpha", -2))
        return ::testing::AssertionFailure() << "originalImageHadAlpha differs";

    return ::testing::AssertionSuccess();
}

/** Same size and format, every stored byte of every pixel within `tolerance` (premultiplied
    values are compared as they are). */
inline ::testing::AssertionResult sameImageWithin (const juce::Image& actual, const juce::Image& expected, int tolerance)
{
    if (! actual.isValid() || ! expected.isValid() || actual.getFormat() != expected.getFormat() || actual.getBounds() != expected.getBounds())
        return ::testing::AssertionFailure() << "different size or format";

    const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x)
            for (int i = 0; i < a.pixelStride; ++i)
                if (std::abs ((int) a.getPixelPointer (x, y)[i] - (int) e.getPixelPointer (x, y)[i]) > tolerance)
                    return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " is " << actual.getPixelAt (x, y).toDisplayString (true)
                                                         << " instead of " << expected.getPixelAt (x, y).toDisplayString (true);

    return ::testing::AssertionSuccess();
}

inline juce::Image readByJuce (const juce::MemoryBlock& file)
{
    return juce::ImageFileFormat::loadFrom (file.getData(), file.getSize());
}

/** A gradient from clear red to nearly opaque cyan: every alpha level a codec must keep. */
inline juce::Image translucentGradient (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::red.withAlpha (0.0f), 0.0f, 0.0f,
                                             juce::Colours::cyan.withAlpha (0.9f), (float) width, (float) height, false));
    g.fillAll();
    return image;
}

/** A 2 x 1 JPEG or PNG ("jpeg", "png") whose header claims another size: a few hundred bytes
    that would ask for gigabytes of a reader that believes them. */
inline juce::MemoryBlock smallFileClaiming (const juce::String& kind, juce::uint16 width, juce::uint16 height)
{
    juce::Image picture (juce::Image::RGB, 2, 1, true);
    juce::MemoryOutputStream out;

    if (kind == "png")
        juce::PNGImageFormat().writeImageToStream (picture, out);
    else
        juce::JPEGImageFormat().writeImageToStream (picture, out);

    auto file = out.getMemoryBlock();
    const auto put16 = [&file] (size_t at, juce::uint16 value)
    {
        file[at] = (char) (value >> 8);
        file[at + 1] = (char) (value & 0xff);
    };

    if (kind == "png")
    {
        // IHDR's width and height are 32 bits from byte 16; its CRC is made right again so libpng reads on.
        put16 (18, width);
        put16 (22, height);
        const auto crc = (juce::uint32) crc32 (0, static_cast<const Bytef*> (file.getData()) + 12, 17);

        for (size_t i = 0; i < 4; ++i)
            file[29 + i] = (char) (crc >> (24 - 8 * i));

        return file;
    }

    // The baseline start-of-frame marker: length, precision, then height and width.
    for (size_t i = 0; i + 8 < file.getSize(); ++i)
    {
        if ((juce::uint8) file[i] == 0xff && (juce::uint8) file[i + 1] == 0xc0)
        {
            put16 (i + 5, height);
            put16 (i + 7, width);
            break;
        }
    }

    return file;
}

/** A small image file kept in tests/fixtures/images. */
inline juce::MemoryBlock imageFixture (const juce::String& name)
{
    juce::MemoryBlock bytes;
    juce::File (PIXOLUNE_FIXTURE_DIR).getChildFile ("images").getChildFile (name).loadFileAsData (bytes);
    return bytes;
}

/** A copy of a fixture whose header claims another size: the pixel data stays that of the
    small picture, so a reader that trusted the header would allocate for nothing. BMP patches
    the info header, TIFF the first directory, HEIC and AVIF every ispe box. */
inline juce::MemoryBlock fixtureClaiming (const juce::String& name, juce::uint32 width, juce::uint32 height)
{
    auto file = imageFixture (name);
    auto* b = static_cast<juce::uint8*> (file.getData());
    const auto putLE = [b] (size_t at, juce::uint32 v, int bytes) { for (int i = 0; i < bytes; ++i) b[at + (size_t) i] = (juce::uint8) (v >> (8 * i)); };
    const auto putBE = [b] (size_t at, juce::uint32 v) { for (int i = 0; i < 4; ++i) b[at + (size_t) i] = (juce::uint8) (v >> (24 - 8 * i)); };

    if (name.endsWith (".bmp"))
    {
        putLE (18, width, 4);
        putLE (22, height, 4);
    }
    else if (name.endsWith (".tif"))
    {
        // Little-endian, as ImageMagick writes them here: the first directory's size tags.
        EXPECT_EQ (b[0], 'I');
        const auto ifd = (size_t) (b[4] | (b[5] << 8) | (b[6] << 16) | (b[7] << 24));
        const auto count = (size_t) (b[ifd] | (b[ifd + 1] << 8));

        for (size_t i = 0; i < count; ++i)
        {
            const auto entry = ifd + 2 + 12 * i;
            const auto tag = b[entry] | (b[entry + 1] << 8);
            const auto type = b[entry + 2] | (b[entry + 3] << 8);

            if (tag == 256 || tag == 257)
                putLE (entry + 8, tag == 256 ? width : height, type == 3 ? 2 : 4);
        }
    }
    else
    {
        for (size_t i = 0; i + 20 <= file.getSize(); ++i)
        {
            if (std::memcmp (b + i, "ispe", 4) == 0)
            {
                putBE (i + 8, width);
                putBE (i + 12, height);
            }
        }
    }

    return file;
}
