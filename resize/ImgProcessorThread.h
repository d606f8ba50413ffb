#pragma once

#include <juce_graphics/juce_graphics.h>

#include "resize/FileFailure.h"
#include "resize/OutputFormat.h"
#include "resize/SourceImageCache.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

/** Resizes every input of a job into one output format on its own thread: each readable
    image is placed onto a canvas of the format's size the way the format says (fitted inside
    on black unless it says otherwise) and written in the format's type to the path the job
    planned for it. Every input ends written, failed with a reason, or not reached because of
    a stop. */
class ImgProcessorThread final : public juce::Thread
{
public:
    /** One input and where it goes; a task with a refusal is reported, not processed. */
    struct Task
    {
        juce::String input;
        juce::File output;
        FileFailure::Kind refusalKind = FileFailure::Kind::unwritable;
        juce::String refusal;
    };

    /** A worker that takes its decoded inputs from `sources`, shared with the other workers
        of the job (never null): it acquires and releases each task's file at its index. */
    ImgProcessorThread (const OutputFormat& format, const juce::Array<Task>& tasks, std::shared_ptr<SourceImageCache> sources);

    /** A worker that writes into one existing folder, outputs named by the job's rule. */
    ImgProcessorThread (const juce::String& deviceName, const juce::StringArray& inputFiles, const juce::File& outputFolder,
                        int targetWidth, int targetHeight, std::shared_ptr<SourceImageCache> sources);

    ~ImgProcessorThread() override;

    void run() override;

    /** Starts the thread. When the system cannot start it (no memory for its stack), or
        `mayStart` refuses (a test's stand-in for that), every input fails with the reason,
        the shared sources are let go and onFinished is called here, so that the job neither
        waits for this worker nor loses a file. False then. */
    bool startOrFail (const std::function<bool()>& mayStart = {});

    /** Asks the worker to stop as soon as it can, also in the middle of a file; safe from
        any thread. The file being worked on is then not written. */
    void requestAbort() noexcept;
    bool isAbortRequested() const noexcept   { return abortRequested.load() != 0; }

    /** Whether the run ended before every input was handled. */
    bool wasStopped() const noexcept          { return stopped.load(); }

    int getProcessedCount() const noexcept    { return processedCount.load(); }
    int getNumInputFiles() const noexcept     { return tasks.size(); }
    const OutputFormat& getFormat() const noexcept { return format; }

    /** The inputs that were not written, so far. */
    juce::Array<FileFailure> getFailures() const;

    /** The outputs put in place, so far, in task order. */
    juce::StringArray getWrittenOutputs() const;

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
    /** Writes one output; false with the reason, or with no reason when it was stopped. */
    bool processFile (int index, const juce::Image& source, const ImageResampler::ReducedCopies& reduced, const Task& task,
                      juce::String& failure);
    void addFailure (const Task& task, FileFailure::Kind kind, const juce::String& reason);

    const OutputFormat format;
    const juce::Array<Task> tasks;

    const std::shared_ptr<SourceImageCache> sources;
    std::atomic<int> processedCount { 0 };
    std::atomic<int> abortRequested { 0 };
    std::atomic<bool> stopped { false };

    mutable std::mutex failureLock;
    juce::Array<FileFailure> failures;
    juce::StringArray writtenOutputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImgProcessorThread)
};
