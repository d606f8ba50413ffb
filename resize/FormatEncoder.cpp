/*
 * Encodes a canvas down one of two size-capped paths, PNG or lossy, and then hands the bytes to
 * the caller or writes them over the target. Either way, success ends in recordNote under the
 * target's full path name, and noteFor finds the note only by that exact string. The notes are
 * shared across threads behind one mutex, held for the map access alone and not while encoding or
 * writing.
 */
#include "resize/FormatEncoder.h"

#include "core/AtomicFileWriter.h"
#include "imageio/JpegCodec.h"
#include "imageio/PngCodec.h"
#include "imageio/SizeCappedEncoder.h"
#include "imageio/WebpEncoder.h"

#include <map>
#include <mutex>

namespace
{
// Only outputs whose quality was lowered are kept, so this stays small however large the job.
std::mutex notesLock;
std::map<juce::String, juce::String> notes;
} // namespace

FormatEncoder::Encoded FormatEncoder::encode (const juce::Image& canvas, const OutputFormat& format, const std::function<bool()>& shouldStop)
{
    Encoded encoded;
    SizeCappedEncoder::Outcome outcome;

    if (format.type == OutputFormat::Type::png)
    {
        outcome = SizeCappedEncoder::fitPng (canvas, format.maxBytes, shouldStop);
    }
    else
    {
        const auto webp = format.type == OutputFormat::Type::webp;
        outcome = SizeCappedEncoder::fitLossy ([&] (int quality, juce::MemoryBlock& out, juce::String& error)
                                               {
                                                   // WebP takes the quality as it is, JPEG as a
                                                   // fraction: 85 becomes 0.85. Each attempt gets
                                                   // shouldStop here, since fitLossy is not passed it.
                                                   return webp ? WebpEncoder::encode (canvas, out, quality, shouldStop, &error)
                                                               : JpegCodec::encode (canvas, out, (float) quality / 100.0f, shouldStop, &error);
                                               },
                                               format.quality, format.maxBytes);
        encoded.quality = outcome.quality;

        // With a format quality of 90, an outcome of 62 gets a note; an outcome of 90 leaves it
        // empty, which later erases an older one.
        if (outcome.ok && outcome.quality < format.quality)
            encoded.note = "quality " + juce::String (outcome.quality) + " to fit " + SizeCappedEncoder::describeBytes (format.maxBytes);
    }

    encoded.ok = outcome.ok;
    encoded.bytes.swapWith (outcome.bytes);
    // A failure always carries some text, even after a stop, so callers tell a stop apart by their
    // own flag.
    encoded.error = outcome.ok ? juce::String() : (outcome.error.isNotEmpty() ? outcome.error : juce::String ("the encoder failed"));
    return encoded;
}

bool FormatEncoder::encode (const juce::Image& canvas, const OutputFormat& format, const juce::File& target, juce::MemoryBlock& encoded,
                            const std::function<bool()>& shouldStop, juce::String& error)
{
    auto result = encode (canvas, format, shouldStop);
    // Swapped before the result is checked, so the caller's former bytes are gone on failure too.
    encoded.swapWith (result.bytes);
    error = result.error;

    if (result.ok)
        recordNote (target.getFullPathName(), result.note);

    return result.ok;
}

juce::Result FormatEncoder::writeReplacing (const juce::Image& canvas, const OutputFormat& format, const juce::File& target,
                                            const std::function<bool()>& shouldStop)
{
    // Encoded in memory first, so only complete, plain bytes meet the disk.
    const auto encoded = encode (canvas, format, shouldStop);

    if (! encoded.ok)
        return juce::Result::fail (encoded.error);

    // Whatever stands at the output's name and is not a plain file stays; the writer says so.
    const auto written = AtomicFileWriter::write (target, encoded.bytes.getData(), encoded.bytes.getSize(), shouldStop);

    // After a failed write the older note stays, as it still describes the file left in place.
    if (written.wasOk())
        recordNote (target.getFullPathName(), encoded.note);

    return written;
}

juce::String FormatEncoder::noteFor (const juce::String& outputPath)
{
    const std::lock_guard<std::mutex> guard (notesLock);
    const auto found = notes.find (outputPath);
    return found != notes.end() ? found->second : juce::String();
}

void FormatEncoder::recordNote (const juce::String& outputPath, const juce::String& note)
{
    const std::lock_guard<std::mutex> guard (notesLock);

    if (note.isEmpty())
        notes.erase (outputPath);
    else
        notes[outputPath] = note;
}
