#pragma once

#include <juce_graphics/juce_graphics.h>

#include "resize/FileFailure.h"
#include "resize/FormatTasks.h"
#include "resize/OutputFormat.h"
#include "resize/SourceImageCache.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

/** Resizes every input of a job into one output format on a thread of its own, in list
    order (FormatTasks does the work). Every input ends written, failed with a reason, or not
    reached because of a stop. */
class ImgProcessorThread final : public juce::Thread
{
public:
    /** One input and where it goes; a task with a refusal is reported, not processed. */
    using Task = FormatTasks::Task;

    /** A worker that takes its decoded inputs from `sources`, shared with the other workers
        of the job (never null): it acquires and releases each task's file at its index. */
    ImgProcessorThread (const OutputFormat& format, const juce::Array<Task>& tasks, std::shared_ptr<SourceImageCache> sources);

    /** A worker that writes into one existing folder, outputs named by the job's rule. */
    ImgProcessorThread (const juce::String& deviceName, const juce::StringArray& inputFiles, const juce::File& outputFolder,
                        int targetWidth, int targetHeight, std::shared_ptr<SourceImageCache> sources);

    ~ImgProcessorThread() override;

    /** Runs the format's tasks one after the other, in list order. */
    void run() override;

    /** Starts the thread. When the system cannot start it (no memory for its stack), or
        `mayStart` refuses (a test's stand-in for that), every input fails with the reason,
        the shared sources are let go and onFinished is called here, so that the job neither
        waits for this worker nor loses a file. False then. */
    bool startOrFail (const std::function<bool()>& mayStart = {});

    /** Asks the worker to stop as soon as it can, also in the middle of a file; safe from
        any thread. The file being worked on is then not written. */
    void requestAbort() noexcept              { work.requestAbort(); }
    bool isAbortRequested() const noexcept   { return work.isAbortRequested(); }

    /** Whether the run ended before every input was handled. */
    bool wasStopped() const noexcept          { return work.wasStopped(); }

    int getProcessedCount() const noexcept    { return work.getProcessedCount(); }
    int getNumInputFiles() const noexcept     { return work.getNumInputFiles(); }
    const OutputFormat& getFormat() const noexcept { return work.getFormat(); }

    /** The inputs that were not written, so far. */
    juce::Array<FileFailure> getFailures() const     { return work.getFailures(); }

    /** The outputs put in place, so far, in task order. */
    juce::StringArray getWrittenOutputs() const      { return work.getWrittenOutputs(); }

    /** Called on the worker thread after each input with the fraction handled (0 to 1) and a
        status text naming the format, the file and the count. 1.0 comes exactly once, with the
        last input, unless the worker was stopped. */
    std::function<void (double, const juce::String&)> progressCallback;

    /** Called on the worker thread when run() ends, however it ends. */
    std::function<void()> onFinished;

    /** Encodes the canvas in the format's type and quality and puts it in place of the
        target whole, or leaves the target as it was. */
    static juce::Result writeReplacing (const juce::Image& canvas, const OutputFormat& format, const juce::File& target,
                                        const std::function<bool()>& shouldStop = {});

    /** Encodes the canvas in the format's type and quality; false with the reason on failure. */
    static bool encode (const juce::Image& canvas, const OutputFormat& format, juce::MemoryBlock& encoded,
                        const std::function<bool()>& shouldStop, juce::String& error);

    /** The progress text: "format · file n/total" (no format part when it has no name, no
        file part before the first file: "format · 0/total"). */
    static juce::String statusText (const juce::String& deviceName, const juce::String& fileName, int count, int total);

private:
    FormatTasks work;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImgProcessorThread)
};
