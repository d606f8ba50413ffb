#include "imageio/JpegCodec.h"

#include "core/ImageMemory.h"
#include "imageio/EncoderInput.h"
#include "imageio/SrgbConversion.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>

#include <jpeglib.h>
#include <jerror.h>

#if ! defined (JCS_EXTENSIONS)
 #error "JpegCodec needs libjpeg-turbo's extended colour spaces"
#endif

#if JUCE_WINDOWS
/** libjpeg's system memory module, in place of the library's own (which this defines every
    function of, so the linker takes none of it). An optimised or progressive JPEG keeps the
    whole picture's coefficients, tens of megabytes an encode; Windows' heap gives each such
    block back to the system when freed and faults in fresh zeroed pages for the next, so
    large ones come from the kept picture memory instead. */
extern "C"
{
void* jpeg_get_small (j_common_ptr, size_t size) { return std::malloc (size); }
void jpeg_free_small (j_common_ptr, void* object, size_t) { std::free (object); }
void* jpeg_get_large (j_common_ptr, size_t size) { return ImageMemory::allocateBlock (size); }
void jpeg_free_large (j_common_ptr, void* object, size_t) { ImageMemory::freeBlock (object); }

size_t jpeg_mem_available (j_common_ptr info, size_t, size_t maxBytesNeeded, size_t alreadyAllocated)
{
    const auto limit = (size_t) info->mem->max_memory_to_use;

    if (limit == 0)
        return maxBytesNeeded;

    return limit > alreadyAllocated ? limit - alreadyAllocated : 0;
}

// Never called, since all is always available; as in the library's module without a backing store.
void jpeg_open_backing_store (j_common_ptr info, struct backing_store_struct*, long)
{
    ERREXIT (info, JERR_NO_BACKING_STORE);
}

long jpeg_mem_init (j_common_ptr) { return 0; }
void jpeg_mem_term (j_common_ptr) {}
}
#endif

namespace
{
// Rows go straight between libjpeg and the image, in the byte order of juce::PixelRGB.
static_assert (juce::PixelRGB::indexG == 1
               && ((juce::PixelRGB::indexR == 0 && juce::PixelRGB::indexB == 2)
                   || (juce::PixelRGB::indexR == 2 && juce::PixelRGB::indexB == 0)),
               "unexpected PixelRGB layout");

constexpr J_COLOR_SPACE pixelRgbSpace = juce::PixelRGB::indexR == 0 ? JCS_RGB : JCS_EXT_BGR;

constexpr int rowsPerCall = 16;

/** libjpeg's error manager, plus where to jump to and why. The setjmp sits in the function
    that makes every libjpeg call, so its frame is live at any jump; that function keeps all
    its state in a job owned by its caller, so a jump skips no destructor and reads no
    clobbered local. */
struct Failure
{
    jpeg_error_mgr manager;     // first, so libjpeg's pointer to it is a pointer to the whole
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    const JpegCodec::ShouldStop* shouldStop;
    const DecodeOptions* options;   // a decode's, whose stop check includes its work budget
    bool stopped;
    bool tooManyScans;
    char message[JMSG_LENGTH_MAX];
};

Failure& failureOf (j_common_ptr info)
{
    return *reinterpret_cast<Failure*> (info->err);
}

[[noreturn]] void jumpOnError (j_common_ptr info)
{
    auto& failure = failureOf (info);
    (*info->err->format_message) (info, failure.message);
    std::longjmp (failure.jump, 1);
}

// Warnings such as stray bytes between markers are tolerated, as JUCE does; nothing is printed.
void ignoreMessage (j_common_ptr) {}

/** libjpeg calls this at every scanline call, every row of its multi-pass stages and, while
    it takes in a progressive file, at every row of every scan: each scan costs a pass over
    the whole picture, so their number is where a small file's work is bounded. */
void pollStop (j_common_ptr info)
{
    auto& failure = failureOf (info);

    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr> (info)->input_scan_number > JpegCodec::maxScans)
    {
        failure.tooManyScans = true;
        std::longjmp (failure.jump, 1);
    }

    if (failure.options != nullptr ? failure.options->stopRequested() : (*failure.shouldStop)())
    {
        failure.stopped = true;
        std::longjmp (failure.jump, 1);
    }
}

void setUp (Failure& failure, const JpegCodec::ShouldStop& shouldStop, const DecodeOptions* options = nullptr)
{
    jpeg_std_error (&failure.manager);
    failure.manager.error_exit = jumpOnError;
    failure.manager.output_message = ignoreMessage;
    failure.progress.progress_monitor = pollStop;
    failure.shouldStop = &shouldStop;
    failure.options = options;
}

// A decode always has the monitor, which counts its scans.
jpeg_progress_mgr* stopMonitorOf (Failure& failure)
{
    return failure.options != nullptr || *failure.shouldStop != nullptr ? &failure.progress : nullptr;
}

/** `work` names what libjpeg was doing, for when its memory ran out: its own words for that
    ("Insufficient memory (case 4)") do not say what needed it. */
juce::String reasonFor (const Failure& failure, const char* work)
{
    if (failure.stopped)
        return "stopped";

    if (failure.tooManyScans)
        return "more than " + juce::String (JpegCodec::maxScans) + " scans: a progressive JPEG has about ten, and each costs"
               " a pass over the whole picture";

    if (failure.manager.msg_code == JERR_OUT_OF_MEMORY)
        return juce::String ("not enough memory to ") + work + " the JPEG";

    return failure.message;
}

//==============================================================================
/** Reads from memory; unlike jpeg_mem_src, running out of bytes is an error rather than a
    grey bottom, so a cut-off file is reported instead of shown half-empty. */
void initSource (j_decompress_ptr) {}
void termSource (j_decompress_ptr) {}

boolean fillInput (j_decompress_ptr info)
{
    ERREXIT (info, JERR_INPUT_EOF);
    return FALSE;
}

void skipInput (j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;

    if ((size_t) count > info->src->bytes_in_buffer)
        ERREXIT (info, JERR_INPUT_EOF);

    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= (size_t) count;
}

struct Decoding
{
    jpeg_decompress_struct info;
    Failure failure;
    jpeg_source_mgr source;
    const void* data;
    size_t size;
    const DecodeOptions* options;
    juce::Image image;
    std::unique_ptr<juce::Image::BitmapData> pixels;
    juce::String refusal;
    JOCTET* profile;                // malloc'ed by libjpeg, freed by the caller
    unsigned int profileSize;
    std::optional<SrgbConversion> colours;
    bool cmyk;
};

// Owned by the caller's job, so a jump from a later libjpeg call leaves them to be destroyed normally.
bool makeImage (Decoding& job)
{
    const auto width = (int) job.info.output_width;
    const auto height = (int) job.info.output_height;

    job.image = DecodeOptions::allocate (false, width, height, job.refusal);

    if (! job.image.isValid())
        return false;

    job.pixels = std::make_unique<juce::Image::BitmapData> (job.image, juce::Image::BitmapData::writeOnly);
    return true;
}

bool refuseSize (Decoding& job)
{
    // JUCE's bitmap code multiplies rows by the row size in int; beyond that its pixels cannot be addressed.
    const auto rowBytes = ((size_t) job.info.output_width * 3 + 3) & ~(size_t) 3;

    if (rowBytes * (size_t) job.info.output_height <= (size_t) std::numeric_limits<int>::max())
        return false;

    job.refusal = "the image is too large (" + juce::String ((int) job.info.output_width) + " x "
                + juce::String ((int) job.info.output_height) + ")";
    return true;
}

/** A progressive picture keeps all its coefficients, at full size whatever the scale, so the
    pixel limit holds for its stored size too; a sequential one needs only a few full rows. */
bool refuseProgressiveSize (Decoding& job)
{
    if (! job.info.progressive_mode || job.info.scale_num >= 8)
        return false;

    job.refusal = job.options->refusalFor (job.info.image_width, job.info.image_height);
    return job.refusal.isNotEmpty();
}

/** A progressive picture is decoded from every coefficient of the file at once, held for the
    whole decode: a 24-megapixel photo's take more memory than its scaled pixels. They are
    reserved in the job's memory budget with the pixels. */
bool reserveCoefficients (Decoding& job)
{
    if (! job.info.progressive_mode)
        return true;

    juce::int64 bytes = 0;

    for (int c = 0; c < job.info.num_components; ++c)
    {
        const auto& component = job.info.comp_info[c];
        const auto roundUp = [] (juce::int64 value, juce::int64 step) { return step > 0 ? (value + step - 1) / step * step : value; };
        bytes += roundUp (component.width_in_blocks, component.h_samp_factor) * roundUp (component.height_in_blocks, component.v_samp_factor)
               * (juce::int64) sizeof (JBLOCK);
    }

    if (job.options->reserveBytes (bytes))
        return true;

    job.refusal = "stopped";
    return false;
}

/** Huffman codes take at least a bit per block of the first scan, so a file shorter than its
    picture's blocks cannot hold them. A scaled decode checks this, as the pixel limit, judging
    the scaled size, lets through a few bytes claiming a huge picture. Arithmetic coding can go
    below a bit and is not judged. */
bool refuseTooShort (Decoding& job)
{
    const auto blocks = (((juce::int64) job.info.image_width + 7) / 8) * (((juce::int64) job.info.image_height + 7) / 8);

    if (job.info.scale_num >= 8 || job.info.arith_code || (juce::int64) job.size >= blocks / 8)
        return false;

    job.refusal = "the file is too short for a " + juce::String ((int) job.info.image_width) + " x "
                + juce::String ((int) job.info.image_height) + " picture";
    return true;
}

bool isCmyk (const Decoding& job)
{
    return job.info.jpeg_color_space == JCS_CMYK || job.info.jpeg_color_space == JCS_YCCK;
}

/** The ICC profile from the APP2 markers and, for CMYK, how its inks are stored: Adobe's
    encoder (whose marker YCCK always has) writes them inverted, 0 meaning full ink. */
void prepareColours (Decoding& job)
{
    jpeg_read_icc_profile (&job.info, &job.profile, &job.profileSize);

    const auto samples = ! isCmyk (job) ? SrgbConversion::Samples::rgb
                       : job.info.saw_Adobe_marker ? SrgbConversion::Samples::invertedCmyk
                                                   : SrgbConversion::Samples::cmyk;
    job.cmyk = isCmyk (job);
    job.colours.emplace (job.profile, job.profileSize, samples);
}

void readRgbRows (Decoding& job)
{
    JSAMPROW rows[rowsPerCall];

    while (job.info.output_scanline < job.info.output_height)
    {
        const auto first = job.info.output_scanline;
        const auto count = juce::jmin ((JDIMENSION) rowsPerCall, job.info.output_height - first);

        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = job.pixels->getLinePointer ((int) (first + i));

        jpeg_read_scanlines (&job.info, rows, count);
    }
}

// Inks come through a few rows of libjpeg's own memory, freed with the decompressor.
void readCmykRows (Decoding& job)
{
    const auto scratch = (*job.info.mem->alloc_sarray) (reinterpret_cast<j_common_ptr> (&job.info), JPOOL_IMAGE,
                                                        job.info.output_width * 4, (JDIMENSION) rowsPerCall);

    while (job.info.output_scanline < job.info.output_height)
    {
        const auto first = job.info.output_scanline;
        const auto count = juce::jmin ((JDIMENSION) rowsPerCall, job.info.output_height - first);
        const auto read = jpeg_read_scanlines (&job.info, scratch, count);

        for (JDIMENSION i = 0; i < read; ++i)
            job.colours->cmykRowToRgb (scratch[i], job.pixels->getLinePointer ((int) (first + i)), (int) job.info.output_width);
    }
}

bool runDecoding (Decoding& job)
{
    if (setjmp (job.failure.jump) != 0)
        return false;

    // Creating clears the struct, so the stop check goes in afterwards.
    jpeg_create_decompress (&job.info);
    job.info.progress = stopMonitorOf (job.failure);

    job.source.init_source = initSource;
    job.source.fill_input_buffer = fillInput;
    job.source.skip_input_data = skipInput;
    job.source.resync_to_restart = jpeg_resync_to_restart;
    job.source.term_source = termSource;
    job.source.next_input_byte = static_cast<const JOCTET*> (job.data);
    job.source.bytes_in_buffer = job.size;
    job.info.src = &job.source;
    jpeg_save_markers (&job.info, JPEG_APP0 + 2, 0xffff);

    jpeg_read_header (&job.info, TRUE);
    // Every coefficient is decoded whatever the scale, so the work is the stored picture's.
    job.options->allowWorkFor (job.info.image_width, job.info.image_height);
    prepareColours (job);

    // JUCE's loader asks for RGB and leaves the rest (DCT method, upsampling) at libjpeg's defaults.
    job.info.out_color_space = isCmyk (job) ? JCS_CMYK : pixelRgbSpace;
    job.info.scale_num = (unsigned int) DecodeScale::jpegEighths ((int) job.info.image_width, (int) job.info.image_height,
                                                                  job.options->targets);
    job.info.scale_denom = 8;
    jpeg_calc_output_dimensions (&job.info);

    // Before libjpeg allocates anything in proportion to the picture, let alone the image.
    if (refuseSize (job) || refuseProgressiveSize (job) || refuseTooShort (job) || ! reserveCoefficients (job)
        || ! job.options->admit ((int) job.info.output_width, (int) job.info.output_height, 3, job.refusal))
        return false;

    jpeg_start_decompress (&job.info);

    if (! makeImage (job))
        return false;

    if (isCmyk (job))
        readCmykRows (job);
    else
        readRgbRows (job);

    jpeg_finish_decompress (&job.info);
    return true;
}

//==============================================================================
/** Writes into a MemoryBlock that doubles when full; its size is trimmed to the data at the end. */
struct Destination
{
    jpeg_destination_mgr manager;   // first, so libjpeg's pointer to it is a pointer to the whole
    juce::MemoryBlock* block;
    size_t firstSize;
};

Destination& destinationOf (j_compress_ptr info)
{
    return *reinterpret_cast<Destination*> (info->dest);
}

bool resizeBlock (juce::MemoryBlock& block, size_t newSize) noexcept
{
    try
    {
        block.setSize (newSize);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

void initDestination (j_compress_ptr info)
{
    auto& destination = destinationOf (info);

    if (! resizeBlock (*destination.block, destination.firstSize))
        ERREXIT (info, JERR_OUT_OF_MEMORY);

    destination.manager.next_output_byte = static_cast<JOCTET*> (destination.block->getData());
    destination.manager.free_in_buffer = destination.block->getSize();
}

boolean growDestination (j_compress_ptr info)
{
    auto& destination = destinationOf (info);
    const auto used = destination.block->getSize();

    if (! resizeBlock (*destination.block, used * 2))
        ERREXIT (info, JERR_OUT_OF_MEMORY);

    destination.manager.next_output_byte = static_cast<JOCTET*> (destination.block->getData()) + used;
    destination.manager.free_in_buffer = used;
    return TRUE;
}

void termDestination (j_compress_ptr info)
{
    auto& destination = destinationOf (info);

    if (! resizeBlock (*destination.block, destination.block->getSize() - destination.manager.free_in_buffer))
        ERREXIT (info, JERR_OUT_OF_MEMORY);
}

struct Encoding
{
    jpeg_compress_struct info;
    Failure failure;
    Destination destination;
    const juce::Image::BitmapData* pixels;
    int quality;
};

void copyRowAsRgb (const juce::Image::BitmapData& pixels, int y, JSAMPROW dest)
{
    for (int x = 0; x < pixels.width; ++x)
    {
        // getPixelColour unpremultiplies, which is what JUCE's writer stores for ARGB.
        const auto colour = pixels.getPixelColour (x, y);
        dest[juce::PixelRGB::indexR] = colour.getRed();
        dest[juce::PixelRGB::indexG] = colour.getGreen();
        dest[juce::PixelRGB::indexB] = colour.getBlue();
        dest += 3;
    }
}

bool runEncoding (Encoding& job)
{
    if (setjmp (job.failure.jump) != 0)
        return false;

    jpeg_create_compress (&job.info);
    job.info.progress = stopMonitorOf (job.failure);

    job.destination.manager.init_destination = initDestination;
    job.destination.manager.empty_output_buffer = growDestination;
    job.destination.manager.term_destination = termDestination;
    job.info.dest = &job.destination.manager;

    const auto& pixels = *job.pixels;
    job.info.image_width = (JDIMENSION) pixels.width;
    job.info.image_height = (JDIMENSION) pixels.height;
    job.info.input_components = 3;
    job.info.in_color_space = pixelRgbSpace;

    // JUCE's writer: libjpeg's defaults (4:2:0, JFIF with its density reset to 1:1 by
    // jpeg_set_defaults), float DCT, optimised Huffman tables, baseline quantisation.
    jpeg_set_defaults (&job.info);
    job.info.dct_method = JDCT_FLOAT;
    job.info.optimize_coding = TRUE;
    jpeg_set_quality (&job.info, job.quality, TRUE);

    jpeg_start_compress (&job.info, TRUE);

    const auto direct = pixels.pixelFormat == juce::Image::RGB && pixels.pixelStride == 3;
    const auto scratch = direct ? nullptr
                                : (*job.info.mem->alloc_sarray) (reinterpret_cast<j_common_ptr> (&job.info), JPOOL_IMAGE,
                                                                 (JDIMENSION) pixels.width * 3, (JDIMENSION) rowsPerCall);
    JSAMPROW rows[rowsPerCall];

    while (job.info.next_scanline < job.info.image_height)
    {
        const auto first = job.info.next_scanline;
        const auto count = juce::jmin ((JDIMENSION) rowsPerCall, job.info.image_height - first);

        for (JDIMENSION i = 0; i < count; ++i)
        {
            const auto y = (int) (first + i);

            if (direct)
            {
                rows[i] = pixels.getLinePointer (y);
            }
            else
            {
                rows[i] = scratch[i];
                copyRowAsRgb (pixels, y, rows[i]);
            }
        }

        jpeg_write_scanlines (&job.info, rows, count);
    }

    jpeg_finish_compress (&job.info);
    return true;
}

void report (juce::String* error, const juce::String& reason)
{
    if (error != nullptr)
        *error = reason;
}
} // namespace

//==============================================================================
bool JpegCodec::looksLikeJpeg (const void* data, size_t size) noexcept
{
    // SOI followed by the start of the next marker, as JUCE's format check has it.
    const auto* bytes = static_cast<const juce::uint8*> (data);
    return data != nullptr && size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

juce::Image JpegCodec::decode (const void* data, size_t size, const ShouldStop& shouldStop, juce::String* error)
{
    DecodeOptions options;
    options.shouldStop = shouldStop;
    return decode (data, size, options, error);
}

juce::Image JpegCodec::decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error)
{
    report (error, {});

    if (data == nullptr || size == 0)
    {
        report (error, "no data");
        return {};
    }

    Decoding job {};
    job.data = data;
    job.size = size;
    job.options = &options;
    setUp (job.failure, options.shouldStop, &options);
    job.info.err = &job.failure.manager;

    // A throw from our own allocations inside is caught here, so the decompressor is still destroyed.
    auto finished = false;

    try
    {
        finished = runDecoding (job);
    }
    catch (const std::bad_alloc&)
    {
        job.refusal = "not enough memory to decode the JPEG";
    }

    jpeg_destroy_decompress (&job.info);
    job.pixels.reset();

    // CMYK was converted row by row; RGB is converted from its profile once all is in.
    if (finished && ! job.cmyk && ! job.colours->convertImage (job.image, options))
    {
        job.image = {};
        job.failure.stopped = true;
        finished = false;
    }

    job.colours.reset();
    std::free (job.profile);

    if (finished)
        return job.image;

    report (error, job.refusal.isNotEmpty() ? job.refusal : reasonFor (job.failure, "decode"));
    return {};
}

bool JpegCodec::encode (const juce::Image& image, juce::MemoryBlock& out, float quality,
                        const ShouldStop& shouldStop, juce::String* error)
{
    const auto tooLarge = [&image]
    {
        return "JPEG sides are limited to " + juce::String (maxDimension) + " pixels, this image is "
             + juce::String (image.getWidth()) + " x " + juce::String (image.getHeight());
    };

    if (! EncoderInput::accept (image, maxDimension, tooLarge, out, error))
        return false;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    Encoding job {};
    job.pixels = &pixels;
    job.quality = juce::jlimit (0, 100, juce::roundToInt ((quality < 0.0f ? 0.85f : quality) * 100.0f));
    job.destination.block = &out;
    // Room for a photo at the usual qualities (about two bits a pixel), so a large canvas is
    // seldom copied to a bigger block on its way out.
    job.destination.firstSize = juce::jmax ((size_t) 65536, (size_t) pixels.width * (size_t) pixels.height / 4);
    setUp (job.failure, shouldStop);
    job.info.err = &job.failure.manager;

    const auto finished = runEncoding (job);
    jpeg_destroy_compress (&job.info);

    if (finished)
        return true;

    out.reset();
    report (error, reasonFor (job.failure, "encode"));
    return false;
}
