/*
 * Tests the GIF decoder against two kinds of generated file: GifPicture describes what giflib's
 * own writer can produce, and GifBytes describes a file assembled byte by byte, so that it can
 * also be invalid. Both draw on the same pixel pattern and the same row order for interlacing.
 * Sound files are compared with what JUCE's reader makes of them, while broken, cut or oversized
 * ones must give an error and no image. The tests also pin down when the decoder polls for a stop,
 * when it asks for pixel memory, and how its errors reach SourceImageCache.
 */
#include <gtest/gtest.h>

#include "imageio/GifCodec.h"
#include "resize/SourceImageCache.h"
#include "tests/support/CodecTestHelpers.h"
#include "tests/support/TestHelpers.h"

#include <limits>
#include <vector>

#include <gif_lib.h>

namespace
{
/** The canvas rows of an interlaced frame in the order they are stored. */
std::vector<int> storedRowOrder (int height, bool interlaced)
{
    // The result lists canvas rows in file order. For an interlaced height of 5 the passes give 0,
    // then 4, then 2, then 1 and 3. A pass that starts at or beyond the height adds nothing, so
    // small heights need no special case.
    std::vector<int> order;

    if (! interlaced)
    {
        for (int y = 0; y < height; ++y)
            order.push_back (y);

        return order;
    }

    const int passes[][2] = { { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } };

    for (const auto& pass : passes)
        for (int y = pass[0]; y < height; y += pass[1])
            order.push_back (y);

    return order;
}

// The cast wraps modulo 256. As 67 is odd, the red value alone differs for every index from 0 to
// 255, so a pixel decoded with the wrong index always has a wrong colour. Index 4, for example,
// gives 281 - 256 = 25.
juce::uint8 red (int i)   { return (juce::uint8) (i * 67 + 13); }
juce::uint8 green (int i) { return (juce::uint8) (255 - i * 41); }
juce::uint8 blue (int i)  { return (juce::uint8) (i * 5 + 100); }

/** Runs of one index broken by noise, so the LZW table fills up and is reset in large frames. */
int indexAt (int x, int y, int numColours, int seed)
{
    // Where x * y + seed is a multiple of 5 the pixel is noise; elsewhere x / 3 repeats an index
    // for three pixels. With seed 0 and 16 colours, (4, 1) gives 4 / 3 + 7 = 8, while (5, 1) is
    // noisy and gives 169 % 16 = 9. numColours must not be 0, and for the coordinates used here
    // the result stays below it.
    const auto noisy = (x * y + seed) % 5 == 0;
    return (noisy ? (x * 31 + y * 17 + seed) ^ (x * y) : x / 3 + y * 7 + seed) % numColours;
}

//==============================================================================
/** A picture as an encoder writes it: giflib's own compressing writer, one frame or two. */
struct GifPicture
{
    GifPicture (int w, int h, int colours) : width (w), height (h), numColours (colours) {}

    // These return a changed copy and leave the original alone, so a case can chain several of
    // them on a temporary.
    GifPicture interlaced() const                         { auto s = *this; s.interlace = true; return s; }
    GifPicture withTransparency (int index) const         { auto s = *this; s.transparentIndex = index; return s; }
    GifPicture withFrame (juce::Rectangle<int> r) const   { auto s = *this; s.frame = r; return s; }
    GifPicture withLocalColourMap() const                 { auto s = *this; s.localMap = true; return s; }
    GifPicture withSecondFrame() const                    { auto s = *this; s.secondFrame = true; return s; }

    int width, height, numColours;
    bool interlace = false;
    // At -1 no graphic control block is written at all. The index may lie beyond the colour map,
    // which one case uses for a transparency that no pixel has.
    int transparentIndex = -1;
    juce::Rectangle<int> frame;   // the whole screen when empty
    bool localMap = false;
    bool secondFrame = false;
};

int writeToStream (GifFileType* gif, const GifByteType* data, int length)
{
    // UserData is the stream that was handed to EGifOpen. giflib takes a return value other than
    // the requested length as a failed write, so the full length is returned.
    static_cast<juce::MemoryOutputStream*> (gif->UserData)->write (data, (size_t) length);
    return length;
}

// Returns void because the ASSERT macros need it; a failed one leaves this function only, and the
// caller carries on.
void putFrame (GifFileType* gif, juce::Rectangle<int> area, bool interlaced, const ColorMapObject* map, int numColours, int seed)
{
    ASSERT_EQ (EGifPutImageDesc (gif, area.getX(), area.getY(), area.getWidth(), area.getHeight(), interlaced, map), GIF_OK);
    std::vector<GifPixelType> row ((size_t) area.getWidth());

    // giflib stores rows in the order it is given them and does not interlace them itself, so the
    // reordering happens here. The pattern still uses the canvas row y, counted from the frame's
    // own top, so an interlaced frame shows the same picture as a plain one.
    for (const auto y : storedRowOrder (area.getHeight(), interlaced))
    {
        for (int x = 0; x < area.getWidth(); ++x)
            row[(size_t) x] = (GifPixelType) indexAt (x, y, numColours, seed);

        ASSERT_EQ (EGifPutLine (gif, row.data(), area.getWidth()), GIF_OK);
    }
}

juce::MemoryBlock writtenByGiflib (const GifPicture& picture)
{
    juce::MemoryOutputStream out;
    int error = 0;
    auto* gif = EGifOpen (&out, writeToStream, &error);
    // The version is written together with the screen descriptor, so it has to be chosen first;
    // the graphic control block needs GIF89a.
    EGifSetGifVersion (gif, true);

    std::vector<GifColorType> colours;

    for (int i = 0; i < picture.numColours; ++i)
        colours.push_back ({ red (i), green (i), blue (i) });

    // GifMakeMapObject returns null unless the number of colours is a power of two, so numColours
    // has to be one. giflib copies the map where it is used, which leaves this one to be freed at
    // the end.
    auto* map = GifMakeMapObject (picture.numColours, colours.data());
    EXPECT_EQ (EGifPutScreenDesc (gif, picture.width, picture.height, 8, 0, picture.localMap ? nullptr : map), GIF_OK);

    // The control block applies to the image that follows it, so it must come after the screen
    // descriptor and before the frame.
    if (picture.transparentIndex >= 0)
    {
        const GraphicsControlBlock control { DISPOSAL_UNSPECIFIED, false, 0, picture.transparentIndex };
        GifByteType extension[4];
        const auto length = EGifGCBToExtension (&control, extension);
        EXPECT_EQ (EGifPutExtension (gif, GRAPHICS_EXT_FUNC_CODE, (int) length, extension), GIF_OK);
    }

    // An empty rectangle means the whole screen, so a frame without pixels cannot be made this
    // way; GifBytes is used for that.
    const auto area = picture.frame.isEmpty() ? juce::Rectangle<int> (picture.width, picture.height) : picture.frame;
    putFrame (gif, area, picture.interlace, picture.localMap ? map : nullptr, picture.numColours, 0);

    // The second frame uses another seed, so its pixels differ and a decoder that showed the last
    // frame instead of the first would fail the comparison.
    if (picture.secondFrame)
        putFrame (gif, { picture.width, picture.height }, false, picture.localMap ? map : nullptr, picture.numColours, 3);

    EXPECT_EQ (EGifCloseFile (gif, &error), GIF_OK);
    GifFreeMapObject (map);
    // The bytes are taken only after EGifCloseFile, which writes the trailer and releases the gif
    // handle.
    return out.getMemoryBlock();
}

//==============================================================================
/** A one-frame GIF put together byte by byte, for what no encoder writes. Its pixel data is
    made of literal codes only, with a clear code often enough that the code width never
    grows, so any value can be stored: indices beyond the colour map, or table codes. */
struct GifBytes
{
    const char* version = "GIF89a";
    int screenWidth = 4, screenHeight = 3;
    // Colours are written as 0xRRGGBB. An empty list leaves the map out of the file altogether.
    std::vector<juce::uint32> globalColours = { 0xff0000, 0x00ff00, 0x0000ff, 0xffffff };
    int transparentIndex = -1;   // a graphic control block naming it when not -1
    int left = 0, top = 0, width = 4, height = 3;
    bool interlaced = false;
    std::vector<juce::uint32> localColours;
    int codeSize = 2;
    std::vector<int> codes;      // the frame's indices in canvas order; a pattern when empty
};

void writeShort (juce::MemoryOutputStream& out, int value)
{
    // GIF stores its 16-bit numbers low byte first: 300 becomes 0x2c, 0x01. Bits above the
    // sixteenth are dropped, so 65535 is the largest size that can be written.
    out.writeByte ((char) (value & 0xff));
    out.writeByte ((char) ((value >> 8) & 0xff));
}

int sizeBitsOf (const std::vector<juce::uint32>& colours)
{
    // The smallest power of two that holds the colours, but at least 2 entries, because the format
    // cannot express a smaller map. Three colours give 2 bits, 256 give 8.
    int bits = 1;

    while ((1u << bits) < colours.size())
        ++bits;

    return bits;
}

void writeColourMap (juce::MemoryOutputStream& out, const std::vector<juce::uint32>& colours)
{
    // The header can only state a power of two, so the map is padded with black up to that size.
    // Three colours become four entries, 12 bytes; without the padding a reader would take the
    // bytes after the map for colours.
    for (size_t i = 0; i < (1u << sizeBitsOf (colours)); ++i)
    {
        const auto rgb = i < colours.size() ? colours[i] : 0u;
        out.writeByte ((char) (rgb >> 16));
        out.writeByte ((char) (rgb >> 8));
        out.writeByte ((char) rgb);
    }
}

juce::MemoryBlock literalLzw (const std::vector<int>& values, int codeSize)
{
    const auto clear = 1 << codeSize;
    const auto width = codeSize + 1;
    // After a clear code a decoder adds one table entry for each code but the first, starting at
    // clear + 2. With codeSize 2 that is 2 literals and one entry, 6, which stays within 3 bits,
    // so the width never grows. codeSize must be at least 2: with 1 this is 0 and the modulo below
    // divides by zero.
    const auto literalsPerClear = (1 << codeSize) - 2;

    juce::MemoryOutputStream out;
    juce::uint32 bits = 0;
    int numBits = 0;

    // Packs codes with the lowest bit first and writes each byte as soon as it is full. With 3-bit
    // codes, 4, 0, 1 add up to 4 + (1 << 6) = 0x44 and leave one bit waiting. A code must fit in
    // width bits, or it would spill into the next one.
    const auto put = [&] (int code)
    {
        bits |= (juce::uint32) code << numBits;

        for (numBits += width; numBits >= 8; numBits -= 8, bits >>= 8)
            out.writeByte ((char) (bits & 0xff));
    };

    put (clear);

    for (size_t i = 0; i < values.size(); ++i)
    {
        if (i > 0 && i % (size_t) literalsPerClear == 0)
            put (clear);

        put (values[i]);
    }

    // This is the end-of-information code. The last byte is then flushed even if only partly
    // filled, with zeros in its unused high bits.
    put (clear + 1);

    if (numBits > 0)
        out.writeByte ((char) (bits & 0xff));

    return out.getMemoryBlock();
}

juce::MemoryBlock assembled (const GifBytes& gif)
{
    juce::MemoryOutputStream out;
    out.write (gif.version, 6);
    writeShort (out, gif.screenWidth);
    writeShort (out, gif.screenHeight);
    // The high bit announces a global map and the low three bits hold its size bits minus one, so
    // four colours give 0xf1. The two bytes that follow are the background index and the pixel
    // aspect ratio.
    out.writeByte ((char) (gif.globalColours.empty() ? 0 : 0xf0 | (sizeBitsOf (gif.globalColours) - 1)));
    out.writeByte (0);
    out.writeByte (0);

    if (! gif.globalColours.empty())
        writeColourMap (out, gif.globalColours);

    // An eight-byte block: introducer, label, a payload length of 4, the flag that turns
    // transparency on, a two-byte delay, the index and a terminator.
    if (gif.transparentIndex >= 0)
        for (const auto byte : { 0x21, 0xf9, 4, 1, 0, 0, gif.transparentIndex, 0 })
            out.writeByte ((char) byte);

    out.writeByte (0x2c);
    writeShort (out, gif.left);
    writeShort (out, gif.top);
    writeShort (out, gif.width);
    writeShort (out, gif.height);
    // The frame's flags: 0x80 and the size bits for a local map, 0x40 for interlacing. A local map
    // follows directly, so this flag and the block below must agree.
    out.writeByte ((char) ((gif.localColours.empty() ? 0 : 0x80 | (sizeBitsOf (gif.localColours) - 1)) | (gif.interlaced ? 0x40 : 0)));

    if (! gif.localColours.empty())
        writeColourMap (out, gif.localColours);

    out.writeByte ((char) gif.codeSize);

    // Codes that are given go into the file as they stand, in the order listed; only the generated
    // pattern follows the interlaced row order. Since an empty list asks for the pattern, a frame
    // without any codes cannot be described.
    auto codes = gif.codes;

    if (codes.empty())
    {
        // A local map takes precedence over the global one, as it does for a decoder. Without
        // either the count is raised to 1, because indexAt would otherwise divide by zero in the
        // case that has no colour map.
        const auto numColours = (int) (gif.localColours.empty() ? gif.globalColours : gif.localColours).size();

        for (const auto y : storedRowOrder (gif.height, gif.interlaced))
            for (int x = 0; x < gif.width; ++x)
                codes.push_back (indexAt (x, y, juce::jmax (1, numColours), 0));
    }

    const auto data = literalLzw (codes, gif.codeSize);

    // Pixel data is stored in blocks of at most 255 bytes, each after its length: 300 bytes become
    // 255 and 45. The zero written after the loop ends the data, and 0x3b is the file's trailer.
    for (size_t at = 0; at < data.getSize(); at += 255)
    {
        const auto length = juce::jmin ((size_t) 255, data.getSize() - at);
        out.writeByte ((char) length);
        out.write (static_cast<const char*> (data.getData()) + at, length);
    }

    out.writeByte (0);
    out.writeByte (0x3b);
    return out.getMemoryBlock();
}

// Starts from the valid 4 x 3 default, so a case names only what it changes. The inner call picks
// the overload above, since a plain function is preferred to a template that matches equally well.
template <typename Change>
juce::MemoryBlock assembled (Change change)
{
    GifBytes gif;
    change (gif);
    return assembled (gif);
}

juce::MemoryBlock cut (const juce::MemoryBlock& file, size_t length)
{
    // The block copies the bytes, so the original stays whole. The length must not exceed the
    // file's size, or it would read past the end.
    return { file.getData(), length };
}

juce::MemoryBlock joined (const juce::MemoryBlock& head, std::initializer_list<int> tail)
{
    auto result = head;

    for (const auto byte : tail)
    {
        const auto c = (char) byte;
        result.append (&c, 1);
    }

    return result;
}

DecodeResult decode (const juce::MemoryBlock& file, const std::function<bool()>& shouldStop = {})
{
    return decodeWith<GifCodec> (file, shouldStop);
}

// Passes the options on as they are, for tests that set the pixel limit or the reserve callback.
DecodeResult decode (const juce::MemoryBlock& file, const DecodeOptions& options)
{
    DecodeResult result;
    result.image = GifCodec::decode (file.getData(), file.getSize(), options, &result.error);
    return result;
}
} // namespace

//==============================================================================
TEST (GifCodec, RecognisesTheSignature)
{
    struct Case
    {
        const char* what;
        std::vector<juce::uint8> bytes;
        bool expected;
    };

    const Case cases[] = {
        { "GIF89a and more", { 'G', 'I', 'F', '8', '9', 'a', 1, 0 }, true },
        { "GIF87a alone", { 'G', 'I', 'F', '8', '7', 'a' }, true },
        { "five bytes of it", { 'G', 'I', 'F', '8', '9' }, false },
        { "unknown version", { 'G', 'I', 'F', '9', '0', 'a', 1, 0 }, false },
        { "lower case", { 'g', 'i', 'f', '8', '9', 'a', 1, 0 }, false },
        { "PNG", { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a }, false },
        { "nothing", {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (GifCodec::looksLikeGif (c.bytes.data(), c.bytes.size()), c.expected) << c.what;

    EXPECT_FALSE (GifCodec::looksLikeGif (nullptr, 6));
}

TEST (GifCodec, DecodesTheSameImageAsJuce)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        juce::Image::PixelFormat format;
    };

    // A transparent index makes the expected format ARGB even when no pixel uses it, because the
    // format follows from what the file declares and not from its pixels.
    const Case cases[] = {
        { "256 colours, large enough to fill the LZW table", writtenByGiflib (GifPicture (151, 97, 256)), juce::Image::RGB },
        { "2 colours", writtenByGiflib (GifPicture (37, 23, 2)), juce::Image::RGB },
        { "16 colours, transparent index 3", writtenByGiflib (GifPicture (37, 23, 16).withTransparency (3)), juce::Image::ARGB },
        { "transparent index that no pixel uses", writtenByGiflib (GifPicture (37, 23, 4).withTransparency (200)), juce::Image::ARGB },
        { "interlaced", writtenByGiflib (GifPicture (37, 23, 64).interlaced()), juce::Image::RGB },
        { "interlaced with transparency", writtenByGiflib (GifPicture (40, 33, 256).interlaced().withTransparency (0)), juce::Image::ARGB },
        { "interlaced 5 x 3, some passes empty", writtenByGiflib (GifPicture (5, 3, 8).interlaced()), juce::Image::RGB },
        { "interlaced single row", writtenByGiflib (GifPicture (6, 1, 4).interlaced()), juce::Image::RGB },
        { "local colour map", writtenByGiflib (GifPicture (37, 23, 32).withLocalColourMap()), juce::Image::RGB },
        { "two frames: the first is shown", writtenByGiflib (GifPicture (37, 23, 16).withSecondFrame()), juce::Image::RGB },
        { "one pixel", writtenByGiflib (GifPicture (1, 1, 2)), juce::Image::RGB },
        { "literal codes only", assembled ([] (GifBytes&) {}), juce::Image::RGB },
        { "GIF87a", assembled ([] (GifBytes& g) { g.version = "GIF87a"; }), juce::Image::RGB },
        { "3 of 4 colours used, 9-bit-wide frame", assembled ([] (GifBytes& g) { g.globalColours.pop_back(); g.screenWidth = g.width = 9; }),
          juce::Image::RGB },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto ours = decode (c.file);
        EXPECT_TRUE (ours.error.isEmpty()) << ours.error;
        EXPECT_EQ (ours.image.getFormat(), c.format);
        EXPECT_TRUE (sameImage (ours.image, readByJuce (c.file)));
    }

    // The fixtures do have clear pixels next to opaque ones.
    const auto clear = decode (writtenByGiflib (GifPicture (37, 23, 16).withTransparency (3))).image;
    // Without this check the transparency cases could pass on a fixture with no clear pixels or
    // hardly any opaque ones. The upper bound is 851 / 4 = 212 pixels.
    const auto isClear = [] (juce::Colour c) { return c.getAlpha() == 0; };
    const auto clearCount = countPixels (clear, clear.getBounds(), isClear);
    EXPECT_GT (clearCount, 0);
    EXPECT_LT (clearCount, 37 * 23 / 4);
}

TEST (GifCodec, AFrameSmallerThanTheScreenSitsInItsPlaceOnAClearCanvas)
{
    const juce::Rectangle<int> frame (7, 5, 20, 11);

    // Index -1 covers a frame without any transparency of its own: the canvas must be ARGB all the
    // same, because the area around the frame is clear.
    for (const auto transparentIndex : { -1, 2 })
    {
        SCOPED_TRACE (transparentIndex);
        const auto file = writtenByGiflib (GifPicture (40, 30, 16).withFrame (frame).withTransparency (transparentIndex));
        const auto ours = decode (file);
        ASSERT_TRUE (ours.image.isValid()) << ours.error;
        EXPECT_EQ (ours.image.getFormat(), juce::Image::ARGB);
        EXPECT_EQ (ours.image.getBounds(), juce::Rectangle<int> (40, 30));
        EXPECT_TRUE ((bool) ours.image.getProperties()->getWithDefault ("originalImageHadAlpha", false));

        // JUCE shows the frame alone, at its own size.
        const auto juces = readByJuce (file);
        ASSERT_EQ (juces.getBounds(), frame.withZeroOrigin());

        for (int y = 0; y < ours.image.getHeight(); ++y)
            for (int x = 0; x < ours.image.getWidth(); ++x)
            {
                // The canvas is compared with JUCE's smaller image by taking off the frame's
                // corner: canvas (7, 5) is JUCE's (0, 0), and (26, 15) is its last pixel, (19,
                // 10).
                const auto expected = frame.contains (x, y) ? juces.getPixelAt (x - frame.getX(), y - frame.getY()) : juce::Colours::transparentBlack;
                ASSERT_EQ (ours.image.getPixelAt (x, y), expected) << "at " << x << ", " << y;
            }
    }
}

TEST (GifCodec, StopsDecodingWhenAsked)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
    };

    const Case cases[] = {
        { "plain", writtenByGiflib (GifPicture (300, 200, 256)) },
        { "interlaced with transparency", writtenByGiflib (GifPicture (300, 200, 256).interlaced().withTransparency (7)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The first run is never told to stop and only counts the polls. That count gives the
        // stops tried below: the first poll, one in the middle and the very last.
        StopAfter never (0);
        const auto whole = decode (c.file, never.check());
        ASSERT_TRUE (sameImage (whole.image, readByJuce (c.file)));

        // At least a poll per 16 rows.
        ASSERT_GE (never.polls, 200 / 16);

        for (const auto stopAt : { 1, never.polls / 2, never.polls })
        {
            SCOPED_TRACE (stopAt);
            StopAfter stop (stopAt);
            const auto result = decode (c.file, stop.check());
            EXPECT_FALSE (result.image.isValid());
            EXPECT_EQ (result.error, "stopped");
            // Equal counts show that the decoder does not poll again, and so does not carry on,
            // once it has been told to stop.
            EXPECT_EQ (stop.polls, stopAt);
        }
    }
}

TEST (GifCodec, AsksForThePixelMemoryOnlyForAnImageWithinTheLimits)
{
    constexpr auto noLimit = std::numeric_limits<juce::int64>::max();

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        juce::int64 maxPixels;
        juce::int64 bytesAskedFor;   // 0 when it must not be asked
        const char* expectedError;
    };

    // Files that claim a large size but end right after the frame's header: nothing past the
    // header is needed to refuse them.
    const auto headerOnly = [] (int width, int height)
    {
        // The single code matters: an empty list would make assembled() generate a pattern for the
        // claimed size, over four billion indices at 65535 x 65535.
        const auto whole = assembled ([=] (GifBytes& g) { g.screenWidth = g.width = width; g.screenHeight = g.height = height; g.codes = { 0 }; });
        // The header and screen descriptor take 13 bytes, the map of four colours 12, the frame's
        // descriptor 10 and the LZW code size 1.
        return cut (whole, 13 + 12 + 10 + 1);
    };

    // An RGB row of 37 pixels takes 111 bytes and is padded to 112, while ARGB needs 4 * 37 = 148
    // and no padding. The picture has 37 * 23 = 851 pixels, so a limit of 850 is the first that
    // refuses it. The 60000 x 60000 case lifts the pixel limit, so the byte size has to be what
    // refuses it.
    const Case cases[] = {
        { "RGB, rows padded to 4 bytes", writtenByGiflib (GifPicture (37, 23, 16)), DecodeOptions::defaultMaxPixels, 112 * 23, "stopped" },
        { "ARGB", writtenByGiflib (GifPicture (37, 23, 16).withTransparency (1)), DecodeOptions::defaultMaxPixels, 4 * 37 * 23, "stopped" },
        { "a smaller frame: the whole screen in ARGB", writtenByGiflib (GifPicture (37, 23, 16).withFrame ({ 1, 1, 5, 5 })),
          DecodeOptions::defaultMaxPixels, 4 * 37 * 23, "stopped" },
        { "exactly at the limit", writtenByGiflib (GifPicture (37, 23, 16)), 37 * 23, 112 * 23, "stopped" },
        { "one pixel over the limit", writtenByGiflib (GifPicture (37, 23, 16)), 37 * 23 - 1, 0, "37 x 23 pixels, more than the limit of 850" },
        { "65535 x 65535, header only", headerOnly (65535, 65535), DecodeOptions::defaultMaxPixels, 0, "more than the limit" },
        { "more bytes than JUCE can address", headerOnly (60000, 60000), noLimit, 0, "the image is too large (60000 x 60000)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<juce::int64> asked;
        DecodeOptions options;
        options.maxPixels = c.maxPixels;
        // Refusing the memory ends the decoding with "stopped" and records each request, so the
        // comparison below also catches a second request or one made for an image that is refused
        // anyway.
        options.reserve = [&asked] (juce::int64 bytes)
        {
            asked.push_back (bytes);
            return false;
        };

        const auto result = decode (c.file, options);
        EXPECT_FALSE (result.image.isValid());
        EXPECT_TRUE (result.error.contains (c.expectedError)) << result.error;
        EXPECT_EQ (asked, c.bytesAskedFor > 0 ? std::vector<juce::int64> { c.bytesAskedFor } : std::vector<juce::int64> {});
    }

    // Granted, the memory holds the picture.
    const auto file = writtenByGiflib (GifPicture (37, 23, 16).withTransparency (1));
    DecodeOptions granted;
    granted.reserve = [] (juce::int64) { return true; };
    EXPECT_TRUE (sameImage (decode (file, granted).image, readByJuce (file)));
}

TEST (GifCodec, BrokenFilesGiveAnErrorNotAPicture)
{
    // 16 colours, a graphic control block, then the frame's descriptor.
    const auto good = writtenByGiflib (GifPicture (40, 30, 16).withTransparency (3));
    // With 16 colours the map fills bytes 13 to 60, the control block starts at 61, the frame's
    // descriptor at 69 and the pixel data at 80, after ten descriptor bytes and the LZW code size.
    // The assertions below check these offsets against the file, since the cuts rely on them.
    const size_t mapAt = 13, controlAt = mapAt + 3 * 16, frameAt = controlAt + 8, pixelsAt = frameAt + 11;
    ASSERT_EQ ((juce::uint8) good[controlAt], 0x21);
    ASSERT_EQ ((juce::uint8) good[frameAt], 0x2c);

    juce::Random random (42);
    juce::MemoryBlock signatureAndNoise (2000);
    random.fillBitsRandomly (signatureAndNoise.getData(), signatureAndNoise.getSize());
    signatureAndNoise.copyFrom ("GIF89a", 0, 6);

    auto unknownRecord = good;
    unknownRecord[frameAt] = 'x';

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        const char* expectedError;
    };

    // With codeSize 2 the values 0 to 3 are literals, so a 2-colour map can be given index 3. In
    // the last case a clear code goes in after every two values, so 7 comes right after one, when
    // the table holds no entries beyond the literals and the two control codes.
    const Case cases[] = {
        { "signature and random bytes", signatureAndNoise, "" },
        { "an unknown GIF version", assembled ([] (GifBytes& g) { g.version = "GIF99a"; }), "not a GIF file" },
        { "a PNG signature", assembled ([] (GifBytes& g) { g.version = "\x89PNG\r\n"; }), "not a GIF file" },
        { "cut inside the signature", cut (good, 5), "the file ends inside its header" },
        { "cut inside the screen descriptor", cut (good, 10), "the file ends inside its header" },
        { "cut inside the colour map", cut (good, mapAt + 20), "the file ends inside its header" },
        { "cut inside the graphic control block", cut (good, controlAt + 4), "the file ends before its first image" },
        { "cut inside the frame descriptor", cut (good, frameAt + 5), "the file ends before its first image" },
        { "cut at the start of the pixels", cut (good, pixelsAt + 1), "the file ends before its pixels do" },
        { "cut in the middle of the pixels", cut (good, (pixelsAt + good.getSize()) / 2), "the file ends before its pixels do" },
        { "cut before the data's terminator", cut (good, good.getSize() - 2), "the file ends before its pixels do" },
        { "no image", joined (cut (good, controlAt), { 0x3b }), "the file has no image" },
        { "unknown record", unknownRecord, "Wrong record type" },
        { "zero width", assembled ([] (GifBytes& g) { g.screenWidth = 0; }), "the image has no pixels (0 x 3)" },
        { "zero height", assembled ([] (GifBytes& g) { g.screenHeight = 0; }), "the image has no pixels (4 x 0)" },
        { "frame of zero width", assembled ([] (GifBytes& g) { g.width = 0; }), "the first frame has no pixels (0 x 3)" },
        { "frame past the right edge", assembled ([] (GifBytes& g) { g.left = 1; }), "the first frame (4 x 3 at 1, 0) reaches outside the 4 x 3 screen" },
        { "frame past the bottom", assembled ([] (GifBytes& g) { g.top = 2; g.height = 2; }), "reaches outside the 4 x 3 screen" },
        { "frame larger than the screen", assembled ([] (GifBytes& g) { g.screenWidth = 2; g.screenHeight = 2; }), "reaches outside the 2 x 2 screen" },
        { "no colour map", assembled ([] (GifBytes& g) { g.globalColours.clear(); }), "the first frame has no colour map" },
        { "index beyond a 2-colour map", assembled ([] (GifBytes& g) { g.globalColours.resize (2); g.codes = { 0, 1, 3, 0, 1, 1, 0, 0, 1, 1, 1, 1 }; }),
          "colour index 3 is beyond the colour map of 2 colours" },
        { "index beyond the local map", assembled ([] (GifBytes& g) { g.localColours = { 0xffffff, 0 }; g.codes = { 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 2 }; }),
          "colour index 2 is beyond the colour map of 2 colours" },
        { "9-bit codes", assembled ([] (GifBytes& g) { g.globalColours.resize (256); g.codeSize = 9; g.codes = { 0, 1, 2, 3, 260, 2, 1, 0, 0, 1, 2, 3 }; }),
          "LZW code size is 9 bits" },
        { "12-bit codes", assembled ([] (GifBytes& g) { g.codeSize = 12; }), "LZW code size is 12 bits" },
        { "pixel data ends before the frame does", assembled ([] (GifBytes& g) { g.codes = { 0, 1, 2, 3, 0 }; }), "EOF detected before image complete" },
        { "code not yet in the table", assembled ([] (GifBytes& g) { g.codes = { 0, 1, 7, 3, 0, 1, 2, 3, 0, 1, 2, 3 }; }), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = decode (c.file);
        EXPECT_FALSE (result.image.isValid());
        EXPECT_TRUE (result.error.isNotEmpty());
        EXPECT_TRUE (result.error.contains (c.expectedError)) << result.error;
    }

    EXPECT_FALSE (GifCodec::decode (nullptr, 0).isValid());

    // Only the first frame is read, so a file cut after it, without its trailer, still shows it.
    EXPECT_TRUE (sameImage (decode (cut (good, good.getSize() - 1)).image, readByJuce (good)));
}

TEST (GifCodec, EveryCutOrDamagedByteEndsInAPictureOrAnError)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
    };

    const Case cases[] = {
        { "interlaced with transparency", writtenByGiflib (GifPicture (13, 11, 16).interlaced().withTransparency (2)) },
        { "local colour map, frame smaller than the screen", writtenByGiflib (GifPicture (9, 7, 4).withLocalColourMap().withFrame ({ 2, 1, 6, 5 })) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto& good = c.file;

        // Wherever the file ends before its trailer, it is an error; nothing of it is shown.
        for (size_t length = 0; length + 1 < good.getSize(); ++length)
        {
            // The longest cut here is two bytes short of the whole file. A cut of one byte would
            // remove only the trailer, and such a file still gives a picture.
            const auto result = decode (cut (good, length));
            ASSERT_FALSE (result.image.isValid()) << "cut at " << length;
            ASSERT_TRUE (result.error.isNotEmpty()) << "cut at " << length;
        }

        for (size_t at = 0; at < good.getSize(); ++at)
        {
            const auto original = (juce::uint8) good[at];

            // 0x00 or 0xff may equal the byte already there and leave the file intact, whereas the
            // XOR always changes it. Damage to a colour or a pixel may still decode, so either
            // outcome is accepted.
            for (const auto value : { (juce::uint8) 0x00, (juce::uint8) 0xff, (juce::uint8) (original ^ 0x55) })
            {
                auto file = good;
                file[at] = (char) value;
                const auto result = decode (file);
                // Exactly one of the two must hold: a picture without an error, or an error
                // without a picture.
                ASSERT_NE (result.image.isValid(), result.error.isNotEmpty()) << "byte " << at << " set to " << (int) value << ": " << result.error;
            }
        }
    }
}

TEST (GifCodec, SourceFilesReadGifsWithTheirOwnReader)
{
    ScopedTempDirectory tmp;
    const auto write = [&tmp] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = tmp.dir.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };

    const auto gifBytes = writtenByGiflib (GifPicture (120, 80, 256).interlaced().withTransparency (5));
    const auto gif = write ("a.gif", gifBytes);
    EXPECT_TRUE (sameImage (SourceImageCache::decodeFile (gif), readByJuce (gifBytes)));

    // Stopping at the first poll shows that the callback reaches the GIF decoder through the
    // cache, and that nothing polls again afterwards.
    StopAfter stop (1);
    EXPECT_FALSE (SourceImageCache::decodeFile (gif, stop.check()).isValid());
    EXPECT_EQ (stop.polls, 1);

    // The reader's reason reaches the job's report.
    juce::String error;
    EXPECT_FALSE (SourceImageCache::readFile (write ("b.gif", cut (gifBytes, gifBytes.getSize() / 2)), {}, error).isValid());
    // The codec's own message must appear whole inside the parentheses, so changing its wording
    // breaks this test as well as the table of broken files.
    EXPECT_EQ (error, "not a readable GIF image (the file ends before its pixels do)");
}
