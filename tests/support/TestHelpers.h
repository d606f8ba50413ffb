#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>

#include <sys/resource.h>
#include <unistd.h>

// Sanitizers bring their own allocator and reserve vast address ranges; tests that replace the
// one or limit the other step aside under them.
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define PIXOLUNE_SANITIZED 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define PIXOLUNE_SANITIZED 1
 #endif
#endif
#ifndef PIXOLUNE_SANITIZED
 #define PIXOLUNE_SANITIZED 0
#endif

/** While it lives the process may map only `headroom` more bytes, so a huge allocation fails
    instead of quietly reserving gigabytes. Sanitizers reserve vast ranges themselves; there it does nothing. */
struct ScopedAddressSpaceHeadroom
{
    explicit ScopedAddressSpaceHeadroom (rlim_t headroom)
    {
        getrlimit (RLIMIT_AS, &old);
        long pages = 0;
        std::ifstream ("/proc/self/statm") >> pages;
        const auto tight = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE) + headroom;

        if (! PIXOLUNE_SANITIZED && pages > 0 && tight < old.rlim_cur)
        {
            rlimit limited = old;
            limited.rlim_cur = tight;
            active = setrlimit (RLIMIT_AS, &limited) == 0;
        }
    }

    ~ScopedAddressSpaceHeadroom()
    {
        if (active)
            setrlimit (RLIMIT_AS, &old);
    }

    rlimit old {};
    bool active = false;
};

/** A fresh temporary folder, removed with everything in it when the test ends. */
struct ScopedTempDirectory
{
    // A name made and taken in one step: tests run in parallel processes, which would otherwise
    // pick the same free name and delete each other's files.
    ScopedTempDirectory() : dir (makeUniqueFolder()) {}

    static juce::File makeUniqueFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("pixolune-test-XXXXXX").getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot make a temporary folder");

        return juce::File (pattern);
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

/** Points HOME (and so the per-user settings folders) at a fresh temporary folder for the test's lifetime. */
struct ScopedTempHome : ScopedTempDirectory
{
    ScopedTempHome()  { setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1); }
    ~ScopedTempHome() { setenv ("HOME", previous.toRawUTF8(), 1); }

    juce::String previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});
};

/** A full disk in miniature: writes of this process past `bytes` into any one file fail
    half way with EFBIG, as they would with ENOSPC, until restored or destroyed. */
struct ScopedFileSizeLimit
{
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &old);
        oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &small);
    }

    ~ScopedFileSizeLimit() { restore(); }

    void restore()
    {
        if (restored)
            return;
        restored = true;
        setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, oldHandler);
    }

    rlimit old {};
    void (*oldHandler) (int) = nullptr;
    bool restored = false;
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

/** The raw, premultiplied pixel of an ARGB image. */
inline juce::PixelARGB rawPixel (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    return *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
}

/** Opaque random pixels: they compress badly, so their JPEG is large for its size. */
inline juce::Image noiseImage (int w, int h, juce::int64 seed)
{
    juce::Image image (juce::Image::RGB, w, h, false);
    juce::Random random (seed);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()).withAlpha (1.0f));

    return image;
}

/** Saves a rendered picture as a PNG under the artefact folder, for a person to look at. */
inline void saveArtefact (const juce::Image& image, const juce::String& fileName)
{
    const juce::File dir (PIXOLUNE_ARTEFACT_DIR);
    dir.createDirectory();
    const auto file = dir.getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** A component drawn into an image, children included. */
inline juce::Image renderComponent (juce::Component& c, bool clipToBounds = true, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), clipToBounds, scale);
}

/** How many pixels of an area pass a test. */
template <typename Test>
int countPixels (const juce::Image& image, juce::Rectangle<int> area, Test test)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++count;

    return count;
}

/** True when every colour channel (and alpha, if asked) differs by at most the tolerance. */
inline bool coloursNear (juce::Colour actual, juce::Colour expected, int tolerance, bool compareAlpha = false)
{
    return std::abs ((int) actual.getRed() - (int) expected.getRed()) <= tolerance
        && std::abs ((int) actual.getGreen() - (int) expected.getGreen()) <= tolerance
        && std::abs ((int) actual.getBlue() - (int) expected.getBlue()) <= tolerance
        && (! compareAlpha || std::abs ((int) actual.getAlpha() - (int) expected.getAlpha()) <= tolerance);
}

/** A mouse event from the main mouse on a component, for calling its handlers directly;
    the press happened at the same position unless another one is given. */
inline juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                        juce::ModifierKeys modifiers = {}, int clicks = 1, bool wasDragged = false,
                                        std::optional<juce::Point<float>> mouseDownPosition = std::nullopt)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
             &component, &component, now, mouseDownPosition.value_or (position), now, clicks, wasDragged };
}

/** Lets timers, async updates and animations run for a while on the test (message) thread. */
inline void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Runs the message loop until the condition holds or the time is up; returns whether it holds. */
inline bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs, int stepMs = 10)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition() && juce::Time::getMillisecondCounter() < end)
        runMessageLoop (stepMs);

    return condition();
}
