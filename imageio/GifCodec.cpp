/*
 * Decodes the first frame of an in-memory GIF through giflib into a JUCE image. decode() checks
 * the signature and hands the bytes to a Decoding, whose run() opens the data, checks the screen
 * size, walks the records to the first image descriptor, checks the frame, allocates the canvas,
 * builds the palette and unpacks the rows. giflib pulls its bytes through readBytes(), whose
 * ranOut flag later lets failInGiflib() tell a cut-off file from a damaged one. The order matters:
 * the transparent index must be known before the pixel format and the palette are settled.
 */
#include "imageio/GifCodec.h"

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <gif_lib.h>

#if GIFLIB_MAJOR < 5 || (GIFLIB_MAJOR == 5 && GIFLIB_MINOR < 1)
 #error "GifCodec needs giflib 5.1 or later"
#endif

namespace
{
// A poll every 16 rows, or more often for very wide rows, keeps a stop quick at any width.
constexpr int maxRowsPerPoll = 16;
// An ARGB screen 65535 pixels wide has rows of 262140 bytes, so it is polled every 4 rows instead
// of every 16.
constexpr size_t bytesPerPoll = 1 << 20;

struct Source
{
    const GifByteType* data;
    size_t size;
    size_t position;
    // Rewritten by each read of more than zero bytes, so after a giflib failure it describes the
    // last read tried.
    bool ranOut;
};

// giflib treats a short read as an error, so a cut-off file fails instead of showing a partial picture.
int readBytes (GifFileType* gif, GifByteType* out, int length)
{
    auto& source = *static_cast<Source*> (gif->UserData);

    if (length <= 0)
        return 0;

    // The position stays within the size, so the subtraction cannot wrap. With 3 bytes left and 10
    // asked for, 3 are copied and ranOut is set.
    const auto count = juce::jmin ((size_t) length, source.size - source.position);
    source.ranOut = count < (size_t) length;

    if (count > 0)
        std::memcpy (out, source.data + source.position, count);

    source.position += count;
    return (int) count;
}

struct GifCloser
{
    void operator() (GifFileType* gif) const
    {
        int ignored = 0;
        DGifCloseFile (gif, &ignored);
    }
};

/** The row of the canvas that the frame's n-th stored row belongs to: interlaced frames
    store every 8th row from 0, then every 8th from 4, every 4th from 2, every 2nd from 1. */
int interlacedRow (int n, int height)
{
    const int starts[] = { 0, 4, 2, 1 };
    const int steps[] = { 8, 8, 4, 2 };

    for (int pass = 0; pass < 4; ++pass)
    {
        // Rounded up, so a last partial step still counts. A height of 10 gives passes of 2, 1, 2
        // and 5 rows; n = 4 skips the first two passes, is 1 in the third and lands on row 2 + 1 *
        // 4 = 6.
        const auto rowsInPass = height > starts[pass] ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;

        if (n < rowsInPass)
            return starts[pass] + n * steps[pass];

        n -= rowsInPass;
    }

    // Not reached for n below the height, as the four passes together hold exactly that many rows.
    return height - 1;
}

juce::String sizeText (juce::int64 width, juce::int64 height)
{
    return juce::String (width) + " x " + juce::String (height);
}

// One decode, from opening the data to the finished pixels. giflib keeps a pointer to `source` and
// the options are held by reference, so the object must stay in place and the options must outlive
// it.
class Decoding
{
public:
    Decoding (const void* data, size_t size, const DecodeOptions& opts)
        : source { static_cast<const GifByteType*> (data), size, 0, false },
          options (opts)
    {
    }

    /** True when `image` holds the picture; otherwise `reason` says why not. */
    bool run()
    {
        int openError = 0;
        gif.reset (DGifOpen (&source, readBytes, &openError));

        if (gif == nullptr)
            return failInGiflib (openError);

        if (const auto refusal = options.refusalFor (gif->SWidth, gif->SHeight); refusal.isNotEmpty())
            return fail (refusal);

        options.allowWorkFor (gif->SWidth, gif->SHeight);
        stage = Stage::records;

        if (! findFirstFrame())
            return false;

        const auto& frame = gif->Image;

        if (const auto problem = problemWithFrame (frame); problem.isNotEmpty())
            return fail (problem);

        // A frame's own colour map takes precedence over the one for the whole screen.
        const auto* colourMap = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;

        if (colourMap == nullptr || colourMap->Colors == nullptr || colourMap->ColorCount <= 0)
            return fail ("the first frame has no colour map");

        // As JUCE's loader: a transparent colour makes ARGB, whether or not a pixel uses it.
        const auto coversScreen = frame.Width == gif->SWidth && frame.Height == gif->SHeight;
        // A frame that leaves part of the screen bare needs alpha to show the rest clear: 80 x 100
        // on a 100 x 100 screen gives ARGB even with no transparent colour.
        const auto hasAlpha = transparentIndex >= 0 || ! coversScreen;

        if (! makeImage (hasAlpha))
            return false;

        setPalette (*colourMap);
        stage = Stage::pixels;
        // The pixel type must match the format makeImage() chose, since readRows() casts the raw
        // image memory to it.
        return hasAlpha ? readRows<juce::PixelARGB> (frame) : readRows<juce::PixelRGB> (frame);
    }

    juce::Image image;
    juce::String reason;

private:
    // How far run() has come, which picks the message when the data runs out.
    enum class Stage { header, records, pixels };

    bool fail (const juce::String& why)
    {
        reason = why;
        return false;
    }

    bool failInGiflib (int code)
    {
        // Tested before giflib's code, because the end of the data says more than a general read
        // error.
        if (source.ranOut)
        {
            switch (stage)
            {
                case Stage::header:  return fail ("the file ends inside its header");
                case Stage::records: return fail ("the file ends before its first image");
                case Stage::pixels:  return fail ("the file ends before its pixels do");
            }
        }

        if (code == D_GIF_ERR_NOT_ENOUGH_MEM)
            return fail ("not enough memory to decode the GIF");

        // GifErrorString gives null for a code it does not know.
        const auto* text = GifErrorString (code);
        return fail (text != nullptr ? juce::String (text) : "giflib error " + juce::String (code));
    }

    bool stopped()
    {
        if (! options.stopRequested())
            return false;

        reason = "stopped";
        return true;
    }

    /** Walks the records up to the first image descriptor, keeping the transparent colour
        of the last graphic control block on the way. */
    bool findFirstFrame()
    {
        for (;;)
        {
            if (stopped())
                return false;

            GifRecordType type = UNDEFINED_RECORD_TYPE;

            if (DGifGetRecordType (gif.get(), &type) == GIF_ERROR)
                return failInGiflib (gif->Error);

            if (type == IMAGE_DESC_RECORD_TYPE)
                return readFrameDescriptor();

            if (type == TERMINATE_RECORD_TYPE)
                return fail ("the file has no image");

            if (type != EXTENSION_RECORD_TYPE)
                return fail ("unknown record in the file");

            if (! readExtension())
                return false;
        }
    }

    bool readFrameDescriptor()
    {
        if (DGifGetImageDesc (gif.get()) != GIF_ERROR)
            return true;

        // giflib reports an LZW code size over 8 bits, the last byte it read, as a failed read.
        const auto codeSize = source.position > 0 ? (int) source.data[source.position - 1] : 0;

        // An LZW code size of 12 as the last byte read, with data still left, is reported as 12
        // bits; a read that really ran short keeps its own message.
        if (gif->Error == D_GIF_ERR_READ_FAILED && ! source.ranOut && codeSize > 8)
            return fail ("the first frame's LZW code size is " + juce::String (codeSize) + " bits, more than 8");

        return failInGiflib (gif->Error);
    }

    bool readExtension()
    {
        int code = 0;
        GifByteType* block = nullptr;

        if (DGifGetExtension (gif.get(), &code, &block) == GIF_ERROR)
            return failInGiflib (gif->Error);

        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr)
        {
            // A block of the wrong length is ignored, like any other damage to an ancillary record.
            GraphicsControlBlock control {};

            // The block starts with its length, then the data. A control block that names no
            // transparent colour sets NO_TRANSPARENT_COLOR, so it also cancels the colour of an
            // earlier block.
            if (DGifExtensionToGCB ((size_t) block[0], block + 1, &control) == GIF_OK)
                transparentIndex = control.TransparentColor;
        }

        // The remaining sub-blocks are read off up to the null that ends the extension; otherwise
        // the next record type would be taken from the middle of its data.
        while (block != nullptr)
            if (DGifGetExtensionNext (gif.get(), &block) == GIF_ERROR)
                return failInGiflib (gif->Error);

        return true;
    }

    juce::String problemWithFrame (const GifImageDesc& frame) const
    {
        if (frame.Width <= 0 || frame.Height <= 0)
            return "the first frame has no pixels (" + sizeText (frame.Width, frame.Height) + ")";

        // readRows() relies on this to stay inside the canvas. A frame 80 wide at Left 30 ends at
        // 110 and is refused on a screen 100 wide.
        if (frame.Left < 0 || frame.Top < 0 || (juce::int64) frame.Left + frame.Width > gif->SWidth
            || (juce::int64) frame.Top + frame.Height > gif->SHeight)
            return "the first frame (" + sizeText (frame.Width, frame.Height) + " at " + juce::String (frame.Left) + ", "
                 + juce::String (frame.Top) + ") reaches outside the " + sizeText (gif->SWidth, gif->SHeight) + " screen";

        return {};
    }

    // An RGB canvas is left uncleared, which works because hasAlpha is false only when the frame
    // covers the whole screen, so readRows() overwrites all of it.
    bool makeImage (bool hasAlpha)
    {
        const auto width = (juce::int64) gif->SWidth;
        const auto height = (juce::int64) gif->SHeight;

        // JUCE's bitmap code multiplies rows by the row size in int; beyond that its pixels cannot be addressed.
        const auto lineStride = hasAlpha ? 4 * width : (3 * width + 3) & ~(juce::int64) 3;

        // RGB rows are padded to a multiple of four bytes: 5 pixels take 16 bytes, not 15.
        if (lineStride * height > std::numeric_limits<int>::max())
            return fail ("the image is too large (" + sizeText (width, height) + ")");

        // Asked before the allocation, so a refusal costs no pixel memory.
        if (! options.reserveBytes (lineStride * height))
            return fail ("stopped");

        try
        {
            // Cleared, so transparent pixels and the screen outside the frame need no writing.
            image = juce::Image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, (int) width, (int) height, hasAlpha,
                                 juce::SoftwareImageType());
            line.resize ((size_t) gif->Image.Width);
        }
        catch (const std::bad_alloc&)
        {
            image = {};
        }

        // A valid Image does not prove that its pixels were allocated, so the data pointer is
        // tested too.
        if (image.isValid() && juce::Image::BitmapData (image, juce::Image::BitmapData::readOnly).data != nullptr)
        {
            image.getProperties()->set ("originalImageHadAlpha", hasAlpha);
            return true;
        }

        image = {};
        return fail ("not enough memory for " + sizeText (width, height) + " pixels");
    }

    void setPalette (const ColorMapObject& map)
    {
        numColours = juce::jmin ((int) palette.size(), map.ColorCount);

        for (int i = 0; i < numColours; ++i)
            palette[(size_t) i].setARGB (0xff, map.Colors[i].Red, map.Colors[i].Green, map.Colors[i].Blue);

        // Done after the loop, which would otherwise overwrite the clear entry. An index beyond
        // the map changes nothing here, but the image is still ARGB and a pixel using that index
        // fails in readRows().
        if (juce::isPositiveAndBelow (transparentIndex, numColours))
            palette[(size_t) transparentIndex] = juce::PixelARGB (0, 0, 0, 0);
    }

    template <typename Pixel>
    bool readRows (const GifImageDesc& frame)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        // At least 1, so the modulo below cannot divide by zero.
        const auto rowsPerPoll = juce::jlimit (1, maxRowsPerPoll, (int) (bytesPerPoll / (size_t) pixels.lineStride));

        for (int n = 0; n < frame.Height; ++n)
        {
            if (n % rowsPerPoll == 0 && stopped())
                return false;

            // The rows share one LZW stream and must be read in stored order, so interlacing
            // changes just the row written to.
            if (DGifGetLine (gif.get(), line.data(), frame.Width) == GIF_ERROR)
                return failInGiflib (gif->Error);

            const auto y = frame.Top + (frame.Interlace ? interlacedRow (n, frame.Height) : n);
            auto* out = reinterpret_cast<Pixel*> (pixels.getPixelPointer (frame.Left, y));

            for (int x = 0; x < frame.Width; ++x)
            {
                const auto index = (int) line[(size_t) x];

                // Entries from numColours on hold no colour of the file, so one such index fails
                // the whole decode.
                if (index >= numColours)
                    return fail ("colour index " + juce::String (index) + " is beyond the colour map of "
                                 + juce::String (numColours) + " colours");

                out[x].set (palette[(size_t) index]);
            }
        }

        return true;
    }

    // Declared before `gif`, and so destroyed after giflib has closed the file that points to it.
    Source source;
    const DecodeOptions& options;
    std::unique_ptr<GifFileType, GifCloser> gif;
    Stage stage = Stage::header;
    int transparentIndex = NO_TRANSPARENT_COLOR;
    std::array<juce::PixelARGB, 256> palette {};
    int numColours = 0;
    std::vector<GifPixelType> line;
};

void report (juce::String* error, const juce::String& reason)
{
    if (error != nullptr)
        *error = reason;
}
} // namespace

//==============================================================================
bool GifCodec::looksLikeGif (const void* data, size_t size) noexcept
{
    return data != nullptr && size >= 6
        && (std::memcmp (data, GIF87_STAMP, 6) == 0 || std::memcmp (data, GIF89_STAMP, 6) == 0);
}

juce::Image GifCodec::decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error)
{
    report (error, {});

    if (data == nullptr || size == 0)
    {
        report (error, "no data");
        return {};
    }

    // giflib takes any version after "GIF"; JUCE's loader and the file type check take only these two.
    if (size >= 6 && ! looksLikeGif (data, size))
    {
        report (error, "not a GIF file (it does not start with GIF87a or GIF89a)");
        return {};
    }

    // Data shorter than 6 bytes gets here as well and fails in the open as ending inside its
    // header.
    Decoding decoding (data, size, options);

    if (decoding.run())
        return decoding.image;

    // A failure among the rows leaves a partly filled image in the Decoding; it is dropped and the
    // caller gets a null one.
    report (error, decoding.reason);
    return {};
}

juce::Image GifCodec::decode (const void* data, size_t size, const std::function<bool()>& shouldStop, juce::String* error)
{
    DecodeOptions options;
    options.shouldStop = shouldStop;
    return decode (data, size, options, error);
}
