#pragma once

#include <juce_graphics/juce_graphics.h>

#include "resize/CanvasBudget.h"
#include "resize/FileFailure.h"
#include "resize/OutputFormat.h"
#include "resize/OutputWriters.h"
#include "resize/SourceImageCache.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** Every input of a job in one output format: each readable image is placed onto a canvas of
    the format's size the way the format says (fitted inside on black unless it says otherwise)
    and written in the format's type to the path the job planned for it. Its tasks may run on
    several threads at once and end in any order; progress is told in list order all the same.
    Every input ends written, failed with a reason, or not reached because of a stop. */
class FormatTasks final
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

    /** Tasks that take their decoded inputs from `sources`, shared with the job's other formats
        (never null): each acquires and releases its file once. Canvases are counted in
        `canvases`, and encoded outputs are handed to `writers`, when given. */
    FormatTasks (const OutputFormat& format, const juce::Array<Task>& tasks, std::shared_ptr<SourceImageCache> sources,
                 std::shared_ptr<CanvasBudget> canvases = {}, std::shared_ptr<OutputWriters> writers = {});

    /** Does task `index`, or marks it not reached after a stop; lets its file go either way.
        Call once per task, from any thread. */
    void run (int index);

    /** Tells the end (onFinished) at once when there are no tasks, as none will. */
    void finishIfEmpty();

    /** Marks task `index` not reached and lets its file go. */
    void skip (int index);

    /** Every task not yet done fails with `reason` (its refusal when it has one): no thread
        could be started for it. */
    void failAll (const juce::String& reason);

    /** Asks the tasks to stop as soon as they can, also in the middle of a file; safe from any
        thread. The file being worked on is then not written. */
    void requestAbort() noexcept;
    bool isAbortRequested() const noexcept   { return abortRequested.load(); }

    /** Whether some input was not reached or given up because of a stop. */
    bool wasStopped() const noexcept          { return stopped.load(); }

    /** Whether every task has ended. */
    bool isFinished() const noexcept          { return finished.load(); }

    int getProcessedCount() const noexcept    { return processedCount.load(); }
    int getNumInputFiles() const noexcept     { return tasks.size(); }
    const OutputFormat& getFormat() const noexcept { return format; }

    /** The bytes of one canvas of the format. */
    static juce::int64 canvasBytesOf (const OutputFormat& format) noexcept;

    /** The inputs that were not written, so far, in task order. */
    juce::Array<FileFailure> getFailures() const;

    /** The outputs put in place, so far, in task order. */
    juce::StringArray getWrittenOutputs() const;

    /** Called after each input, in list order, with the fraction handled (0 to 1) and a status
        text naming the format, the file and the count; 1.0 comes exactly once, with the last
        input, unless a stop left one out. Never called for two inputs at once. */
    std::function<void (double, const juce::String&)> progressCallback;

    /** Called once every task has ended, however; after the last progress. */
    std::function<void()> onFinished;

private:
    enum class Outcome : char { pending, written, failed, stopped };

    /** Makes and encodes the output of file `index`, letting the file go once its canvas is
        made; false with the reason, or with no reason when it was stopped. */
    bool encodeFile (int index, juce::Image& source, ImageResampler::ReducedCopies& reduced, const std::function<void()>& letGo,
                     juce::MemoryBlock& encoded, juce::String& failure);
    void write (int index, const juce::MemoryBlock& encoded);
    void end (int index, Outcome outcome, FileFailure::Kind kind = {}, const juce::String& reason = {});
    void reportInOrder();

    const OutputFormat format;
    const juce::Array<Task> tasks;
    const std::shared_ptr<SourceImageCache> sources;
    const std::shared_ptr<CanvasBudget> canvases;
    const std::shared_ptr<OutputWriters> writers;

    std::atomic<int> processedCount { 0 };
    std::atomic<bool> abortRequested { false }, stopped { false }, finished { false };

    mutable std::mutex outcomeLock;
    std::vector<Outcome> outcomes;
    std::vector<FileFailure> failures;   // by task, where the outcome is failed
    int numEnded = 0;

    std::mutex reportLock;   // held while progress is told, so it comes in order
    int numReported = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FormatTasks)
};
