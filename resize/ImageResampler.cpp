#include "resize/ImageResampler.h"

#include <array>
#include <cmath>
#include <vector>

namespace
{
constexpr int numChannels = 3;

float sinc (float x) noexcept
{
    if (x == 0.0f)
        return 1.0f;

    x *= juce::MathConstants<float>::pi;
    return std::sin (x) / x;
}

float lanczos3 (float x) noexcept
{
    x = std::abs (x);
    return x < 3.0f ? sinc (x) * sinc (x / 3.0f) : 0.0f;
}

// Interpolating, so a picture drawn at its own size comes out unchanged.
float catmullRom (float x) noexcept
{
    x = std::abs (x);

    if (x < 1.0f)
        return (1.5f * x - 2.5f) * x * x + 1.0f;

    if (x < 2.0f)
        return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;

    return 0.0f;
}

/** The side of the square blocks averaged before filtering: large reductions would otherwise
    need dozens of Lanczos taps per pixel. Leaves a remaining reduction of 2 to 3. */
int blockSizeFor (float scale) noexcept
{
    const auto reduction = 1.0 / (double) scale;
    return reduction >= 4.0 ? (int) (reduction / 2.0) : 1;
}

/** One axis of the fit: the output pixels the picture touches and, for each, the run of
    (block-averaged) source pixels feeding it with their weights. The weights sum to the
    pixel's coverage, so partly covered edge pixels fade into the black like an antialiased
    edge. */
struct AxisWeights
{
    int firstOutput = 0;
    int numOutputs = 0;
    int stride = 0;
    std::vector<int> firstTap, numTaps;
    std::vector<float> weights;

    const float* weightsFor (int output) const noexcept   { return weights.data() + (size_t) (output * stride); }
};

/** edgeStart/edgeEnd: the picture's edges on the canvas; scale: canvas pixels per source
    pixel; numSource: source pixels after averaging blocks of blockSize. */
AxisWeights makeAxis (float edgeStart, float edgeEnd, int canvasSize, float scale, int blockSize, int numSource)
{
    // The rasteriser puts edges on a 1/256 pixel grid; doing the same keeps the bars
    // (all-black rows and columns) identical to what drawImage leaves.
    const auto start = juce::jlimit (0, canvasSize * 256, juce::roundToInt (edgeStart * 256.0f));
    const auto end   = juce::jlimit (0, canvasSize * 256, juce::roundToInt (edgeEnd * 256.0f));

    AxisWeights axis;

    if (end <= start)
        return axis;

    axis.firstOutput = start >> 8;
    axis.numOutputs = ((end + 255) >> 8) - axis.firstOutput;

    const auto blockScale = (double) scale * blockSize;
    const auto reducing = blockScale < 1.0;
    const auto support = reducing ? 3.0 / blockScale : 2.0;
    const auto kernelStep = reducing ? blockScale : 1.0;

    axis.stride = (int) std::ceil (2.0 * support) + 2;
    axis.firstTap.resize ((size_t) axis.numOutputs);
    axis.numTaps.resize ((size_t) axis.numOutputs);
    axis.weights.assign ((size_t) (axis.numOutputs * axis.stride), 0.0f);

    for (int i = 0; i < axis.numOutputs; ++i)
    {
        const auto pixel = axis.firstOutput + i;
        const auto covered = juce::jmin ((pixel + 1) * 256, end) - juce::jmax (pixel * 256, start);
        const auto centre = ((pixel + 0.5 - (double) edgeStart) / (double) scale) / blockSize - 0.5;

        const auto from = (int) std::ceil (centre - support);
        const auto to   = (int) std::floor (centre + support);
        const auto first = juce::jlimit (0, numSource - 1, from);
        auto* w = axis.weights.data() + (size_t) (i * axis.stride);
        auto sum = 0.0f;

        // Taps beyond the source repeat its edge pixel.
        for (int j = from; j <= to; ++j)
        {
            const auto weight = reducing ? lanczos3 ((float) ((j - centre) * kernelStep))
                                         : catmullRom ((float) (j - centre));
            w[juce::jlimit (0, numSource - 1, j) - first] += weight;
            sum += weight;
        }

        axis.firstTap[(size_t) i] = first;
        axis.numTaps[(size_t) i] = juce::jlimit (0, numSource - 1, to) - first + 1;

        const auto factor = ((float) covered / 256.0f) / sum;

        for (int t = 0; t < axis.numTaps[(size_t) i]; ++t)
            w[t] *= factor;
    }

    return axis;
}

/** Where a source pixel keeps the bytes that become the canvas's channels (in the canvas's
    own byte order). ARGB pixels are premultiplied, so their colour bytes already are the
    picture composited onto black; a single channel counts as grey. */
std::array<int, (size_t) numChannels> channelOffsets (juce::Image::PixelFormat format) noexcept
{
    std::array<int, (size_t) numChannels> offsets {};

    const auto place = [&offsets] (int r, int g, int b)
    {
        offsets[juce::PixelRGB::indexR] = r;
        offsets[juce::PixelRGB::indexG] = g;
        offsets[juce::PixelRGB::indexB] = b;
    };

    if (format == juce::Image::ARGB)
        place (juce::PixelARGB::indexR, juce::PixelARGB::indexG, juce::PixelARGB::indexB);
    else if (format == juce::Image::RGB)
        place (juce::PixelRGB::indexR, juce::PixelRGB::indexG, juce::PixelRGB::indexB);

    return offsets;
}

/** Averages the source in blocks of blockSize x blockSize, one row of blocks at a time, as
    float pixels. The last block of a row or column may be cut short by the image edge and
    averages what it has. */
class BlockReader
{
public:
    BlockReader (const juce::Image& image, int blockSizeToUse)
        : source (image, juce::Image::BitmapData::readOnly),
          blockSize (blockSizeToUse),
          offsets (channelOffsets (image.getFormat())),
          lineBytes ((size_t) (source.width * source.pixelStride)),
          byteSums (lineBytes)
    {
    }

    void read (int row, float* out)
    {
        const auto firstLine = row * blockSize;
        const auto numLines = juce::jmin (blockSize, source.height - firstLine);

        // Summing raw bytes whatever the pixel layout keeps this loop simple enough to vectorise.
        std::fill (byteSums.begin(), byteSums.end(), 0u);

        for (int y = firstLine; y < firstLine + numLines; ++y)
        {
            const auto* line = source.getLinePointer (y);

            for (size_t i = 0; i < lineBytes; ++i)
                byteSums[i] += line[i];
        }

        const auto fullBlock = 1.0f / (float) (blockSize * numLines);

        for (int x = 0; x < source.width; x += blockSize, out += numChannels)
        {
            const auto numColumns = juce::jmin (blockSize, source.width - x);
            const auto* sums = byteSums.data() + (size_t) (x * source.pixelStride);
            juce::uint64 total[numChannels] = {};

            for (int i = 0; i < numColumns; ++i, sums += source.pixelStride)
                for (int c = 0; c < numChannels; ++c)
                    total[c] += sums[offsets[(size_t) c]];

            const auto scale = numColumns == blockSize ? fullBlock : 1.0f / (float) (numColumns * numLines);

            for (int c = 0; c < numChannels; ++c)
                out[c] = (float) total[c] * scale;
        }
    }

private:
    const juce::Image::BitmapData source;
    const int blockSize;
    const std::array<int, (size_t) numChannels> offsets;
    const size_t lineBytes;
    std::vector<juce::uint32> byteSums;
};

void filterRow (const float* in, const AxisWeights& columns, float* out) noexcept
{
    for (int i = 0; i < columns.numOutputs; ++i, out += numChannels)
    {
        const auto* w = columns.weightsFor (i);
        const auto* p = in + columns.firstTap[(size_t) i] * numChannels;
        float r = 0.0f, g = 0.0f, b = 0.0f;

        for (int t = 0; t < columns.numTaps[(size_t) i]; ++t, p += numChannels)
        {
            r += w[t] * p[0];
            g += w[t] * p[1];
            b += w[t] * p[2];
        }

        out[0] = r;
        out[1] = g;
        out[2] = b;
    }
}

juce::uint8 toByte (float v) noexcept
{
    return (juce::uint8) juce::jlimit (0, 255, (int) (v + 0.5f));
}
} // namespace

juce::Image ImageResampler::fitCentredOnBlack (const juce::Image& source, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};

    juce::Image canvas (juce::Image::RGB, width, height, true);

    if (! source.isValid())
        return canvas;

    const auto srcW = source.getWidth();
    const auto srcH = source.getHeight();

    // The same float arithmetic as RectanglePlacement::getTransformToFit, so the picture
    // lands exactly where drawImage with RectanglePlacement::centred put it.
    const auto scale = juce::jmin ((float) width / (float) srcW, (float) height / (float) srcH);
    const auto left = ((float) width - (float) srcW * scale) / 2.0f;
    const auto top  = ((float) height - (float) srcH * scale) / 2.0f;

    const auto blockSize = blockSizeFor (scale);
    const auto blocksW = (srcW + blockSize - 1) / blockSize;
    const auto blocksH = (srcH + blockSize - 1) / blockSize;

    const auto columns = makeAxis (left, scale * (float) srcW + left, width, scale, blockSize, blocksW);
    const auto rows    = makeAxis (top, scale * (float) srcH + top, height, scale, blockSize, blocksH);

    if (columns.numOutputs == 0 || rows.numOutputs == 0)
        return canvas;

    // Block rows are read once, in order, into a ring that holds every row one output row
    // needs; the vertical pass then runs along whole float rows, the horizontal pass only
    // over the rows that are left.
    const auto wideLength = (size_t) (blocksW * numChannels);
    const auto ringSize = rows.stride;
    std::vector<float> ring ((size_t) ringSize * wideLength);
    std::vector<float> wide (wideLength), narrow ((size_t) (columns.numOutputs * numChannels));
    BlockReader reader (source, blockSize);
    auto nextRow = rows.firstTap.front();

    const juce::Image::BitmapData dst (canvas, juce::Image::BitmapData::writeOnly);

    for (int i = 0; i < rows.numOutputs; ++i)
    {
        const auto first = rows.firstTap[(size_t) i];
        const auto* w = rows.weightsFor (i);

        for (; nextRow < first + rows.numTaps[(size_t) i]; ++nextRow)
            reader.read (nextRow, ring.data() + (size_t) (nextRow % ringSize) * wideLength);

        std::fill (wide.begin(), wide.end(), 0.0f);

        for (int t = 0; t < rows.numTaps[(size_t) i]; ++t)
        {
            const auto* in = ring.data() + (size_t) ((first + t) % ringSize) * wideLength;
            const auto weight = w[t];

            for (size_t n = 0; n < wideLength; ++n)
                wide[n] += weight * in[n];
        }

        filterRow (wide.data(), columns, narrow.data());

        auto* out = dst.getPixelPointer (columns.firstOutput, rows.firstOutput + i);

        for (size_t n = 0; n < narrow.size(); n += (size_t) numChannels, out += dst.pixelStride)
            for (int c = 0; c < numChannels; ++c)
                out[c] = toByte (narrow[n + (size_t) c]);
    }

    return canvas;
}
