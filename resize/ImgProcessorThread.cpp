#include "resize/ImgProcessorThread.h"

#include "core/NativePath.h"
#include "core/AtomicFileWriter.h"
#include "resample/ImageResampler.h"
#include "imageio/JpegCodec.h"
#include "resize/OutputPaths.h"
#include "imageio/PngCodec.h"
#include "imageio/WebpEncoder.h"

#include <system_error>

namespace
{
juce::Array<ImgProcessorThread::Task> tasksInFolder (const juce::StringArray& inputs, const juce::File& folder)
{
    juce::Array<ImgProcessorThread::Task> tasks;
    const auto names = OutputPaths::outputNamesFor (inputs);

    for (int i = 0; i < inputs.size(); ++i)
        tasks.add ({ inputs[i], OutputPaths::childOf (folder, names[i]), FileFailure::Kind::unwritable, {} });

    return tasks;
}

} // namespace

ImgProcessorThread::ImgProcessorThread (const OutputFormat& outputFormat, const juce::Array<Task>& taskList,
                                        std::shared_ptr<SourceImageCache> sharedSources)
    : juce::Thread (outputFormat.deviceName),
      work (outputFormat, taskList, std::move (sharedSources))
{
    work.progressCallback = [this] (double fraction, const juce::String& text)
    {
        if (progressCallback)
            progressCallback (fraction, text);
    };
}

ImgProcessorThread::ImgProcessorThread (const juce::String& deviceName, const juce::StringArray& files, const juce::File& folder,
                                        int width, int height, std::shared_ptr<SourceImageCache> sharedSources)
    : ImgProcessorThread (OutputFormat { deviceName, width, height, {} }, tasksInFolder (files, folder), std::move (sharedSources))
{
}

ImgProcessorThread::~ImgProcessorThread()
{
    // run() only watches its own abort flag, so this waits for the list to finish
    // unless the owner asked for an abort first.
    stopThread (-1);
}

juce::String ImgProcessorThread::statusText (const juce::String& deviceName, const juce::String& fileName, int count, int total)
{
    // Shown on screen: a name's odd bytes and control characters are drawn as visible marks.
    const auto counted = (fileName.isEmpty() ? juce::String() : NativePath::forDisplay (fileName) + " ") + juce::String (count) + "/" + juce::String (total);
    return deviceName.isEmpty() ? counted : NativePath::forDisplay (deviceName) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + counted;
}

bool ImgProcessorThread::encode (const juce::Image& canvas, const OutputFormat& format, juce::MemoryBlock& encoded,
                                 const std::function<bool()>& shouldStop, juce::String& error)
{
    switch (format.type)
    {
        case OutputFormat::Type::png:
            return PngCodec::encode (canvas, encoded, shouldStop, &error);

        case OutputFormat::Type::webp:
            return WebpEncoder::encode (canvas, encoded, format.quality, shouldStop, &error);

        case OutputFormat::Type::jpeg:
            break;
    }

    return JpegCodec::encode (canvas, encoded, (float) format.quality / 100.0f, shouldStop, &error);
}

juce::Result ImgProcessorThread::writeReplacing (const juce::Image& canvas, const OutputFormat& format, const juce::File& target,
                                                 const std::function<bool()>& shouldStop)
{
    // Encoded in memory first, so only complete, plain bytes meet the disk.
    juce::MemoryBlock encoded;
    juce::String encodeError;

    if (! encode (canvas, format, encoded, shouldStop, encodeError))
        return juce::Result::fail (encodeError.isNotEmpty() ? encodeError : juce::String ("the encoder failed"));

    // Whatever stands at the output's name and is not a plain file stays; the writer says so.
    return AtomicFileWriter::write (target, encoded.getData(), encoded.getSize(), shouldStop);
}

bool ImgProcessorThread::startOrFail (const std::function<bool()>& mayStart)
{
    auto started = false;

    try
    {
        started = (mayStart == nullptr || mayStart()) && startThread();
    }
    catch (const std::bad_alloc&)
    {
    }

    if (started)
        return true;

    work.failAll ("not enough memory to start a thread for this format");

    if (onFinished)
        onFinished();

    return false;
}

void ImgProcessorThread::run()
{
    // The abort flag starts cleared and is not reset here: an abort that arrives before
    // the thread gets going must still stop it; the tasks after it are then let go at once.
    for (int index = 0; index < work.getNumInputFiles(); ++index)
        work.run (index);

    if (onFinished)
        onFinished();
}
