#pragma once

#include "resize/FileFailure.h"
#include "resize/ImgProcessorThread.h"
#include "resize/OutputFormat.h"
#include "resize/PathList.h"
#include "resize/TaskPool.h"

#include <functional>
#include <mutex>

/** One resize job, the same for the screen and the batch command: resolves the inputs,
    plans every output path before anything is written, runs its (file, format) tasks on a
    pool of threads over shared decoded sources, and ends with one result. It knows nothing of windows or
    terminals; they only start it and present its progress and result. */
class ResizeJob final
{
public:
    struct FormatResult
    {
        OutputFormat format;
        juce::File folder;
        int written = 0;
        int total = 0;
        bool stopped = false;
        juce::StringArray writtenOutputs;
    };

    struct Result
    {
        juce::File outputRoot;
        int numInputs = 0;
        int numListed = 0;   // images of the whole list, of which this job took its share
        std::vector<FormatResult> formats;
        juce::Array<FileFailure> failures;
        juce::StringArray inputProblems;   // inputs refused unopened, or that gave no image files at all
        bool stopped = false;

        bool succeeded() const noexcept { return ! stopped && failures.isEmpty() && inputProblems.isEmpty(); }
    };

    /** What one format's worker has got to. */
    struct Progress
    {
        int done = 0;
        int total = 0;
        juce::String file;
        juce::String text;   // the status text, from planning on ("Instagram · 0/29")
        bool finished = false;
    };

    /** Inputs are files or folders (their images, not recursively); relative paths are
        taken from the working directory. */
    ResizeJob (const juce::StringArray& inputs, const juce::File& outputRoot, const juce::Array<OutputFormat>& formats);

    /** The same for a list of millions of paths, held compactly. */
    ResizeJob (PathList&& inputs, const juce::File& outputRoot, const juce::Array<OutputFormat>& formats);

    /** Stops the workers and waits for them; they notice within a fraction of a second. */
    ~ResizeJob();

    /** Resolves the inputs and plans every output. Returns why the job cannot start (no
        images, an unusable format, formats that would share a folder, an output folder that
        cannot be made, a format folder that is a link), or nothing when it can. Creates the
        output folders and removes the temporary files left in them by writers that are gone. */
    juce::String plan();

    /** Makes this job the index-th (from 1) of count shares of its list; set before plan().
        Output names and the check against overwriting inputs still come from the whole list,
        so the shares together write exactly what one job would, and never the same path.
        Inputs that give no images are reported by the first share only. */
    void setShare (int index, int count) noexcept      { shareIndex = index; shareCount = count; }

    /** Images with more pixels than this are a named failure, not decoded; set before plan(). */
    void setMaxPixels (juce::int64 pixels) noexcept    { maxPixels = pixels; }
    juce::int64 getMaxPixels() const noexcept          { return maxPixels; }

    /** The threads that do the tasks, and as many that decode ahead of them: threadsFor the
        CPUs and the memory the process may use unless set (0 goes back to that); set before plan(). */
    void setThreads (int count) noexcept               { requestedThreads = count; }

    /** The bytes of input files and decoded pictures held at once (SourceImageCache): a share
        of the memory the process may use unless set (0 goes back to that); set before plan(). */
    void setMemoryBudget (juce::int64 bytes) noexcept  { requestedBudget = bytes; }

    /** Replaces the check made before each of the job's threads starts; false makes that
        start fail as when the system has no memory for the thread. For tests. */
    void setThreadStartCheck (std::function<bool()> check) { threadStartCheck = std::move (check); }

    /** What the plan chose: the thread count, the files decoded ahead at most, the budget. */
    int getNumThreads() const noexcept                 { return numThreads; }
    int getDecodeWindow() const noexcept               { return sources != nullptr ? sources->getWindow() : 0; }
    juce::int64 getMemoryBudget() const noexcept       { return sources != nullptr ? sources->getMemoryBudget() : 0; }

    /** The decoding threads running since start(); fewer than getNumThreads() when the
        system could not start them all. */
    int getNumDecodingThreads() const noexcept         { return sources != nullptr ? sources->getNumDecodingThreads() : 0; }

    /** Decoding threads for a process that may use `cpus` and `usableMemory` bytes: one per
        CPU, but no more than one per 256 MB, the quarter of it a thread's pictures may take
        (SourceImageCache::memoryBudgetFor) and its stack besides; at least one. */
    static int threadsFor (int cpus, juce::int64 usableMemory) noexcept;

    /** Files decoded ahead of the first one the tasks have not done, for `threads` decoding
        threads: one in decode on each and a few ready for the pool. All formats of a file are
        done together, so no format lags behind the others for the window to cover. */
    static int decodeWindowFor (int threads) noexcept;

    /** The leftover temporary files plan() removed from the format folders. */
    int getNumLeftoversRemoved() const noexcept { return numLeftoversRemoved; }

    /** How many canvases were taken from another format's identical picture instead of filtered. */
    int getNumPicturesShared() const noexcept;

    /** The most bytes of decoded pictures held at once so far. */
    juce::int64 getPeakSourceBytes() const noexcept;

    /** The threads doing the tasks since start(); fewer than getNumThreads() when the system
        could not start them all. */
    int getNumWorkerThreads() const noexcept           { return pool != nullptr ? pool->getNumThreads() : 0; }

    /** The threads putting outputs on the disk since start(); none when the system could not
        start them, the pool's threads then writing for themselves. */
    int getNumWriterThreads() const noexcept           { return writers != nullptr ? writers->getNumThreads() : 0; }

    /** The most bytes of canvases held at once so far. */
    juce::int64 getPeakCanvasBytes() const noexcept    { return canvases != nullptr ? canvases->getPeakBytes() : 0; }

    /** Starts the workers of a planned job. */
    void start();

    /** Asks every worker to stop as soon as it can; the result then says stopped. */
    void requestStop();

    bool isStopRequested() const noexcept     { return stopRequested.load(); }
    bool isRunning() const;
    bool isFinished() const;

    int getNumFormats() const noexcept        { return formats.size(); }
    const juce::StringArray& getInputs() const noexcept { return inputs; }

    /** The number of images of the whole list, once planned; more than getInputs() in a share. */
    int getNumListed() const noexcept         { return numListed; }

    /** Named inputs that gave no image files at all (a folder without images), once planned. */
    const juce::StringArray& getInputProblems() const noexcept { return inputProblems; }
    Progress getProgress (int slot) const;

    /** The outcome so far; complete once every worker has finished. */
    Result getResult() const;

    /** Called on a worker's thread after each of its inputs, with the fraction and the
        status text ("Instagram · photo.jpg 3/29"). */
    std::function<void (int slot, double fraction, const juce::String& text)> onProgress;

    /** Called on a worker's thread when it ends, however it ends. */
    std::function<void (int slot)> onFormatFinished;

    //==============================================================================
    /** Every image file the inputs name, each existing file once (also when listed twice or
        reached through another path): files as given, folders' images in name order. FIFOs,
        sockets, devices and Windows device names are never opened: a named one, or one in a
        folder named like an image, goes to `problems` with the reason. */
    static juce::StringArray resolveInputs (const juce::StringArray& inputs, juce::StringArray& problems);

    /** The positions [start, end) of the index-th (from 1) of count shares of total items:
        consecutive runs whose sizes differ by at most one. Needs 1 <= index <= count. */
    static juce::Range<int> shareOf (int total, int index, int count) noexcept;

    /** A command-line or list path as a file: absolute as it is, relative from the working
        directory; a leading "~" is a plain character. */
    static juce::File fileForPath (const juce::String& path);

private:
    const PathList requestedInputs;
    const juce::File outputRoot;
    const juce::Array<OutputFormat> formats;

    juce::int64 maxPixels = DecodeOptions::defaultMaxPixels;
    int shareIndex = 1, shareCount = 1, numListed = 0, numLeftoversRemoved = 0;
    int requestedThreads = 0, numThreads = 0;
    juce::int64 requestedBudget = 0;
    std::function<bool()> threadStartCheck;
    juce::StringArray inputs;
    juce::StringArray inputProblems;
    juce::Array<juce::File> folders;
    std::shared_ptr<SourceImageCache> sources;
    std::shared_ptr<CanvasBudget> canvases;
    std::shared_ptr<OutputWriters> writers;
    juce::OwnedArray<FormatTasks> workers;   // one per format, in slot order
    std::unique_ptr<TaskPool> pool;

    /** Makes the planned tasks ready to run: threads, sources, progress. */
    void prepareWork (const std::vector<juce::Array<ImgProcessorThread::Task>>& plans);

    mutable std::mutex progressLock;
    std::vector<Progress> progress;
    std::atomic<bool> stopRequested { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResizeJob)
};
