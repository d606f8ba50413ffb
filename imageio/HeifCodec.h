#pragma once

#include "imageio/DecodeOptions.h"

/** HEIC and AVIF decoding over the system libheif: the primary picture, turned and cropped as
    the file says. libheif decodes a picture in one call that cannot be interrupted, so that
    call runs on a thread of its own: a stop ends the decode at once for its caller, and the
    call left behind frees what it holds when it ends. */
class HeifCodec final
{
public:
    HeifCodec() = delete;

    enum class Kind
    {
        none,
        heic,
        avif
    };

    /** Which of the two an ISO media file is, by the brands in its leading ftyp box. */
    static Kind kindOf (const void* data, size_t size) noexcept;

    static bool looksLikeHeic (const void* data, size_t size) noexcept { return kindOf (data, size) == Kind::heic; }
    static bool looksLikeAvif (const void* data, size_t size) noexcept { return kindOf (data, size) == Kind::avif; }

    /** Image::RGB, or premultiplied Image::ARGB when the picture has alpha; deeper samples are
        rounded to 8 bits and an ICC profile is converted from. Reserves the image and the
        copy libheif decodes into. Null with the reason in `error` on failure, and "stopped"
        when the options say so. */
    static juce::Image decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error = nullptr);

    /** Decodes running now, those a stop left behind included. */
    static int numDecodesRunning();

    /** Waits until no decode runs, those a stop left behind included. */
    static void waitForDecodesToEnd();

    /** The bytes a decode reserves for a picture of this size. */
    static juce::int64 bytesToReserve (int width, int height, bool hasAlpha) noexcept;
};
