#include "imageio/ExifOrientation.h"

#include "core/ImageMemory.h"

#include <cstring>

namespace
{
/** Reads the orientation from a TIFF structure (what an Exif block holds); every offset is
    checked against the block, whose contents come straight from the file. */
int readTiffOrientation (const juce::uint8* d, size_t size)
{
    if (size < 8)
        return 1;

    bool littleEndian;

    if (d[0] == 'I' && d[1] == 'I')
        littleEndian = true;
    else if (d[0] == 'M' && d[1] == 'M')
        littleEndian = false;
    else
        return 1;

    const auto u16 = [=] (size_t at) -> size_t
    {
        return littleEndian ? (size_t) (d[at] | (d[at + 1] << 8))
                            : (size_t) ((d[at] << 8) | d[at + 1]);
    };

    const auto u32 = [=] (size_t at) -> size_t
    {
        return littleEndian ? (u16 (at + 2) << 16) | u16 (at)
                            : (u16 (at) << 16) | u16 (at + 2);
    };

    if (u16 (2) != 42)
        return 1;

    const auto ifd = u32 (4);

    if (ifd < 8 || ifd > size - 2)
        return 1;

    constexpr size_t entrySize = 12;
    constexpr size_t orientationTag = 0x0112, typeShort = 3;

    const auto count = u16 (ifd);

    // A directory that claims more entries than the block holds is damaged as a whole.
    if (count * entrySize > size - ifd - 2)
        return 1;

    for (size_t i = 0; i < count; ++i)
    {
        const auto entry = ifd + 2 + i * entrySize;

        if (u16 (entry) != orientationTag)
            continue;

        if (u16 (entry + 2) != typeShort || u32 (entry + 4) < 1)
            return 1;

        const auto value = (int) u16 (entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }

    return 1;
}

size_t bigEndian16 (const juce::uint8* p) noexcept   { return (size_t) ((p[0] << 8) | p[1]); }
size_t bigEndian32 (const juce::uint8* p) noexcept   { return (bigEndian16 (p) << 16) | bigEndian16 (p + 2); }

constexpr juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
} // namespace

int ExifOrientation::readJpegOrientation (const void* data, size_t size)
{
    const auto* d = static_cast<const juce::uint8*> (data);

    if (d == nullptr || size < 4 || d[0] != 0xff || d[1] != 0xd8)
        return 1;

    // Walk the marker segments up to the image data; Exif lives in an APP1 segment.
    for (size_t pos = 2; pos + 4 <= size;)
    {
        if (d[pos] != 0xff)
            return 1;

        const auto marker = d[pos + 1];

        if (marker == 0xff)                                     // fill byte
        {
            ++pos;
            continue;
        }

        if (marker == 0xda || marker == 0xd9)                   // start of scan, end of image
            return 1;

        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))   // no length field
        {
            pos += 2;
            continue;
        }

        const auto length = bigEndian16 (d + pos + 2);          // counts itself, not the marker

        if (length < 2 || length > size - pos - 2)
            return 1;

        const auto* payload = d + pos + 4;
        const auto payloadSize = length - 2;

        if (marker == 0xe1 && payloadSize >= 6 && std::memcmp (payload, "Exif\0\0", 6) == 0)
            return readTiffOrientation (payload + 6, payloadSize - 6);

        pos += 2 + length;
    }

    return 1;
}

int ExifOrientation::readPngOrientation (const void* data, size_t size)
{
    const auto* d = static_cast<const juce::uint8*> (data);

    if (d == nullptr || size < sizeof (pngSignature) || std::memcmp (d, pngSignature, sizeof (pngSignature)) != 0)
        return 1;

    // Chunks: length, type, data, CRC.
    for (size_t pos = sizeof (pngSignature); pos + 8 <= size;)
    {
        const auto length = bigEndian32 (d + pos);
        const auto* type = d + pos + 4;

        if (length > size - pos - 8)
            return 1;

        if (std::memcmp (type, "eXIf", 4) == 0)
            return readTiffOrientation (d + pos + 8, length);

        if (std::memcmp (type, "IEND", 4) == 0)
            return 1;

        pos += 12 + length;
    }

    return 1;
}

int ExifOrientation::readOrientation (const void* data, size_t size)
{
    const auto orientation = readJpegOrientation (data, size);
    return orientation != 1 ? orientation : readPngOrientation (data, size);
}

juce::Image ExifOrientation::applyOrientation (const juce::Image& image, int orientation)
{
    if (! image.isValid() || orientation < 2 || orientation > 8)
        return image;

    // For each orientation: the source pixel that lands top left, and the source steps
    // (x, y) taken for one destination step right and one step down.
    struct Walk { bool farX, farY; int rightX, rightY, downX, downY; };

    static constexpr Walk walks[] = {
        { true,  false, -1,  0,  0,  1 },    // 2 mirror horizontal
        { true,  true,  -1,  0,  0, -1 },    // 3 rotate 180
        { false, true,   1,  0,  0, -1 },    // 4 mirror vertical
        { false, false,  0,  1,  1,  0 },    // 5 transpose
        { false, true,   0, -1,  1,  0 },    // 6 rotate 90 clockwise
        { true,  true,   0, -1, -1,  0 },    // 7 transverse
        { true,  false,  0,  1, -1,  0 },    // 8 rotate 270 clockwise
    };

    const auto& walk = walks[orientation - 2];
    const auto w = image.getWidth();
    const auto h = image.getHeight();
    const auto swapsSides = orientation >= 5;

    auto result = ImageMemory::make (image.getFormat(), swapsSides ? h : w, swapsSides ? w : h, false);

    const juce::Image::BitmapData src (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (result, juce::Image::BitmapData::writeOnly);

    const auto bytes = (size_t) src.pixelStride;
    const auto rightStep = walk.rightX * src.pixelStride + walk.rightY * src.lineStride;
    const auto downStep  = walk.downX * src.pixelStride + walk.downY * src.lineStride;
    const auto* topLeft = src.getPixelPointer (walk.farX ? w - 1 : 0, walk.farY ? h - 1 : 0);

    for (int y = 0; y < dst.height; ++y)
    {
        const auto* rowStart = topLeft + y * downStep;
        auto* out = dst.getLinePointer (y);

        for (int x = 0; x < dst.width; ++x, out += dst.pixelStride)
            std::memcpy (out, rowStart + x * rightStep, bytes);
    }

    return result;
}
