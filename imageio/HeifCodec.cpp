#include "imageio/HeifCodec.h"

#include "core/AllocatorTuning.h"
#include "imageio/SrgbConversion.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <libheif/heif.h>

namespace
{
constexpr int rowsPerPoll = 64;

juce::uint32 read32 (const juce::uint8* p) noexcept
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}

bool isOneOf (const juce::uint8* brand, std::initializer_list<const char*> names) noexcept
{
    for (const auto* name : names)
        if (std::memcmp (brand, name, 4) == 0)
            return true;

    return false;
}

const std::initializer_list<const char*> avifBrands{"avif", "avis"};
const std::initializer_list<const char*> heicBrands{"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs"};
const std::initializer_list<const char*> genericBrands{"mif1", "msf1"};

struct ContextDeleter
{
    void operator() (heif_context* c) const { heif_context_free (c); }
};
struct HandleDeleter
{
    void operator() (heif_image_handle* h) const { heif_image_handle_release (h); }
};
struct ImageDeleter
{
    void operator() (heif_image* i) const { heif_image_release (i); }
};
struct OptionsDeleter
{
    void operator() (heif_decoding_options* o) const { heif_decoding_options_free (o); }
};

/** The decodes running on threads of their own, so that the program's end (and a test) can
    wait for those a stopped worker left behind. Made on first use, after libheif's own
    statics, so it is destroyed before them: no thread is still inside libheif then. */
class RunningDecodes
{
public:
    static RunningDecodes& get()
    {
        static RunningDecodes instance;
        return instance;
    }

    ~RunningDecodes() { waitForNone(); }

    void begin()
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++count;
    }

    void end()
    {
        // Told under the lock: once a waiter sees none running, no thread touches this any more.
        const std::lock_guard<std::mutex> guard (lock);
        --count;
        changed.notify_all();
    }

    int size()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return count;
    }

    void waitForNone()
    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this] { return count == 0; });
    }

private:
    RunningDecodes() = default;

    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};

/** One heif_decode_image call and all it reads from. libheif 1.15 cannot cancel a decode (its
    progress callbacks cannot refuse), so the call runs on a thread of its own and a worker
    told to stop leaves it at once; whichever of the two lets go last frees the lot. Holds
    its own copy of the file, which the worker's caller frees when it returns. */
struct PendingDecode
{
    ~PendingDecode()
    {
        heif_image_release (picture);
    }

    std::unique_ptr<heif_context, ContextDeleter> context;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle;
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options;
    heif_chroma chroma = heif_chroma_interleaved_RGB;

    std::mutex lock;
    std::condition_variable ended;
    bool finished = false, abandoned = false;
    heif_image* picture = nullptr;
    heif_error error{heif_error_Ok, heif_suberror_Unspecified, ""};

    void decode() noexcept
    {
        heif_image* decoded = nullptr;
        heif_error result{heif_error_Memory_allocation_error, heif_suberror_Unspecified, "not enough memory to decode"};

        // Nothing may leave the decode's own thread: an allocation failure libheif lets through becomes its error.
        try
        {
            result = heif_decode_image (handle.get(), &decoded, heif_colorspace_RGB, chroma, options.get());
        }
        catch (const std::bad_alloc&)
        {
        }
        catch (...)
        {
            result = {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "the decoder failed"};
        }

        const std::lock_guard<std::mutex> guard (lock);
        picture = decoded;
        error = result;
        finished = true;
        ended.notify_all();
    }
};

constexpr auto stopPollInterval = std::chrono::milliseconds (10);

struct Decoding : DecodeOptions::Outcome
{
    bool failWith (const heif_error& error)
    {
        if (error.code == heif_error_Memory_allocation_error)
            return fail ("not enough memory to decode");

        return fail (error.message != nullptr && *error.message != 0 ? juce::String (error.message) : "libheif error");
    }

    bool run (const void* data, size_t size, const DecodeOptions& options)
    {
        auto pending = std::make_shared<PendingDecode>();
        pending->context.reset (heif_context_alloc());

        if (pending->context == nullptr)
            return fail ("not enough memory to start libheif");

        // Reading the file parses its boxes only; no pixels are decoded yet. The context keeps a
        // copy of the bytes, for a decode that may outlive this call.
        if (const auto error = heif_context_read_from_memory (pending->context.get(), data, size, nullptr); error.code != heif_error_Ok)
            return failWith (error);

        heif_image_handle* primary = nullptr;

        if (const auto error = heif_context_get_primary_image_handle (pending->context.get(), &primary); error.code != heif_error_Ok)
            return failWith (error);

        pending->handle.reset (primary);
        const auto& handle = pending->handle;
        const auto width = heif_image_handle_get_width (handle.get());
        const auto height = heif_image_handle_get_height (handle.get());
        const auto hasAlpha = heif_image_handle_has_alpha_channel (handle.get()) != 0;

        // The stored size decides what the decoder allocates; cropping may make the picture smaller.
        const auto storedWidth = juce::jmax (width, heif_image_handle_get_ispe_width (handle.get()));
        const auto storedHeight = juce::jmax (height, heif_image_handle_get_ispe_height (handle.get()));

        if (const auto refusal = options.refusalFor (storedWidth, storedHeight); refusal.isNotEmpty())
            return fail (refusal);

        if (const auto refusal = options.refusalFor (width, height); refusal.isNotEmpty())
            return fail (refusal);

        options.allowWorkFor (storedWidth, storedHeight);

        if (DecodeOptions::bytesFor (width, height, 4) > std::numeric_limits<int>::max())
            return fail ("the image is too large (" + juce::String (width) + " x " + juce::String (height) + ")");

        // libheif allocates the picture itself, so this is where it is admitted.
        if ((options.onAdmit != nullptr && ! options.onAdmit (width, height))
            || !options.reserveBytes (HeifCodec::bytesToReserve (width, height, hasAlpha)))
            return fail ("stopped");

        std::vector<juce::uint8> profile;
        const auto profileType = heif_image_handle_get_color_profile_type (handle.get());

        if (profileType == heif_color_profile_type_prof || profileType == heif_color_profile_type_rICC)
        {
            profile.resize (heif_image_handle_get_raw_color_profile_size (handle.get()));

            if (!profile.empty() && heif_image_handle_get_raw_color_profile (handle.get(), profile.data()).code != heif_error_Ok)
                profile.clear();
        }

        pending->options.reset (heif_decoding_options_alloc());

        if (pending->options == nullptr)
            return fail ("not enough memory to start libheif");

        pending->options->convert_hdr_to_8bit = 1;
        pending->chroma = hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;

        if (options.stopRequested())
            return fail ("stopped");

        if (!decodeUntilStopped (pending, options))
            return fail ("stopped");

        if (pending->error.code != heif_error_Ok)
            return failWith (pending->error);

        const std::unique_ptr<heif_image, ImageDeleter> picture (std::exchange (pending->picture, nullptr));

        if (options.stopRequested())
            return fail ("stopped");

        if (!copyOut (picture.get(), hasAlpha, storedWidth, storedHeight, options))
            return false;

        return SrgbConversion::toSrgb (image, profile.data(), profile.size(), options) || fail ("stopped");
    }

    /** Runs the decode on a thread of its own and waits for it, asking whether to stop every
        few milliseconds; false when told to stop, the decode then left to end by itself. Where
        no thread can be started the decode runs here, without a stop. */
    static bool decodeUntilStopped (const std::shared_ptr<PendingDecode>& pending, const DecodeOptions& options)
    {
        auto& running = RunningDecodes::get();
        running.begin();

        try
        {
            std::thread ([pending = std::shared_ptr<PendingDecode> (pending), &running]() mutable
                         {
                             pending->decode();

                             bool left = false;
                             {
                                 const std::lock_guard<std::mutex> guard (pending->lock);
                                 left = pending->abandoned;
                             }

                             // Nothing of libheif's is touched after end(): the program may be ending.
                             pending.reset();

                             // Left by its worker, whose job may be over: what the decode held goes back now.
                             if (left)
                                 AllocatorTuning::giveBackFreeMemory();

                             running.end();
                         })
                .detach();
        }
        catch (const std::system_error&)
        {
            running.end();
            pending->decode();
            return true;
        }
        catch (const std::bad_alloc&)
        {
            // No memory for the thread's own state: the decode runs here, as without threads.
            running.end();
            pending->decode();
            return true;
        }

        for (;;)
        {
            if (options.stopRequested())
            {
                const std::lock_guard<std::mutex> guard (pending->lock);
                pending->abandoned = true;
                return false;
            }

            std::unique_lock<std::mutex> guard (pending->lock);

            if (pending->ended.wait_for (guard, stopPollInterval, [&] { return pending->finished; }))
                return true;
        }
    }

    bool copyOut (const heif_image* picture, bool hasAlpha, int claimedWidth, int claimedHeight, const DecodeOptions& options)
    {
        const auto width = heif_image_get_primary_width (picture);
        const auto height = heif_image_get_primary_height (picture);
        int stride = 0;
        const auto* plane = heif_image_get_plane_readonly (picture, heif_channel_interleaved, &stride);
        const auto step = hasAlpha ? 4 : 3;

        if (plane == nullptr || width <= 0 || height <= 0 || stride < width * step)
            return fail ("libheif returned no pixels");

        // The limit and the memory were judged by the header's size; a damaged file can decode larger.
        if (width > claimedWidth || height > claimedHeight)
            return fail ("the picture decodes to " + juce::String (width) + " x " + juce::String (height) + ", larger than the "
                         + juce::String (claimedWidth) + " x " + juce::String (claimedHeight) + " its header gives");

        juce::String refusal;
        image = DecodeOptions::allocate (hasAlpha, width, height, refusal);

        if (!image.isValid())
            return fail (refusal);

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            if (y % rowsPerPoll == 0 && options.stopRequested())
                return fail ("stopped");

            const auto* in = plane + (size_t) y * (size_t) stride;
            auto* out = pixels.getLinePointer (y);

            for (int x = 0; x < width; ++x, in += step)
            {
                if (hasAlpha)
                {
                    auto& pixel = reinterpret_cast<juce::PixelARGB*> (out)[x];
                    pixel.setARGB (in[3], in[0], in[1], in[2]);
                    pixel.premultiply();
                }
                else
                {
                    reinterpret_cast<juce::PixelRGB*> (out)[x].setARGB (0xff, in[0], in[1], in[2]);
                }
            }
        }

        return true;
    }
};
} // namespace

HeifCodec::Kind HeifCodec::kindOf (const void* data, size_t size) noexcept
{
    const auto* b = static_cast<const juce::uint8*> (data);

    if (data == nullptr || size < 16 || std::memcmp (b + 4, "ftyp", 4) != 0)
        return Kind::none;

    const auto boxEnd = (size_t) juce::jmin ((juce::uint64) read32 (b), (juce::uint64) size);
    const auto* major = b + 8;

    if (isOneOf (major, avifBrands))
        return Kind::avif;

    if (isOneOf (major, heicBrands))
        return Kind::heic;

    if (!isOneOf (major, genericBrands))
        return Kind::none;

    // A generic major brand: the compatible brands after it say which codec the pictures use.
    auto kind = Kind::none;

    for (size_t at = 16; at + 4 <= boxEnd; at += 4)
    {
        if (isOneOf (b + at, avifBrands))
            return Kind::avif;

        if (isOneOf (b + at, heicBrands))
            kind = Kind::heic;
    }

    return kind;
}

juce::int64 HeifCodec::bytesToReserve (int width, int height, bool hasAlpha) noexcept
{
    // libheif's own interleaved copy, then the image.
    const auto bytesPerPixel = hasAlpha ? 4 : 3;
    return (juce::int64) width * height * bytesPerPixel + DecodeOptions::bytesFor (width, height, bytesPerPixel);
}

juce::Image HeifCodec::decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error)
{
    Decoding decoding;
    bool ok = false;

    try
    {
        ok = data != nullptr && size > 0 ? decoding.run (data, size, options) : decoding.fail ("no data");
    }
    catch (const std::bad_alloc&)
    {
        decoding.fail ("not enough memory to decode");
    }

    if (error != nullptr)
        *error = ok ? juce::String() : decoding.reason;

    return ok ? decoding.image : juce::Image();
}

int HeifCodec::numDecodesRunning()
{
    return RunningDecodes::get().size();
}

void HeifCodec::waitForDecodesToEnd()
{
    RunningDecodes::get().waitForNone();
}
