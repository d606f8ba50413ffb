#include "resize/ImgProcessorThread.h"

#include "core/NativePath.h"
#include "core/AtomicFileWriter.h"
#include "resample/ImageResampler.h"
#include "imageio/JpegCodec.h"
#include "resize/OutputPaths.h"
#include "resize/FormatEncoder.h"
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

// Made when the program loads, for a shortage that leaves no memory even for the words.
const juce::String notEnoughMemoryForFormat ("not enough memory to make this format");
} // namespace

ImgProcessorThread::ImgProcessorThread (const OutputFormat& outputFormat, const juce::Array<Task>& taskList,
                                        std::shared_ptr<SourceImageCache> sharedSources)
    : juce::Thread (outputFormat.deviceName),
      format (outputFormat),
      tasks (taskList),
      sources (std::move (sharedSources))
{
    jassert (sources != nullptr);
}

ImgProcessorThread::ImgProcessorThread (const juce::String& deviceName, const juce::StringArray& files, const juce::File& folder,
                                        int width, int height, std::shared_ptr<SourceImageCache> sharedSources)
    : ImgProcessorThread (OutputFormat { deviceName, width, height, {} }, tasksInFolder (files, folder), std::move (sharedSources))
{
}

void ImgProcessorThread::requestAbort() noexcept
{
    abortRequested.store (1);

    // A wait in the cache sees the abort only when woken.
    try
    {
        sources->wake();
    }
    catch (const std::system_error&)
    {
    }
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

juce::Array<FileFailure> ImgProcessorThread::getFailures() const
{
    const std::lock_guard<std::mutex> guard (failureLock);
    return failures;
}

juce::StringArray ImgProcessorThread::getWrittenOutputs() const
{
    const std::lock_guard<std::mutex> guard (failureLock);
    return writtenOutputs;
}

void ImgProcessorThread::addFailure (const Task& task, FileFailure::Kind kind, const juce::String& reason)
{
    const std::lock_guard<std::mutex> guard (failureLock);
    failures.add ({ task.input, format.deviceName, kind, reason });
}

bool ImgProcessorThread::processFile (int index, const juce::Image& source, const ImageResampler::ReducedCopies& reduced, const Task& task,
                                      juce::String& failure)
{
    const auto shouldStop = [this] { return isAbortRequested(); };
    const auto reduction = DecodeScale::reductionFor (source.getWidth(), source.getHeight(), reduced.largestReduction(),
                                                      DecodeScale::targetOf (format));
    const auto layout = ImageResampler::layoutOf (source.getWidth(), source.getHeight(), reduction, format.width,
                                                  format.height, format.fit, format.background);
    juce::Image canvas, shared;
    juce::Rectangle<int> sharedArea;
    juce::Result written = juce::Result::ok();

    // Formats that draw the same picture (the same size of screen in another frame) filter it once.
    const auto role = sources->pictureRole (index, layout.key, shared, sharedArea, shouldStop);
    auto handedOver = role != SourceImageCache::PictureRole::make;
    const auto handOver = [&]
    {
        if (! handedOver)
            sources->sharePicture (index, layout.key, canvas, layout.picture);

        handedOver = true;
    };

    // Out of memory for one canvas or its encoding fails that file, not the program.
    const auto canvasText = "its " + juce::String (format.width) + " x " + juce::String (format.height) + " canvas";
    auto needingMemory = canvasText;

    try
    {
        if (role == SourceImageCache::PictureRole::take)
            canvas = ImageResampler::reframe (shared, sharedArea, format.width, format.height, layout.picture.getPosition(),
                                              format.background);
        else
            canvas = reduction > 1 ? ImageResampler::fitFromReduced (reduced.reducedBy (reduction), reduction, source.getWidth(),
                                                                     source.getHeight(), format.width, format.height,
                                                                     format.fit, format.background, shouldStop)
                                   : ImageResampler::fit (source, format.width, format.height, format.fit, format.background, shouldStop);

        shared = {};
        handOver();

        if (! canvas.isValid())
        {
            if (! isAbortRequested())
                failure = "the format has no area";
            return false;
        }

        needingMemory = "encoding " + canvasText;
        written = FormatEncoder::writeReplacing (canvas, format, task.output, shouldStop);
    }
    catch (const std::bad_alloc&)
    {
        canvas = {};
        handOver();
        failure = "not enough memory for " + needingMemory;
        return false;
    }

    if (written.failed() && ! isAbortRequested())
        failure = written.getErrorMessage();

    return written.wasOk();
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

    for (const auto& task : tasks)
    {
        if (task.refusal.isNotEmpty())
            addFailure (task, task.refusalKind, task.refusal);
        else
            addFailure (task, FileFailure::Kind::unwritable, "not enough memory to start a thread for this format");
    }

    // The other workers must not wait for this one at any file.
    sources->releaseFrom (0);

    if (onFinished)
        onFinished();

    return false;
}

void ImgProcessorThread::run()
{
    // The abort flag starts cleared and is not reset here: an abort that arrives before
    // the thread gets going must still stop it.
    processedCount.store (0);

    const auto total = tasks.size();

    const auto aborted = [this] { return isAbortRequested(); };

    // Each file is let go of once, in order, whichever way this worker leaves it: the other
    // workers wait for it.
    auto passed = 0;
    const auto letGoBefore = [&] (int end)
    {
        for (; passed < end; ++passed)
            sources->release (passed);
    };

    for (int index = 0; index < total; ++index)
    {
        if (aborted())
        {
            // Let the other workers of the job go on without waiting for this one.
            letGoBefore (total);
            stopped.store (true);
            break;
        }

        const auto& task = tasks.getReference (index);
        auto stoppedHere = false;

        // A thread must not let a shortage out: the file fails by a reason made before it.
        try
        {
            if (task.refusal.isNotEmpty())
            {
                letGoBefore (index + 1);
                addFailure (task, task.refusalKind, task.refusal);
            }
            else
            {
                juce::String readError;
                ImageResampler::ReducedCopies reduced;
                const auto source = sources->acquire (index, aborted, &readError, &reduced);

                if (! source.isValid() && ! aborted())
                {
                    letGoBefore (index + 1);
                    addFailure (task, FileFailure::Kind::unreadable, readError);
                }
                else
                {
                    juce::String failure;
                    const auto written = source.isValid() && processFile (index, source, reduced, task, failure);
                    letGoBefore (index + 1);

                    if (written)
                    {
                        {
                            const std::lock_guard<std::mutex> guard (failureLock);
                            writtenOutputs.add (task.output.getFullPathName());
                        }
                        ++processedCount;
                    }
                    else if (failure.isNotEmpty())
                        addFailure (task, FileFailure::Kind::unwritable, failure);

                    stoppedHere = ! written && failure.isEmpty();
                }
            }
        }
        catch (const std::bad_alloc&)
        {
            letGoBefore (index + 1);
            addFailure (task, FileFailure::Kind::unwritable, notEnoughMemoryForFormat);
        }

        if (stoppedHere)
        {
            // Stopped part-way: nothing was put in place, and the rest is not reached.
            letGoBefore (total);
            stopped.store (true);
            break;
        }

        try
        {
            if (progressCallback)
                progressCallback ((double) (index + 1) / (double) total,
                                  statusText (format.deviceName, NativePath::fileNameOf (task.input), index + 1, total));
        }
        catch (const std::bad_alloc&)
        {
            // Only the progress shown is lost.
        }
    }

    if (onFinished)
        onFinished();
}
