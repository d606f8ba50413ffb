// Measurements for bench/compare that need the program's own codecs and drawing code:
//
//   pixolune-bench floor [--formats N,N,...] FILE...
//                                         CPU seconds to decode every input once (in full) and
//                                         encode every output of the catalog, or of the formats
//                                         numbered as in pixolune-batch --list, once (no resizing)
//   pixolune-bench resample FILE [N]      CPU milliseconds of each format's resize of FILE,
//                                         beside JUCE's own drawing (the best of N runs)
//   pixolune-bench bilinear W H IN OUT    IN fitted onto a W x H canvas the way JUCE's drawing
//                                         does it (2 x 2 bilinear), written as JPEG like the worker
//   pixolune-bench ssim A B               mean SSIM of the luma of two pictures of one size
//   pixolune-bench decode FILE [N]        wall seconds to read and decode FILE in full the way a
//                                         job reads its inputs, best and median of N runs
//
// Pictures are read by JUCE's decoders, or as binary PPM (8 or 16 bits per channel), so a
// reference at 16 bits keeps its precision.

#include "core/AllocatorTuning.h"
#include "resample/ImageResampler.h"
#include "resize/FormatCatalog.h"
#include "resize/ImgProcessorThread.h"
#include "resize/SourceImageCache.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <vector>

namespace
{
struct LumaPlane
{
    int width = 0, height = 0;
    std::vector<double> values;   // 0..255
};

double lumaOf (double r, double g, double b) noexcept
{
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

juce::String readToken (juce::InputStream& in)
{
    juce::String token;

    for (;;)
    {
        const auto c = in.readByte();

        if (in.isExhausted() && c == 0)
            return token;

        if (c == '#' && token.isEmpty())
        {
            while (! in.isExhausted() && in.readByte() != '\n') {}
            continue;
        }

        if (juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) c))
        {
            if (token.isNotEmpty())
                return token;
            continue;
        }

        token += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
    }
}

bool readPpm (const juce::File& file, LumaPlane& plane)
{
    juce::FileInputStream in (file);

    if (! in.openedOk() || readToken (in) != "P6")
        return false;

    plane.width = readToken (in).getIntValue();
    plane.height = readToken (in).getIntValue();
    const auto maxValue = readToken (in).getIntValue();

    if (plane.width <= 0 || plane.height <= 0 || maxValue <= 0 || maxValue > 65535)
        return false;

    const auto bytesPerValue = maxValue > 255 ? 2 : 1;
    const auto scale = 255.0 / maxValue;
    plane.values.resize ((size_t) plane.width * (size_t) plane.height);
    std::vector<unsigned char> row ((size_t) (plane.width * 3 * bytesPerValue));

    for (int y = 0; y < plane.height; ++y)
    {
        if (in.read (row.data(), (int) row.size()) != (int) row.size())
            return false;

        for (int x = 0; x < plane.width; ++x)
        {
            double rgb[3];

            for (int c = 0; c < 3; ++c)
            {
                const auto i = (size_t) ((x * 3 + c) * bytesPerValue);
                rgb[c] = (bytesPerValue == 2 ? (row[i] << 8 | row[i + 1]) : row[i]) * scale;
            }

            plane.values[(size_t) (y * plane.width + x)] = lumaOf (rgb[0], rgb[1], rgb[2]);
        }
    }

    return true;
}

bool readPicture (const juce::File& file, LumaPlane& plane)
{
    if (file.hasFileExtension ("ppm"))
        return readPpm (file, plane);

    const auto image = juce::ImageFileFormat::loadFrom (file);

    if (! image.isValid())
        return false;

    plane.width = image.getWidth();
    plane.height = image.getHeight();
    plane.values.resize ((size_t) plane.width * (size_t) plane.height);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            plane.values[(size_t) (y * plane.width + x)] = lumaOf (c.getRed(), c.getGreen(), c.getBlue());
        }

    return true;
}

/** Both directions of an 11-tap Gaussian (sigma 1.5), keeping only the positions where
    the whole window fits, as in the usual definition of SSIM. */
std::vector<double> gaussianBlur (const std::vector<double>& in, int width, int height, int& outW, int& outH)
{
    constexpr int radius = 5;
    double kernel[2 * radius + 1];
    double sum = 0.0;

    for (int i = -radius; i <= radius; ++i)
        sum += kernel[i + radius] = std::exp (-(i * i) / (2.0 * 1.5 * 1.5));

    for (auto& k : kernel)
        k /= sum;

    outW = width - 2 * radius;
    outH = height - 2 * radius;
    std::vector<double> across ((size_t) (outW * height)), result ((size_t) (outW * outH));

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < outW; ++x)
        {
            double v = 0.0;
            for (int k = 0; k <= 2 * radius; ++k)
                v += kernel[k] * in[(size_t) (y * width + x + k)];
            across[(size_t) (y * outW + x)] = v;
        }

    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x)
        {
            double v = 0.0;
            for (int k = 0; k <= 2 * radius; ++k)
                v += kernel[k] * across[(size_t) ((y + k) * outW + x)];
            result[(size_t) (y * outW + x)] = v;
        }

    return result;
}

double meanSsim (const LumaPlane& a, const LumaPlane& b)
{
    const auto n = a.values.size();
    std::vector<double> aa (n), bb (n), ab (n);

    for (size_t i = 0; i < n; ++i)
    {
        aa[i] = a.values[i] * a.values[i];
        bb[i] = b.values[i] * b.values[i];
        ab[i] = a.values[i] * b.values[i];
    }

    int w = 0, h = 0;
    const auto muA = gaussianBlur (a.values, a.width, a.height, w, h);
    const auto muB = gaussianBlur (b.values, a.width, a.height, w, h);
    const auto sAA = gaussianBlur (aa, a.width, a.height, w, h);
    const auto sBB = gaussianBlur (bb, a.width, a.height, w, h);
    const auto sAB = gaussianBlur (ab, a.width, a.height, w, h);

    const auto c1 = (0.01 * 255.0) * (0.01 * 255.0);
    const auto c2 = (0.03 * 255.0) * (0.03 * 255.0);
    double total = 0.0;

    for (size_t i = 0; i < muA.size(); ++i)
    {
        const auto varA = sAA[i] - muA[i] * muA[i];
        const auto varB = sBB[i] - muB[i] * muB[i];
        const auto cov = sAB[i] - muA[i] * muB[i];
        total += ((2.0 * muA[i] * muB[i] + c1) * (2.0 * cov + c2))
               / ((muA[i] * muA[i] + muB[i] * muB[i] + c1) * (varA + varB + c2));
    }

    return total / (double) muA.size();
}

/** How the worker drew before it had its own resampler: a 2 x 2 bilinear read. */
juce::Image drawnByGraphics (const juce::Image& source, int width, int height)
{
    juce::Image canvas (juce::Image::RGB, width, height, true);
    juce::Graphics g (canvas);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (source, canvas.getBounds().toFloat(), juce::RectanglePlacement::centred);
    return canvas;
}

double cpuSeconds() noexcept
{
    return (double) std::clock() / CLOCKS_PER_SEC;
}

int floorCommand (const juce::StringArray& args)
{
    FormatCatalog catalog;

    if (! catalog.load() || catalog.isEmpty())
    {
        std::cerr << "pixolune-bench: no formats\n";
        return 2;
    }

    // "--formats 6,7,8" counts only those formats' outputs (numbered as pixolune-batch --list).
    auto files = args;
    juce::Array<OutputFormat> formats = catalog.getFormats();

    if (files[0] == "--formats" && files.size() > 2)
    {
        formats.clear();

        for (const auto& number : juce::StringArray::fromTokens (files[1], ",", {}))
            if (juce::isPositiveAndNotGreaterThan (number.getIntValue(), catalog.getFormats().size()))
                formats.add (catalog.getFormats()[number.getIntValue() - 1]);

        files.removeRange (0, 2);
    }

    double decoding = 0.0, encoding = 0.0;
    int outputs = 0;

    for (const auto& path : files)
    {
        auto start = cpuSeconds();
        const auto source = SourceImageCache::decodeFile (juce::File::getCurrentWorkingDirectory().getChildFile (path));
        decoding += cpuSeconds() - start;

        if (! source.isValid())
        {
            std::cerr << "pixolune-bench: cannot read " << path << "\n";
            return 1;
        }

        for (const auto& format : formats)
        {
            // What the worker writes, but only its encoding is counted.
            const auto canvas = ImageResampler::fitCentredOnBlack (source, format.width, format.height);
            juce::MemoryOutputStream encoded;

            start = cpuSeconds();
            juce::JPEGImageFormat().writeImageToStream (canvas, encoded);
            encoding += cpuSeconds() - start;
            ++outputs;
        }
    }

    std::cout << "inputs " << files.size() << " outputs " << outputs << "\n"
              << "decode " << decoding << "\n"
              << "encode " << encoding << "\n"
              << "floor " << decoding + encoding << "\n";
    return 0;
}

int resampleCommand (const juce::StringArray& args)
{
    FormatCatalog catalog;
    const auto source = SourceImageCache::decodeFile (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]));
    const auto runs = juce::jmax (1, args[1].getIntValue());

    if (! catalog.load() || ! source.isValid())
    {
        std::cerr << "pixolune-bench: no formats or unreadable picture\n";
        return 2;
    }

    const auto bestOf = [runs] (auto&& job)
    {
        auto best = 1.0e9;

        for (int run = 0; run < runs; ++run)
        {
            const auto start = cpuSeconds();
            job();
            best = juce::jmin (best, cpuSeconds() - start);
        }

        return best;
    };

    double total = 0.0, totalDrawn = 0.0;
    std::cout << "format\tresampler ms\tdrawImage ms\n";

    for (const auto& format : catalog.getFormats())
    {
        const auto ours = bestOf ([&] { ImageResampler::fitCentredOnBlack (source, format.width, format.height); });
        const auto drawn = bestOf ([&] { drawnByGraphics (source, format.width, format.height); });
        total += ours;
        totalDrawn += drawn;
        std::cout << format.width << " x " << format.height << "\t" << juce::roundToInt (ours * 1000.0)
                  << "\t" << juce::roundToInt (drawn * 1000.0) << "\n";
    }

    std::cout << "total\t" << juce::roundToInt (total * 1000.0) << "\t" << juce::roundToInt (totalDrawn * 1000.0) << "\n";
    return 0;
}

int bilinearCommand (const juce::StringArray& args)
{
    const auto width = args[0].getIntValue(), height = args[1].getIntValue();
    const auto source = SourceImageCache::decodeFile (juce::File::getCurrentWorkingDirectory().getChildFile (args[2]));

    if (width <= 0 || height <= 0 || ! source.isValid())
    {
        std::cerr << "pixolune-bench: bad size or unreadable picture\n";
        return 2;
    }

    const auto canvas = drawnByGraphics (source, width, height);
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (args[3]);
    return ImgProcessorThread::writeReplacing (canvas, OutputFormat {}, target) ? 0 : 1;
}

int ssimCommand (const juce::StringArray& args)
{
    LumaPlane a, b;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (! readPicture (cwd.getChildFile (args[0]), a) || ! readPicture (cwd.getChildFile (args[1]), b))
    {
        std::cerr << "pixolune-bench: cannot read the pictures\n";
        return 2;
    }

    if (a.width != b.width || a.height != b.height || a.width < 11 || a.height < 11)
    {
        std::cerr << "pixolune-bench: the pictures differ in size or are too small\n";
        return 2;
    }

    std::cout << juce::String (meanSsim (a, b), 5) << "\n";
    return 0;
}

int decodeCommand (const juce::StringArray& args)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    const auto runs = args.size() > 1 ? args[1].getIntValue() : 3;

    if (runs <= 0)
    {
        std::cerr << "pixolune-bench: the number of runs must be a whole number above zero\n";
        return 2;
    }

    std::vector<double> seconds;
    juce::Image image;

    for (int run = 0; run < runs; ++run)
    {
        image = {};   // the previous picture's memory is given back first, as in a job
        juce::String error;
        const auto start = std::chrono::steady_clock::now();
        // What a job's decoding does, with no canvases given, so nothing is shrunk on load.
        image = SourceImageCache::readFile (file, DecodeOptions(), error);
        seconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

        if (! image.isValid())
        {
            std::cerr << "pixolune-bench: " << args[0] << ": " << error << "\n";
            return 1;
        }
    }

    std::sort (seconds.begin(), seconds.end());
    std::cout << image.getWidth() << " x " << image.getHeight() << " best " << seconds.front()
              << " median " << seconds[seconds.size() / 2] << "\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // The program's own allocator settings, so the floor is measured as the jobs run.
    AllocatorTuning::forLargeImages();

    juce::StringArray args;

    for (int i = 2; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    const juce::String command (argc > 1 ? juce::CharPointer_UTF8 (argv[1]) : juce::CharPointer_UTF8 (""));

    if (command == "floor" && args.size() > 0)
        return floorCommand (args);

    if (command == "resample" && (args.size() == 1 || args.size() == 2))
        return resampleCommand (args);

    if (command == "bilinear" && args.size() == 4)
        return bilinearCommand (args);

    if (command == "ssim" && args.size() == 2)
        return ssimCommand (args);

    if (command == "decode" && (args.size() == 1 || args.size() == 2))
        return decodeCommand (args);

    std::cerr << "usage: pixolune-bench floor [--formats N,N,...] FILE... | resample FILE [N] | bilinear W H IN OUT | ssim A B | decode FILE [N]\n";
    return 2;
}
