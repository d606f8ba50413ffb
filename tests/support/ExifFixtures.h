/*
 * Builds JPEGs whose orientation tag a test can set or bend out of shape. Tiff's fields are
 * written out by build(), exifPayload puts the Exif signature before that block, and
 * jpegWithSegments splices the payload into a JPEG that JUCE encoded; jpegWithExif runs the whole
 * chain. The put helpers append to the vector, so the order of calls is the byte layout.
 */
#pragma once

// Image files with EXIF orientation blocks, built byte by byte for tests.

#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <vector>

using Bytes = std::vector<juce::uint8>;

inline void put16 (Bytes& b, size_t value, bool littleEndian)
{
    const auto lo = (juce::uint8) (value & 0xff), hi = (juce::uint8) ((value >> 8) & 0xff);
    b.insert (b.end(), littleEndian ? std::initializer_list<juce::uint8> { lo, hi }
                                    : std::initializer_list<juce::uint8> { hi, lo });
}

inline void put32 (Bytes& b, size_t value, bool littleEndian)
{
    // The halves swap along with the bytes: 0x01020304 becomes 04 03 02 01 in little-endian and 01
    // 02 03 04 in big-endian.
    put16 (b, littleEndian ? value & 0xffff : value >> 16, littleEndian);
    put16 (b, littleEndian ? value >> 16 : value & 0xffff, littleEndian);
}

inline void putBigEndian32 (Bytes& b, size_t value)    { put32 (b, value, false); }

/** A TIFF block with IFD0 = { Make "Cam", Orientation }, as cameras write it. */
struct Tiff
{
    bool littleEndian = true;
    size_t orientation = 1;
    // Only the number written: the directory stays right after the 8-byte header, so another value
    // points a reader elsewhere.
    size_t ifdOffset = 8;
    // Also only a claim, since build() writes two entries whatever this says.
    size_t entryCount = 2;
    size_t orientationType = 3;     // SHORT
    size_t orientationCount = 1;
    size_t magic = 42;

    Bytes build() const
    {
        Bytes b { littleEndian ? (juce::uint8) 'I' : (juce::uint8) 'M', littleEndian ? (juce::uint8) 'I' : (juce::uint8) 'M' };
        put16 (b, magic, littleEndian);
        put32 (b, ifdOffset, littleEndian);
        put16 (b, entryCount, littleEndian);

        put16 (b, 0x010f, littleEndian);                 // Make, ASCII, 4 bytes inline
        put16 (b, 2, littleEndian);
        put32 (b, 4, littleEndian);
        b.insert (b.end(), { 'C', 'a', 'm', 0 });

        put16 (b, 0x0112, littleEndian);
        put16 (b, orientationType, littleEndian);
        put32 (b, orientationCount, littleEndian);
        // With the padding after it, orientation 6 gives 06 00 00 00 in little-endian and 00 06 00
        // 00 in big-endian.
        put16 (b, orientation, littleEndian);            // a SHORT sits left-aligned in the value field
        put16 (b, 0, littleEndian);

        put32 (b, 0, littleEndian);                      // no next IFD
        return b;
    }
};

/** Six pixels no turn or mirror maps onto themselves. */
inline juce::Image asymmetricPicture()
{
    juce::Image image (juce::Image::RGB, 3, 2, false);
    image.setPixelAt (0, 0, juce::Colours::red);
    image.setPixelAt (2, 0, juce::Colours::lime);
    image.setPixelAt (0, 1, juce::Colours::blue);
    image.setPixelAt (2, 1, juce::Colours::white);
    image.setPixelAt (1, 0, juce::Colours::black);
    image.setPixelAt (1, 1, juce::Colours::black);
    return image;
}

inline Bytes encoded (juce::ImageFileFormat& format, const juce::Image& picture = asymmetricPicture())
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (picture, out);
    const auto* p = static_cast<const juce::uint8*> (out.getData());
    // Pointers do not convert to bytes, so the braces pick the iterator-range constructor, which
    // copies the data before the stream goes.
    return { p, p + out.getDataSize() };
}

/** A real JPEG with APP1 segments spliced in right after its SOI marker. */
inline Bytes jpegWithSegments (const std::vector<Bytes>& app1Payloads, const juce::Image& picture = asymmetricPicture())
{
    juce::JPEGImageFormat jpeg;
    auto file = encoded (jpeg, picture);
    Bytes segments;

    for (const auto& payload : app1Payloads)
    {
        segments.insert (segments.end(), { 0xff, 0xe1 });
        // The length counts its own two bytes but not the marker, so 65533 payload bytes are the
        // most it can express.
        put16 (segments, payload.size() + 2, false);
        segments.insert (segments.end(), payload.begin(), payload.end());
    }

    file.insert (file.begin() + 2, segments.begin(), segments.end());
    return file;
}

inline Bytes exifPayload (const Bytes& tiff)
{
    Bytes payload (6 + tiff.size());
    std::memcpy (payload.data(), "Exif\0\0", 6);
    // Offsets in the TIFF block count from its own start: ifdOffset 8 is byte 14 of the payload.
    std::copy (tiff.begin(), tiff.end(), payload.begin() + 6);
    return payload;
}

inline Bytes jpegWithExif (const Tiff& tiff, const juce::Image& picture = asymmetricPicture())
{
    return jpegWithSegments ({ exifPayload (tiff.build()) }, picture);
}
