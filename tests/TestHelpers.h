#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A fresh temporary folder, removed with everything in it when the test ends. */
struct ScopedTempDirectory
{
    ScopedTempDirectory()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("pixolune-test", {}, false))
    {
        dir.createDirectory();
    }

    ~ScopedTempDirectory()
    {
        dir.setReadOnly (false, true);
        dir.deleteRecursively();
    }

    juce::File dir;
};

/** Runs a test inside a fresh working directory and restores the old one afterwards. */
struct ScopedTempWorkingDirectory : ScopedTempDirectory
{
    ScopedTempWorkingDirectory() { dir.setAsCurrentWorkingDirectory(); }
    ~ScopedTempWorkingDirectory() { previous.setAsCurrentWorkingDirectory(); }

    juce::File previous = juce::File::getCurrentWorkingDirectory();
};

/** Writes a PNG or JPEG fixture and returns its file. */
inline juce::File writeImageFile (const juce::File& file, const juce::Image& image)
{
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (file.hasFileExtension ("png"))
        juce::PNGImageFormat().writeImageToStream (image, out);
    else
        juce::JPEGImageFormat().writeImageToStream (image, out);

    return file;
}

inline juce::Image solidImage (int w, int h, juce::Colour colour, juce::Image::PixelFormat format = juce::Image::RGB)
{
    juce::Image image (format, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}
