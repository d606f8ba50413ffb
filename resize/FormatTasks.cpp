#include "resize/FormatTasks.h"

#include "core/AtomicFileWriter.h"
#include "core/NativePath.h"
#include "imageio/MetadataCopy.h"
#include "resample/ImageResampler.h"
#include "resize/FormatEncoder.h"
#include "resize/ImgProcessorThread.h"

#include <system_error>

namespace
{
// Made when the program loads, for a shortage that leaves no memory even for the words.
const juce::String notEnoughMemoryForFormat ("not enough memory to make this format");
} // namespace

FormatTasks::FormatTasks (const OutputFormat& outputFormat, const juce::Array<Task>& taskList,
                          std::shared_ptr<SourceImageCache> sharedSources, std::shared_ptr<CanvasBudget> sharedCanvases,
                          std::shared_ptr<OutputWriters> sharedWriters)
    : format (outputFormat),
      tasks (taskList),
      sources (std::move (sharedSources)),
      canvases (std::move (sharedCanvases)),
      writers (std::move (sharedWriters)),
      outcomes ((size_t) taskList.size(), Outcome::pending),
      failures ((size_t) taskList.size())
{
    jassert (sources != nullptr);
}

void FormatTasks::finishIfEmpty()
{
    if (tasks.isEmpty())
        reportInOrder();
}

juce::int64 FormatTasks::canvasBytesOf (const OutputFormat& f) noexcept
{
    return (juce::int64) juce::jmax (0, f.width) * juce::jmax (0, f.height) * (f.hasTransparentBackground() ? 4 : 3);
}

void FormatTasks::requestAbort() noexcept
{
    abortRequested.store (true);

    // A wait in the cache or for canvas room sees the abort only when woken.
    try
    {
        sources->wake();

        if (canvases != nullptr)
            canvases->wake();
    }
    catch (const std::system_error&)
    {
    }
}

juce::Array<FileFailure> FormatTasks::getFailures() const
{
    const std::lock_guard<std::mutex> guard (outcomeLock);
    juce::Array<FileFailure> list;

    for (size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i] == Outcome::failed)
            list.add (failures[i]);

    return list;
}

juce::StringArray FormatTasks::getWrittenOutputs() const
{
    const std::lock_guard<std::mutex> guard (outcomeLock);
    juce::StringArray list;

    for (size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i] == Outcome::written)
            list.add (tasks.getReference ((int) i).output.getFullPathName());

    return list;
}

void FormatTasks::end (int index, Outcome outcome, FileFailure::Kind kind, const juce::String& reason)
{
    {
        const std::lock_guard<std::mutex> guard (outcomeLock);
        auto& slot = outcomes[(size_t) index];

        if (slot != Outcome::pending)
            return;

        slot = outcome;

        if (outcome == Outcome::failed)
            failures[(size_t) index] = { tasks.getReference (index).input, format.deviceName, kind, reason };

        ++numEnded;
    }

    if (outcome == Outcome::written)
        ++processedCount;
    else if (outcome == Outcome::stopped)
        stopped.store (true);

    reportInOrder();
}

void FormatTasks::reportInOrder()
{
    // Whoever ends a task tells what is now complete from the front; the one that finds every
    // task ended tells the end, after the last progress.
    const std::lock_guard<std::mutex> reporting (reportLock);
    const auto total = tasks.size();

    for (;;)
    {
        auto allEnded = false;
        auto next = Outcome::pending;

        {
            const std::lock_guard<std::mutex> guard (outcomeLock);
            allEnded = numEnded == total;
            next = numReported < total ? outcomes[(size_t) numReported] : Outcome::stopped;
        }

        if (next == Outcome::written || next == Outcome::failed)
        {
            const auto& task = tasks.getReference (numReported++);

            try
            {
                if (progressCallback)
                    progressCallback ((double) numReported / (double) total,
                                      ImgProcessorThread::statusText (format.deviceName, NativePath::fileNameOf (task.input), numReported, total));
            }
            catch (const std::bad_alloc&)
            {
                // Only the progress shown is lost.
            }

            continue;
        }

        if (allEnded && ! finished.exchange (true) && onFinished)
            onFinished();

        return;
    }
}

void FormatTasks::skip (int index)
{
    if (! juce::isPositiveAndBelow (index, tasks.size()))
        return;

    sources->release (index);
    end (index, Outcome::stopped);
}

void FormatTasks::failAll (const juce::String& reason)
{
    for (int index = 0; index < tasks.size(); ++index)
    {
        const auto& task = tasks.getReference (index);
        sources->release (index);

        if (task.refusal.isNotEmpty())
            end (index, Outcome::failed, task.refusalKind, task.refusal);
        else
            end (index, Outcome::failed, FileFailure::Kind::unwritable, reason);
    }
}

void FormatTasks::run (int index)
{
    if (! juce::isPositiveAndBelow (index, tasks.size()))
        return;

    if (isAbortRequested())
    {
        skip (index);
        return;
    }

    const auto& task = tasks.getReference (index);
    const auto aborted = [this] { return isAbortRequested(); };

    // The file is let go of once, whichever way this task leaves it: the other formats wait for it.
    auto released = false;
    const auto letGo = [&]
    {
        if (! released)
            sources->release (index);
        released = true;
    };

    // A thread must not let a shortage out: the file fails by a reason made before it.
    try
    {
        if (task.refusal.isNotEmpty())
        {
            letGo();
            end (index, Outcome::failed, task.refusalKind, task.refusal);
            return;
        }

        juce::String readError;
        ImageResampler::ReducedCopies reduced;
        auto source = sources->acquire (index, aborted, &readError, &reduced);

        if (! source.isValid() && ! aborted())
        {
            letGo();
            end (index, Outcome::failed, FileFailure::Kind::unreadable, readError);
            return;
        }

        juce::String failure;
        auto encoded = std::make_shared<juce::MemoryBlock>();
        const auto made = source.isValid() && encodeFile (index, source, reduced, letGo, *encoded, failure);
        source = {};
        reduced = {};
        letGo();

        if (! made)
        {
            if (failure.isNotEmpty())
                end (index, Outcome::failed, FileFailure::Kind::unwritable, failure);
            else
                end (index, Outcome::stopped);   // stopped part-way: nothing was put in place
            return;
        }

        // The disk's wait is not the CPU's: a writer thread flushes it while this one goes on.
        if (writers != nullptr)
            writers->submit ([this, index, encoded] { write (index, *encoded); });
        else
            write (index, *encoded);
    }
    catch (const std::bad_alloc&)
    {
        letGo();
        end (index, Outcome::failed, FileFailure::Kind::unwritable, notEnoughMemoryForFormat);
    }
}

void FormatTasks::write (int index, const juce::MemoryBlock& encoded)
{
    const auto& task = tasks.getReference (index);

    try
    {
        // Whatever stands at the output's name and is not a plain file stays; the writer says so.
        const auto written = AtomicFileWriter::write (task.output, encoded.getData(), encoded.getSize(),
                                                      [this] { return isAbortRequested(); });

        if (written.wasOk())
            end (index, Outcome::written);
        else if (isAbortRequested())
            end (index, Outcome::stopped);
        else
            end (index, Outcome::failed, FileFailure::Kind::unwritable, written.getErrorMessage());
    }
    catch (const std::bad_alloc&)
    {
        end (index, Outcome::failed, FileFailure::Kind::unwritable, notEnoughMemoryForFormat);
    }
}

bool FormatTasks::encodeFile (int index, juce::Image& source, ImageResampler::ReducedCopies& reduced, const std::function<void()>& letGo,
                              juce::MemoryBlock& encoded, juce::String& failure)
{
    const auto shouldStop = [this] { return isAbortRequested(); };
    const auto reduction = DecodeScale::reductionFor (source.getWidth(), source.getHeight(), reduced.largestReduction(),
                                                      DecodeScale::targetOf (format));
    const auto layout = ImageResampler::layoutOf (source.getWidth(), source.getHeight(), reduction, format.width,
                                                  format.height, format.fit, format.background);
    juce::Image canvas, shared;
    juce::Rectangle<int> sharedArea;

    // Formats that draw the same picture (the same size of screen in another frame) filter it once.
    const auto role = sources->pictureRole (index, layout.key, shared, sharedArea, shouldStop);
    auto handedOver = role != SourceImageCache::PictureRole::make;
    const auto handOver = [&]
    {
        if (! handedOver)
            sources->sharePicture (index, layout.key, canvas, layout.picture);

        handedOver = true;
    };

    // Room for the canvas is waited for only after the picture's role is known, so a maker
    // never holds room that the formats waiting for its picture would need.
    const auto canvasBytes = canvasBytesOf (format);

    if (canvases != nullptr && ! canvases->take (canvasBytes, shouldStop))
    {
        handOver();
        return false;
    }

    struct Room
    {
        CanvasBudget* budget;
        juce::int64 bytes;
        ~Room() { if (budget != nullptr) budget->give (bytes); }
    } room { canvases.get(), canvasBytes };

    // Out of memory for one canvas or its encoding fails that file, not the program.
    const auto canvasText = "its " + juce::String (format.width) + " x " + juce::String (format.height) + " canvas";
    auto needingMemory = canvasText;

    try
    {
        const auto fullWidth = source.getWidth(), fullHeight = source.getHeight();

        if (role == SourceImageCache::PictureRole::take)
            canvas = ImageResampler::reframe (shared, sharedArea, format.width, format.height, layout.picture.getPosition(),
                                              format.background);
        else
            canvas = reduction > 1 ? ImageResampler::fitFromReduced (reduced.reducedBy (reduction), reduction, fullWidth,
                                                                     fullHeight, format.width, format.height,
                                                                     format.fit, format.background, shouldStop)
                                   : ImageResampler::fit (source, format.width, format.height, format.fit, format.background, shouldStop);

        shared = {};
        handOver();

        // The decoded picture is not needed for the encoding: the other formats may have its memory.
        source = {};
        reduced = {};
        letGo();

        if (! canvas.isValid())
        {
            if (! isAbortRequested())
                failure = "the format has no area";
            return false;
        }

        needingMemory = "encoding " + canvasText;
        juce::String encodeError;

        if (! FormatEncoder::encode (canvas, format, tasks.getReference (index).output, encoded, shouldStop, encodeError))
        {
            if (! isAbortRequested())
                failure = encodeError.isNotEmpty() ? encodeError : juce::String ("the encoder failed");
            return false;
        }

        MetadataCopy::copyInto (juce::File (tasks.getReference (index).input), format.metadata, canvas.getWidth(), canvas.getHeight(), encoded);

        return true;
    }
    catch (const std::bad_alloc&)
    {
        canvas = {};
        handOver();
        failure = "not enough memory for " + needingMemory;
        return false;
    }
}
