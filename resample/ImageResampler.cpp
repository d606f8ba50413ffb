#include "resample/ImageResampler.h"

#include "core/ImageMemory.h"
#include "resample/FilterSine.h"
#include "resample/FixedPointFilter.h"

#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace
{
constexpr int numChannels = 3;
constexpr int lanes = 4;

float sinc (float x) noexcept
{
    if (x == 0.0f)
        return 1.0f;

    x *= juce::MathConstants<float>::pi;
    return FilterSine::of (x) / x;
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
int blockSizeFor (double scale) noexcept
{
    const auto reduction = 1.0 / scale;
    return reduction >= 4.0 ? (int) (reduction / 2.0) : 1;
}

/** One axis of the fit: the output pixels the picture touches and, for each, the run of
    (block-averaged) source pixels feeding it with their weights. The weights sum to the
    pixel's coverage, so partly covered edge pixels fade into the background like an
    antialiased edge. */
struct AxisWeights
{
    int firstOutput = 0;
    int numOutputs = 0;
    int stride = 0;
    std::vector<int> firstTap, numTaps;
    std::vector<float> weights, coverage;

    const float* weightsFor (int output) const noexcept   { return weights.data() + (size_t) (output * stride); }
};

/** One axis of the mapping from source to canvas. */
struct AxisPlacement
{
    double origin = 0.0;      // where the source's first pixel edge lands on the canvas
    double scale = 1.0;       // canvas pixels per source pixel
    double coverStart = 0.0;  // the picture's visible edges on the canvas
    double coverEnd = 0.0;

    bool operator== (const AxisPlacement& other) const noexcept
    {
        return origin == other.origin && scale == other.scale && coverStart == other.coverStart && coverEnd == other.coverEnd;
    }
};

/** The picture's visible edges on a canvas axis, in 1/256ths of a pixel. The rasteriser puts
    edges on that grid; doing the same keeps the bars (rows and columns of pure background)
    identical to what drawImage leaves. */
juce::Range<int> edgesOf (const AxisPlacement& place, int canvasSize) noexcept
{
    return { juce::jlimit (0, canvasSize * 256, juce::roundToInt (place.coverStart * 256.0)),
             juce::jlimit (0, canvasSize * 256, juce::roundToInt (place.coverEnd * 256.0)) };
}

/** The canvas pixels a picture with these edges touches, partly covered ones included. */
juce::Range<int> pixelsOf (juce::Range<int> edges) noexcept
{
    return edges.isEmpty() ? juce::Range<int>() : juce::Range<int> (edges.getStart() >> 8, (edges.getEnd() + 255) >> 8);
}

/** A picture side drawn at its own size, centred on whole pixels, cropped where it is longer. */
AxisPlacement atOwnSize (int srcSide, int canvasSide) noexcept
{
    const auto start = CanvasFitRules::centredStart (srcSide, canvasSide);
    return { (double) start, 1.0, (double) juce::jmax (0, start), (double) juce::jmin (canvasSide, start + srcSide) };
}

/** How a picture of srcW x srcH is placed on a width x height canvas, across and down. */
void placePicture (int srcW, int srcH, int width, int height, CanvasFit mode, AxisPlacement& across,
                   AxisPlacement& down) noexcept
{
    const auto shape = CanvasFitRules::shapeOf (mode);

    // Not enlarging: where the fit would scale up, the picture keeps its own size instead.
    if (! CanvasFitRules::enlarges (mode))
    {
        const auto scaleX = (double) width / srcW;
        const auto scaleY = (double) height / srcH;
        const auto scale = shape == CanvasFit::contain ? juce::jmin (scaleX, scaleY) : juce::jmax (scaleX, scaleY);

        if (shape != CanvasFit::exact && scale > 1.0)
        {
            across = atOwnSize (srcW, width);
            down = atOwnSize (srcH, height);
            return;
        }

        if (shape == CanvasFit::exact && (scaleX > 1.0 || scaleY > 1.0))
        {
            across = scaleX > 1.0 ? atOwnSize (srcW, width) : AxisPlacement { 0.0, scaleX, 0.0, (double) width };
            down = scaleY > 1.0 ? atOwnSize (srcH, height) : AxisPlacement { 0.0, scaleY, 0.0, (double) height };
            return;
        }
    }

    if (shape == CanvasFit::contain)
    {
        // The same float arithmetic as RectanglePlacement::getTransformToFit, so the picture
        // lands exactly where drawImage with RectanglePlacement::centred put it.
        const auto scale = juce::jmin ((float) width / (float) srcW, (float) height / (float) srcH);
        const auto left = ((float) width - (float) srcW * scale) / 2.0f;
        const auto top  = ((float) height - (float) srcH * scale) / 2.0f;

        across = { left, scale, left, scale * (float) srcW + left };
        down   = { top, scale, top, scale * (float) srcH + top };
    }
    else
    {
        // The picture covers the whole canvas by construction, so no edge is left to
        // rounding; cover centres the overflow, exact stretches each axis on its own.
        const auto scaleX = (double) width / srcW;
        const auto scaleY = (double) height / srcH;
        const auto scale = juce::jmax (scaleX, scaleY);
        const auto cover = shape == CanvasFit::cover;

        across = { cover ? (width - srcW * scale) / 2.0 : 0.0, cover ? scale : scaleX, 0.0, (double) width };
        down   = { cover ? (height - srcH * scale) / 2.0 : 0.0, cover ? scale : scaleY, 0.0, (double) height };
    }
}

/** numSource: source pixels after averaging blocks of blockSize. */
AxisWeights makeAxis (const AxisPlacement& place, int canvasSize, int blockSize, int numSource)
{
    const auto edges = edgesOf (place, canvasSize);
    const auto start = edges.getStart(), end = edges.getEnd();
    const auto scale = place.scale;

    AxisWeights axis;

    if (end <= start)
        return axis;

    axis.firstOutput = start >> 8;
    axis.numOutputs = ((end + 255) >> 8) - axis.firstOutput;

    const auto blockScale = scale * blockSize;
    const auto reducing = blockScale < 1.0;
    const auto support = reducing ? 3.0 / blockScale : 2.0;
    const auto kernelStep = reducing ? blockScale : 1.0;

    axis.stride = (int) std::ceil (2.0 * support) + 2;
    axis.firstTap.resize ((size_t) axis.numOutputs);
    axis.numTaps.resize ((size_t) axis.numOutputs);
    axis.coverage.resize ((size_t) axis.numOutputs);
    axis.weights.assign ((size_t) (axis.numOutputs * axis.stride), 0.0f);

    for (int i = 0; i < axis.numOutputs; ++i)
    {
        const auto pixel = axis.firstOutput + i;
        const auto covered = juce::jmin ((pixel + 1) * 256, end) - juce::jmax (pixel * 256, start);
        const auto centre = ((pixel + 0.5 - place.origin) / scale) / blockSize - 0.5;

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

        // Taps that weigh nothing are left out: at whole-pixel positions (a reduced copy that
        // is already the picture's size) four of the five are zeros.
        auto numTaps = juce::jlimit (0, numSource - 1, to) - first + 1;
        auto skipped = 0;

        while (numTaps > 1 && w[numTaps - 1] == 0.0f)
            --numTaps;

        while (numTaps > 1 && w[skipped] == 0.0f)
            ++skipped, --numTaps;

        if (skipped > 0)
        {
            std::copy (w + skipped, w + skipped + numTaps, w);
            std::fill (w + numTaps, w + numTaps + skipped, 0.0f);
        }

        axis.firstTap[(size_t) i] = first + skipped;
        axis.numTaps[(size_t) i] = numTaps;

        axis.coverage[(size_t) i] = (float) covered / 256.0f;
        const auto factor = axis.coverage[(size_t) i] / sum;

        for (int t = 0; t < axis.numTaps[(size_t) i]; ++t)
            w[t] *= factor;
    }

    return axis;
}

/** The axes of the last fits, by what makes them: a batch's photos often share a size, and
    each format fits every one of them the same way. Looked up by every worker before it makes one. */
class KeptAxes
{
public:
    static KeptAxes& shared()
    {
        static KeptAxes instance;
        return instance;
    }

    std::shared_ptr<const AxisWeights> axisFor (const AxisPlacement& place, int canvasSize, int blockSize, int numSource)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (auto found = find (place, canvasSize, blockSize, numSource))
                return found;
        }

        auto axis = std::make_shared<const AxisWeights> (makeAxis (place, canvasSize, blockSize, numSource));

        if (axis->weights.size() <= maxWeightsEach)
        {
            const std::lock_guard<std::mutex> guard (lock);

            // Another worker may have made the same axis meanwhile; a second copy would push out another.
            if (auto found = find (place, canvasSize, blockSize, numSource))
                return found;

            if (kept.size() >= maxKept)
                kept.pop_front();

            kept.push_back ({ place, canvasSize, blockSize, numSource, axis });
        }

        return axis;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        kept.clear();
    }

private:
    std::shared_ptr<const AxisWeights> find (const AxisPlacement& place, int canvasSize, int blockSize, int numSource) const
    {
        for (const auto& k : kept)
            if (k.matches (place, canvasSize, blockSize, numSource))
                return k.axis;

        return {};
    }

    struct Kept
    {
        AxisPlacement place;
        int canvasSize, blockSize, numSource;
        std::shared_ptr<const AxisWeights> axis;

        bool matches (const AxisPlacement& p, int c, int b, int n) const noexcept
        {
            return place == p && canvasSize == c && blockSize == b && numSource == n;
        }
    };

    // Two axes for each of a dozen formats, each up to a quarter of a megabyte of weights (a
    // phone or tablet screen's takes a tenth); larger ones are made afresh every time.
    static constexpr size_t maxKept = 32, maxWeightsEach = 65536;

    std::mutex lock;
    std::deque<Kept> kept;
};

// Colour bytes sit at the same places in the canvas's RGB and ARGB pixels, alpha after them.
static_assert ((int) juce::PixelARGB::indexR == (int) juce::PixelRGB::indexR && (int) juce::PixelARGB::indexG == (int) juce::PixelRGB::indexG
                   && (int) juce::PixelARGB::indexB == (int) juce::PixelRGB::indexB && juce::PixelARGB::indexA == 3,
               "unexpected pixel layout");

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

/** The column weights repeated for every lane and padded to an even number of taps, so the
    horizontal pass reads two whole pixels (eight floats) per step. */
struct LaneWeights
{
    int stride = 0;
    std::vector<int> numFloats;
    std::vector<float> weights;
};

LaneWeights spreadOverLanes (const AxisWeights& columns)
{
    LaneWeights spread;
    spread.stride = ((columns.stride + 1) & ~1) * lanes;
    spread.numFloats.resize ((size_t) columns.numOutputs);
    spread.weights.assign ((size_t) (columns.numOutputs * spread.stride), 0.0f);

    for (int i = 0; i < columns.numOutputs; ++i)
    {
        const auto numTaps = columns.numTaps[(size_t) i];
        const auto* w = columns.weightsFor (i);
        auto* out = spread.weights.data() + (size_t) (i * spread.stride);

        spread.numFloats[(size_t) i] = ((numTaps + 1) & ~1) * lanes;

        for (int t = 0; t < numTaps; ++t)
            for (int l = 0; l < lanes; ++l)
                out[t * lanes + l] = w[t];
    }

    return spread;
}

/** Reads the source one row of blocks at a time as floats, with as many floats per pixel as
    the source has bytes. Blocks of blockWidth x blockHeight are averaged; the last block of a
    row or column may be cut short by the image edge and averages what it has. Deliberately
    not part of the vectorised clones: the AVX2 build of the block sums ran slower. */
class BlockRowReader
{
public:
    BlockRowReader (const juce::Image::BitmapData& sourceData, int blockWidthToUse, int blockHeightToUse)
        : src (sourceData),
          blockWidth (blockWidthToUse),
          blockHeight (blockHeightToUse),
          numBlocks ((src.width + blockWidth - 1) / blockWidth),
          byteSums ((size_t) (src.width * src.pixelStride))
    {
    }

    void read (int row, float* out)
    {
        const auto firstLine = row * blockHeight;
        const auto numLines = juce::jmin (blockHeight, src.height - firstLine);
        std::fill (byteSums.begin(), byteSums.end(), 0u);

        for (int y = firstLine; y < firstLine + numLines; ++y)
        {
            const auto* line = src.getLinePointer (y);

            for (size_t n = 0; n < byteSums.size(); ++n)
                byteSums[n] += line[n];
        }

        // A constant stride lets the compiler unroll the common layouts; the sums of blocks up
        // to 4096 x 4096 bytes fit in 32 bits.
        if ((juce::int64) blockWidth * blockHeight > 4096 * 4096)
            sumBlocks<juce::uint64> (src.pixelStride, numLines, out);
        else if (src.pixelStride == 3)
            sumBlocks<juce::uint32> (std::integral_constant<int, 3>(), numLines, out);
        else if (src.pixelStride == 4)
            sumBlocks<juce::uint32> (std::integral_constant<int, 4>(), numLines, out);
        else
            sumBlocks<juce::uint32> (src.pixelStride, numLines, out);
    }

private:
    template <typename Total, typename Stride>
    void sumBlocks (Stride stride, int numLines, float* out) const
    {
        for (int b = 0, x = 0; b < numBlocks; ++b, x += blockWidth)
        {
            const auto numColumns = juce::jmin (blockWidth, src.width - x);
            const auto* sums = byteSums.data() + (size_t) (x * stride);
            Total totals[4] = {};

            for (int k = 0; k < numColumns; ++k)
                for (int c = 0; c < stride; ++c)
                    totals[c] += sums[k * stride + c];

            const auto scale = 1.0 / (double) (numColumns * numLines);

            for (int c = 0; c < stride; ++c)
                out[b * stride + c] = (float) ((double) totals[c] * scale);
        }
    }

    const juce::Image::BitmapData& src;
    const int blockWidth, blockHeight, numBlocks;
    std::vector<juce::uint32> byteSums;
};

/** sums[n] becomes (or, accumulating, gains) the weighted sum of four rows at n. Inlined, so
    that it is vectorised in each clone of its caller. */
template <typename Sample>
forcedinline void sweepFourTaps (const Sample* in0, const Sample* in1, const Sample* in2, const Sample* in3,
                                 const float* w, float* sums, size_t length, bool accumulate) noexcept
{
    const auto w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];

    if (accumulate)
    {
        for (size_t n = 0; n < length; ++n)
            sums[n] += w0 * (float) in0[n] + w1 * (float) in1[n] + w2 * (float) in2[n] + w3 * (float) in3[n];
    }
    else
    {
        for (size_t n = 0; n < length; ++n)
            sums[n] = w0 * (float) in0[n] + w1 * (float) in1[n] + w2 * (float) in2[n] + w3 * (float) in3[n];
    }
}

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
 // Built for plain x86-64 and for AVX2 with FMA, picked here by the processor rather than by the
 // loader (which only ELF's can): the Windows build then runs the same code, to the same bits.
 #define PIXOLUNE_VECTOR_LEVELS 1
 #define PIXOLUNE_AVX2_LEVEL __attribute__ ((target ("arch=x86-64-v3")))

bool runsAvx2Level() noexcept
{
    static const bool runs = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("x86-64-v3") != 0;
    }();
    return runs;
}
#else
 #define PIXOLUNE_VECTOR_LEVELS 0
#endif

/** How the filtered picture meets the canvas. The colours filtered are premultiplied (JUCE's
    ARGB pixels are), so they already are the picture on black, and clear areas never darken
    their neighbours. */
struct Finish
{
    enum class Mode
    {
        onBlack,       // the colours as they are, on an RGB canvas
        onColour,      // the colours plus the background where the picture is not opaque
        transparent    // premultiplied colours and alpha on an ARGB canvas
    };

    Mode mode = Mode::onBlack;
    std::array<float, (size_t) numChannels> background {};   // in the canvas's byte order
    int alphaLane = -1;   // the source lane holding alpha; without one, alpha is the coverage
};

juce::uint8 toByte (float v) noexcept
{
    v += 0.5f;
    return (juce::uint8) (int) (v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
}

/** Turns one row of filtered lanes into canvas pixels for the modes other than onBlack. On a
    colour, alpha is taken as filtered, overshoot included: compositing is linear, so this is
    the filtered picture-on-background, without rings where the picture's own edges meet a
    background of their colour. On a clear canvas the overshoot is clipped so that alpha
    stays within 0 to 255 and no colour exceeds it, as premultiplied pixels must. */
forcedinline void finishRow (const float* lanesOfRow, const AxisWeights& columns, float rowCoverage,
                             const std::array<int, (size_t) numChannels>& offsets, const Finish& finish,
                             juce::uint8* out, int outStride) noexcept
{
    for (int x = 0; x < columns.numOutputs; ++x, out += outStride)
    {
        const auto* pixel = lanesOfRow + (size_t) (x * lanes);
        const auto alpha = finish.alphaLane >= 0 ? pixel[finish.alphaLane]
                                                 : 255.0f * rowCoverage * columns.coverage[(size_t) x];

        if (finish.mode == Finish::Mode::transparent)
        {
            const auto clipped = juce::jlimit (0.0f, 255.0f, alpha);

            for (int c = 0; c < numChannels; ++c)
                out[c] = toByte (juce::jlimit (0.0f, clipped, pixel[offsets[(size_t) c]]));

            out[juce::PixelARGB::indexA] = toByte (clipped);
        }
        else
        {
            const auto uncovered = (255.0f - alpha) / 255.0f;

            for (int c = 0; c < numChannels; ++c)
                out[c] = toByte (pixel[offsets[(size_t) c]] + uncovered * finish.background[(size_t) c]);
        }
    }
}

/** All the per-pixel work. Filters down the columns along whole rows: of the source itself, or
    of block averages kept in a ring of float rows that holds what one output row needs (each
    row of blocks is read once, in order). Then spreads that row to four floats per pixel (the
    source pixel's bytes in their own order, then zeros, and one spare pixel of zeros for the
    padded column taps) and filters across. Kept in one function so that all its loops are
    vectorised in the clones. */
/** What resampleRows works in, made before the filtering: a std::bad_alloc thrown inside the
    processor clones does not get out of them (GCC 12 ends the program there), so nothing in
    them may allocate. */
struct RowBuffers
{
    RowBuffers (const juce::Image::BitmapData& src, int blockWidth, int blockHeight, const AxisWeights& rows,
                const AxisWeights& columns)
        : numBlocks ((src.width + blockWidth - 1) / blockWidth),
          rowLength ((size_t) (numBlocks * src.pixelStride)),
          ring (blockWidth > 1 || blockHeight > 1 ? (size_t) rows.stride * rowLength : 0, 0.0f),
          reader (blockWidth > 1 || blockHeight > 1 ? new BlockRowReader (src, blockWidth, blockHeight) : nullptr),
          sum (rowLength, 0.0f),
          wide ((size_t) ((numBlocks + 1) * lanes), 0.0f),
          narrow ((size_t) (columns.numOutputs * lanes)),
          bytes (narrow.size())
    {
    }

    int numBlocks;
    size_t rowLength;
    std::vector<float> ring;
    std::unique_ptr<BlockRowReader> reader;
    std::vector<float> sum, wide, narrow;
    std::vector<juce::uint8> bytes;
};

forcedinline bool resampleRowsIn (RowBuffers& buffers, const juce::Image::BitmapData& src, int blockWidth, int blockHeight,
                       const AxisWeights& rows, const AxisWeights& columns, const LaneWeights& spread,
                       const std::array<int, (size_t) numChannels>& offsets, const Finish& finish,
                       const juce::Image::BitmapData& dst, const std::function<bool()>& shouldStop)
{
    const auto srcStride = src.pixelStride;
    const auto blocked = blockWidth > 1 || blockHeight > 1;
    const auto numBlocks = buffers.numBlocks;
    const auto rowLength = buffers.rowLength;
    const auto ringSize = rows.stride;
    auto& ring = buffers.ring;
    const auto ringRow = [&] (int row) { return ring.data() + (size_t) (row % ringSize) * rowLength; };
    auto* reader = buffers.reader.get();
    auto& sum = buffers.sum;
    auto& wide = buffers.wide;
    auto& narrow = buffers.narrow;
    auto& bytes = buffers.bytes;

    // Constant strides let the compiler vectorise the common layouts.
    const auto spreadToLanes = [&] (const float* in, float* out)
    {
        if (srcStride == lanes)
        {
            std::copy (in, in + rowLength, out);
        }
        else if (srcStride == 3)
        {
            for (int x = 0; x < numBlocks; ++x)
            {
                out[x * lanes]     = in[x * 3];
                out[x * lanes + 1] = in[x * 3 + 1];
                out[x * lanes + 2] = in[x * 3 + 2];
            }
        }
        else
        {
            for (int x = 0; x < numBlocks; ++x)
                for (int c = 0; c < srcStride; ++c)
                    out[x * lanes + c] = in[x * srcStride + c];
        }
    };

    const auto inOrder = offsets[0] == 0 && offsets[1] == 1 && offsets[2] == 2;
    auto nextRow = rows.firstTap.front();

    for (int i = 0; i < rows.numOutputs; ++i)
    {
        // A large reduction takes long enough that a stop must not wait for it.
        if ((i & 15) == 0 && shouldStop != nullptr && shouldStop())
            return false;

        const auto first = rows.firstTap[(size_t) i];
        const auto numTaps = rows.numTaps[(size_t) i];
        const auto* w = rows.weightsFor (i);

        for (; reader != nullptr && nextRow < first + numTaps; ++nextRow)
            reader->read (nextRow, ringRow (nextRow));

        // Four taps per sweep: fewer passes over the running sums than one tap at a time.
        // Unreduced sources are read straight from the image: their bytes stay in the cache
        // where a float copy of the rows would not.
        for (int t = 0; t < numTaps; t += 4)
        {
            int taps[4];
            float weight[4];

            for (int k = 0; k < 4; ++k)
            {
                taps[k] = first + juce::jmin (t + k, numTaps - 1);
                weight[k] = t + k < numTaps ? w[t + k] : 0.0f;
            }

            if (! blocked)
                sweepFourTaps (src.getLinePointer (taps[0]), src.getLinePointer (taps[1]),
                               src.getLinePointer (taps[2]), src.getLinePointer (taps[3]),
                               weight, sum.data(), rowLength, t > 0);
            else
                sweepFourTaps (ringRow (taps[0]), ringRow (taps[1]), ringRow (taps[2]), ringRow (taps[3]),
                               weight, sum.data(), rowLength, t > 0);
        }

        spreadToLanes (sum.data(), wide.data());

        for (int c = 0; c < columns.numOutputs; ++c)
        {
            const auto* p = wide.data() + (size_t) (columns.firstTap[(size_t) c] * lanes);
            const auto* cw = spread.weights.data() + (size_t) (c * spread.stride);
            const auto numFloats = spread.numFloats[(size_t) c];
            float acc[2 * lanes] = {};

            for (int j = 0; j < numFloats; j += 2 * lanes)
                for (int l = 0; l < 2 * lanes; ++l)
                    acc[l] += cw[j + l] * p[j + l];

            for (int l = 0; l < lanes; ++l)
                narrow[(size_t) (c * lanes + l)] = acc[l] + acc[l + lanes];
        }

        auto* out = dst.getPixelPointer (columns.firstOutput, rows.firstOutput + i);

        if (finish.mode != Finish::Mode::onBlack)
        {
            finishRow (narrow.data(), columns, rows.coverage[(size_t) i], offsets, finish, out, dst.pixelStride);
            continue;
        }

        for (size_t n = 0; n < narrow.size(); ++n)
        {
            const auto v = narrow[n] + 0.5f;
            bytes[n] = (juce::uint8) (int) (v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v));
        }

        if (inOrder && dst.pixelStride == numChannels)
        {
            for (int x = 0; x < columns.numOutputs; ++x)
            {
                out[x * 3]     = bytes[(size_t) (x * lanes)];
                out[x * 3 + 1] = bytes[(size_t) (x * lanes + 1)];
                out[x * 3 + 2] = bytes[(size_t) (x * lanes + 2)];
            }
        }
        else
        {
            for (int x = 0; x < columns.numOutputs; ++x, out += dst.pixelStride)
                for (int c = 0; c < numChannels; ++c)
                    out[c] = bytes[(size_t) (x * lanes + offsets[(size_t) c])];
        }
    }

    return true;
}

#define PIXOLUNE_RESAMPLE_ROWS_LEVEL(name, level)                                                                     \
    level bool name (RowBuffers& buffers, const juce::Image::BitmapData& src, int blockWidth, int blockHeight,           \
                     const AxisWeights& rows, const AxisWeights& columns, const LaneWeights& spread,                    \
                     const std::array<int, (size_t) numChannels>& offsets, const Finish& finish,                        \
                     const juce::Image::BitmapData& dst, const std::function<bool()>& shouldStop)                       \
    {                                                                                                                    \
        return resampleRowsIn (buffers, src, blockWidth, blockHeight, rows, columns, spread, offsets, finish, dst,       \
                               shouldStop);                                                                              \
    }

PIXOLUNE_RESAMPLE_ROWS_LEVEL (resampleRowsBase, )
#if PIXOLUNE_VECTOR_LEVELS
PIXOLUNE_RESAMPLE_ROWS_LEVEL (resampleRowsAvx2, PIXOLUNE_AVX2_LEVEL)
#endif
#undef PIXOLUNE_RESAMPLE_ROWS_LEVEL

bool resampleRows (const juce::Image::BitmapData& src, int blockWidth, int blockHeight, const AxisWeights& rows,
                   const AxisWeights& columns, const LaneWeights& spread,
                   const std::array<int, (size_t) numChannels>& offsets, const Finish& finish,
                   const juce::Image::BitmapData& dst, const std::function<bool()>& shouldStop)
{
    RowBuffers buffers (src, blockWidth, blockHeight, rows, columns);
#if PIXOLUNE_VECTOR_LEVELS
    if (runsAvx2Level())
        return resampleRowsAvx2 (buffers, src, blockWidth, blockHeight, rows, columns, spread, offsets, finish, dst,
                                 shouldStop);
#endif

    return resampleRowsBase (buffers, src, blockWidth, blockHeight, rows, columns, spread, offsets, finish, dst, shouldStop);
}

/** One row of the halved copy from two of the picture, rounded to nearest: the sums of four
    bytes plus two, over four. A constant stride lets the compiler vectorise it. */
template <typename Stride>
forcedinline void halveRowOf (Stride stride, const juce::uint8* top, const juce::uint8* bottom, int pairs, juce::uint8* out) noexcept
{
    for (int x = 0; x < pairs; ++x)
        for (int c = 0; c < stride; ++c)
            out[x * stride + c] = (juce::uint8) ((top[2 * x * stride + c] + top[(2 * x + 1) * stride + c]
                                                  + bottom[2 * x * stride + c] + bottom[(2 * x + 1) * stride + c] + 2) >> 2);
}

template <int stride>
void halveRowBase (const juce::uint8* top, const juce::uint8* bottom, int pairs, juce::uint8* out) noexcept
{
    halveRowOf (std::integral_constant<int, stride>(), top, bottom, pairs, out);
}

#if PIXOLUNE_VECTOR_LEVELS
template <int stride>
PIXOLUNE_AVX2_LEVEL void halveRowAvx2 (const juce::uint8* top, const juce::uint8* bottom, int pairs, juce::uint8* out) noexcept
{
    halveRowOf (std::integral_constant<int, stride>(), top, bottom, pairs, out);
}
#endif

template <int stride>
void halveRow (std::integral_constant<int, stride>, const juce::uint8* top, const juce::uint8* bottom, int pairs, juce::uint8* out) noexcept
{
#if PIXOLUNE_VECTOR_LEVELS
    if (runsAvx2Level())
        return halveRowAvx2<stride> (top, bottom, pairs, out);
#endif

    halveRowBase<stride> (top, bottom, pairs, out);
}

void halveRow (int stride, const juce::uint8* top, const juce::uint8* bottom, int pairs, juce::uint8* out) noexcept
{
    halveRowOf (stride, top, bottom, pairs, out);
}

/** Paints every pixel of the canvas outside the picture's area with the fill bytes. */
void fillAround (const juce::Image::BitmapData& dst, juce::Rectangle<int> picture, const std::array<juce::uint8, 4>& fill)
{
    const auto stride = dst.pixelStride;

    // A whole row of the background, copied into the bars in one go rather than pixel by pixel.
    std::vector<juce::uint8> backgroundRow ((size_t) (dst.width * stride));

    for (size_t n = 0; n < backgroundRow.size(); ++n)
        backgroundRow[n] = fill[n % (size_t) stride];

    const auto fillPixels = [&] (juce::uint8* line, int from, int to)
    {
        if (to > from)
            std::memcpy (line + from * stride, backgroundRow.data(), (size_t) ((to - from) * stride));
    };

    for (int y = 0; y < dst.height; ++y)
    {
        auto* line = dst.getLinePointer (y);

        if (y < picture.getY() || y >= picture.getBottom())
        {
            fillPixels (line, 0, dst.width);
            continue;
        }

        fillPixels (line, 0, picture.getX());
        fillPixels (line, picture.getRight(), dst.width);
    }
}

/** The background as canvas bytes: an opaque colour as it is, a clear one as zeros. */
std::array<juce::uint8, 4> fillFor (juce::Colour background) noexcept
{
    std::array<juce::uint8, 4> fill {};

    if (! background.isTransparent())
    {
        fill[juce::PixelRGB::indexR] = background.getRed();
        fill[juce::PixelRGB::indexG] = background.getGreen();
        fill[juce::PixelRGB::indexB] = background.getBlue();
    }

    return fill;
}

/** The axis's weights in 1/16384ths, `stride` apart with zeros after each pixel's taps. Each
    pixel's rounding is settled on its largest weight so that the weights keep its coverage
    exactly: a flat colour stays that colour to the bit. */
std::vector<juce::int16> toFixedPoint (const AxisWeights& axis, int stride)
{
    constexpr auto one = (float) (1 << FixedPointFilter::weightBits);
    std::vector<juce::int16> fixed ((size_t) axis.numOutputs * (size_t) stride, 0);

    for (int i = 0; i < axis.numOutputs; ++i)
    {
        const auto* w = axis.weightsFor (i);
        auto* out = fixed.data() + (size_t) i * (size_t) stride;
        auto total = 0, largest = 0;

        for (int t = 0; t < axis.numTaps[(size_t) i]; ++t)
        {
            // Taps folded at the picture's edges stay well within two.
            jassert (std::abs (w[t]) < 1.9f);
            out[t] = (juce::int16) juce::roundToInt (w[t] * one);
            total += out[t];
            largest = std::abs (w[t]) > std::abs (w[largest]) ? t : largest;
        }

        out[largest] = (juce::int16) (out[largest] + juce::roundToInt (axis.coverage[(size_t) i] * one) - total);
    }

    return fixed;
}

/** resampleRows for the common case, a picture of three or four bytes a pixel taken as it is
    and put on black, in whole numbers: about twice as fast, and the same bytes on every
    processor. */
bool resampleRowsFixed (const juce::Image::BitmapData& src, const AxisWeights& rows, const AxisWeights& columns,
                        const juce::Image::BitmapData& dst, const std::function<bool()>& shouldStop)
{
    const auto channels = src.pixelStride;
    const auto rowLength = src.width * channels;
    const auto columnStride = (columns.stride + 3) & ~3;
    const auto down = toFixedPoint (rows, rows.stride);
    FixedPointFilter across (channels, src.width, columns.firstTap, columns.numTaps, toFixedPoint (columns, columnStride),
                             columnStride);
    const auto paddedLength = (size_t) (rowLength + FixedPointFilter::rowPadding);
    std::vector<juce::int16> filtered (paddedLength * FixedPointFilter::maxRows, 0);
    std::vector<const juce::uint8*> lines ((size_t) rows.stride);
    const juce::int16* filteredRows[FixedPointFilter::maxRows] = {};
    juce::uint8* outs[FixedPointFilter::maxRows] = {};

    for (int i = 0; i < rows.numOutputs; i += FixedPointFilter::maxRows)
    {
        // A large picture takes long enough that a stop must not wait for it.
        if ((i & 15) == 0 && shouldStop != nullptr && shouldStop())
            return false;

        const auto numRows = juce::jmin (FixedPointFilter::maxRows, rows.numOutputs - i);

        for (int r = 0; r < numRows; ++r)
        {
            const auto first = rows.firstTap[(size_t) (i + r)];
            const auto numTaps = rows.numTaps[(size_t) (i + r)];

            for (int t = 0; t < numTaps; ++t)
                lines[(size_t) t] = src.getLinePointer (first + t);

            auto* out = filtered.data() + (size_t) r * paddedLength;
            FixedPointFilter::filterDown (lines.data(), down.data() + (size_t) (i + r) * (size_t) rows.stride, numTaps,
                                          out, rowLength);
            filteredRows[r] = out;
            outs[r] = dst.getPixelPointer (columns.firstOutput, rows.firstOutput + i + r);
        }

        across.filterAcross (filteredRows, outs, numRows, dst.pixelStride);
    }

    return true;
}
} // namespace

juce::Image ImageResampler::fitCentredOnBlack (const juce::Image& source, int width, int height, const std::function<bool()>& shouldStop)
{
    return fit (source, width, height, CanvasFit::contain, juce::Colours::black, shouldStop);
}

juce::Image ImageResampler::fit (const juce::Image& source, int width, int height, CanvasFit mode,
                                 juce::Colour background, const std::function<bool()>& shouldStop)
{
    return fitReduced (source, source.getWidth(), source.getHeight(), 1, width, height, mode, background, shouldStop);
}

juce::Image ImageResampler::fitFromReduced (const juce::Image& reduced, int reduction, int fullWidth, int fullHeight,
                                            int width, int height, CanvasFit mode, juce::Colour background,
                                            const std::function<bool()>& shouldStop)
{
    jassert (reduction == 2 || reduction == 4);
    const auto matches = reduced.isValid() && reduced.getWidth() == (fullWidth + reduction - 1) / reduction
                      && reduced.getHeight() == (fullHeight + reduction - 1) / reduction;
    jassert (matches || ! reduced.isValid());
    return fitReduced (matches ? reduced : juce::Image(), fullWidth, fullHeight, reduction, width, height, mode, background,
                       shouldStop);
}

void ImageResampler::forgetKeptWeights()
{
    KeptAxes::shared().clear();
}

juce::Image ImageResampler::halve (const juce::Image& source, const std::function<bool()>& shouldStop)
{
    if (! source.isValid())
        return {};

    const auto w = source.getWidth(), h = source.getHeight();
    auto half = ImageMemory::make (source.getFormat(), (w + 1) / 2, (h + 1) / 2, false);
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (half, juce::Image::BitmapData::writeOnly);
    const auto stride = src.pixelStride;
    const auto pairs = w / 2;

    for (int y = 0; y < half.getHeight(); ++y)
    {
        if ((y & 63) == 0 && shouldStop != nullptr && shouldStop())
            return {};

        const auto* top = src.getLinePointer (2 * y);
        const auto* bottom = 2 * y + 1 < h ? src.getLinePointer (2 * y + 1) : top;
        auto* out = dst.getLinePointer (y);

        if (stride == 3)
            halveRow (std::integral_constant<int, 3>(), top, bottom, pairs, out);
        else if (stride == 4)
            halveRow (std::integral_constant<int, 4>(), top, bottom, pairs, out);
        else
            halveRow (stride, top, bottom, pairs, out);

        if ((w & 1) != 0)
            for (int c = 0; c < stride; ++c)
                out[pairs * stride + c] = (juce::uint8) ((top[(w - 1) * stride + c] + bottom[(w - 1) * stride + c] + 1) >> 1);
    }

    return half;
}

juce::Image ImageResampler::fitReduced (const juce::Image& source, int fullWidth, int fullHeight, int reduction,
                                        int width, int height, CanvasFit mode, juce::Colour background,
                                        const std::function<bool()>& shouldStop)
{
    if (width <= 0 || height <= 0)
        return {};

    const auto transparent = background.isTransparent();
    const auto canvasFormat = transparent ? juce::Image::ARGB : juce::Image::RGB;

    // An opaque background is taken as it is; only a clear one needs an alpha channel.
    const auto fill = fillFor (background);

    const auto blank = [&]
    {
        auto canvas = ImageMemory::make (canvasFormat, width, height, true);

        if (! transparent)
            canvas.clear (canvas.getBounds(), background.withAlpha ((juce::uint8) 255));

        return canvas;
    };

    if (! source.isValid())
        return blank();

    AxisPlacement across, down;
    placePicture (fullWidth, fullHeight, width, height, mode, across, down);

    // Blocks are counted in the given picture's pixels; the axes are laid out in the full
    // picture's, a block of a reduced copy spanning `reduction` times as many.
    const auto blockWidth = juce::jmax (1, blockSizeFor (across.scale) / reduction);
    const auto blockHeight = juce::jmax (1, blockSizeFor (down.scale) / reduction);
    const auto blocksW = (source.getWidth() + blockWidth - 1) / blockWidth;
    const auto blocksH = (source.getHeight() + blockHeight - 1) / blockHeight;

    const auto columnsKept = KeptAxes::shared().axisFor (across, width, blockWidth * reduction, blocksW);
    const auto rowsKept    = KeptAxes::shared().axisFor (down, height, blockHeight * reduction, blocksH);
    const auto& columns = *columnsKept;
    const auto& rows = *rowsKept;

    if (columns.numOutputs == 0 || rows.numOutputs == 0)
        return blank();

    Finish finish;
    finish.mode = transparent ? Finish::Mode::transparent
                              : (background == juce::Colours::black ? Finish::Mode::onBlack : Finish::Mode::onColour);
    finish.alphaLane = source.getFormat() == juce::Image::ARGB ? (int) juce::PixelARGB::indexA : -1;

    for (size_t c = 0; c < (size_t) numChannels; ++c)
        finish.background[c] = (float) fill[c];

    // Only the bars are filled: every pixel of the picture is written.
    auto canvas = ImageMemory::make (canvasFormat, width, height, false);
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (canvas, juce::Image::BitmapData::writeOnly);

    const auto stride = dst.pixelStride;
    fillAround (dst, { columns.firstOutput, rows.firstOutput, columns.numOutputs, rows.numOutputs }, fill);

    const auto offsets = channelOffsets (source.getFormat());
    const auto wholeNumbers = blockWidth == 1 && blockHeight == 1 && finish.mode == Finish::Mode::onBlack
                              && (src.pixelStride == 3 || src.pixelStride == 4) && stride == numChannels
                              && offsets[0] == 0 && offsets[1] == 1 && offsets[2] == 2;

    if (wholeNumbers ? ! resampleRowsFixed (src, rows, columns, dst, shouldStop)
                     : ! resampleRows (src, blockWidth, blockHeight, rows, columns, spreadOverLanes (columns), offsets,
                                       finish, dst, shouldStop))
        return {};

    return canvas;
}

ImageResampler::Layout ImageResampler::layoutOf (int fullWidth, int fullHeight, int reduction, int width, int height,
                                                 CanvasFit mode, juce::Colour background)
{
    if (width <= 0 || height <= 0 || fullWidth <= 0 || fullHeight <= 0)
        return {};

    AxisPlacement across, down;
    placePicture (fullWidth, fullHeight, width, height, mode, across, down);
    const auto columns = edgesOf (across, width), rows = edgesOf (down, height);

    if (columns.isEmpty() || rows.isEmpty())
        return {};

    // Everything the filter's weights and the edges' blending come from, but where on the canvas
    // the picture sits: the same scale, the same edges within their pixels, the same size.
    const auto bits = [] (double v)
    {
        juce::int64 b;
        std::memcpy (&b, &v, sizeof (b));
        return juce::String::toHexString (b);
    };

    Layout layout;
    const auto x = pixelsOf (columns), y = pixelsOf (rows);
    layout.picture = { x.getStart(), y.getStart(), x.getLength(), y.getLength() };

    // Joined by hand, not in a juce::StringArray: its storage writes through a null pointer when
    // memory runs out, where a string's own growth throws std::bad_alloc for the caller to meet.
    const juce::String parts[] { juce::String (fullWidth), juce::String (fullHeight), juce::String (reduction),
                                 juce::String ((int) mode), background.toString(), bits (across.scale), bits (down.scale),
                                 juce::String (columns.getStart() & 255), juce::String (columns.getLength()),
                                 juce::String (rows.getStart() & 255), juce::String (rows.getLength()) };
    layout.key = parts[0];

    for (size_t i = 1; i < std::size (parts); ++i)
        layout.key << " " << parts[i];

    return layout;
}

juce::Image ImageResampler::reframe (const juce::Image& canvas, juce::Rectangle<int> picture, int width, int height,
                                     juce::Point<int> to, juce::Colour background)
{
    const auto target = picture.withPosition (to);

    if (! canvas.isValid() || width <= 0 || height <= 0 || ! canvas.getBounds().contains (picture)
        || ! juce::Rectangle<int> (width, height).contains (target))
    {
        jassertfalse;
        return {};
    }

    auto framed = ImageMemory::make (canvas.getFormat(), width, height, false);
    const juce::Image::BitmapData src (canvas, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (framed, juce::Image::BitmapData::writeOnly);

    fillAround (dst, target, fillFor (background));

    for (int y = 0; y < picture.getHeight(); ++y)
        std::memcpy (dst.getPixelPointer (target.getX(), target.getY() + y),
                     src.getPixelPointer (picture.getX(), picture.getY() + y),
                     (size_t) (picture.getWidth() * dst.pixelStride));

    return framed;
}
