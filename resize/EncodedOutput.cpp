/*
 * Turns a canvas into a finished file in three steps that share one memory block: encode, add the
 * metadata, write. The order matters, since the metadata is put into bytes that are already
 * encoded, and a failed encode returns before the target is touched.
 */
#include "resize/EncodedOutput.h"

#include "core/AtomicFileWriter.h"
#include "resize/ImgProcessorThread.h"

juce::Result EncodedOutput::write (const juce::Image& canvas, const OutputFormat& format, const juce::File& source,
                                   const juce::File& target, const std::function<bool()>& shouldStop, juce::String* metadataNote)
{
    // Encoded in memory first, so only complete, plain bytes meet the disk.
    juce::MemoryBlock encoded;
    juce::String encodeError;

    if (! ImgProcessorThread::encode (canvas, format, encoded, shouldStop, encodeError))
        return juce::Result::fail (encodeError.isNotEmpty() ? encodeError : juce::String ("the encoder failed"));

    const auto note = MetadataCopy::copyInto (source, format.metadata, canvas.getWidth(), canvas.getHeight(), encoded);

    if (metadataNote != nullptr)
        *metadataNote = note;

    return AtomicFileWriter::write (target, encoded.getData(), encoded.getSize(), shouldStop);
}
