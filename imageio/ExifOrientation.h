#pragma once

#include <juce_graphics/juce_graphics.h>

/** The EXIF orientation of JPEG and PNG files, and turning a decoded picture upright by it.
    The decoders ignore this tag, so photos taken with a turned camera would come out lying on
    their side. Values are EXIF's: 1 upright, 2 mirrored, 3 turned 180, 4 flipped, 5 transposed,
    6 needs 90 degrees clockwise, 7 transverse, 8 needs 270 degrees clockwise. */
class ExifOrientation final
{
public:
    ExifOrientation() = delete;

    /** The orientation in a JPEG's APP1 Exif block; 1 when there is none or it is malformed. */
    static int readJpegOrientation (const void* data, size_t size);

    /** The orientation in a PNG's eXIf chunk; 1 when there is none or it is malformed. */
    static int readPngOrientation (const void* data, size_t size);

    /** The orientation of JPEG or PNG data (or its first part), judged by its signature;
        1 for anything else. */
    static int readOrientation (const void* data, size_t size);

    /** The picture turned and mirrored upright; values outside 1...8 change nothing.
        std::bad_alloc when there is no memory for the turned copy. */
    static juce::Image applyOrientation (const juce::Image& image, int orientation);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExifOrientation)
};
