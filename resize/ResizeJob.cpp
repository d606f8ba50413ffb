#include "resize/ResizeJob.h"

#include "core/AllocatorTuning.h"
#include "core/NativePath.h"
#include "core/ProcessResources.h"
#include "core/RegularFile.h"
#include "core/TextHelpers.h"

#include "core/AtomicFileWriter.h"
#include "resize/FormatCatalog.h"
#include "resize/JobPlan.h"
#include "resize/NameTemplate.h"
#include "imageio/ImageDecoders.h"
#include "resize/OutputFolders.h"
#include "resize/OutputPaths.h"

#include <map>

namespace
{
bool sameFolderName (const juce::String& a, const juce::String& b)
{
   #if JUCE_WINDOWS || JUCE_MAC
    return a.equalsIgnoreCase (b);
   #else
    return a == b;
   #endif
}
} // namespace

ResizeJob::ResizeJob (const juce::StringArray& inputList, const juce::File& root, const juce::Array<OutputFormat>& formatList)
    : requestedInputs (PathList::of (inputList)),
      outputRoot (root),
      formats (formatList)
{
}

ResizeJob::ResizeJob (PathList&& inputList, const juce::File& root, const juce::Array<OutputFormat>& formatList)
    : requestedInputs (std::move (inputList)),
      outputRoot (root),
      formats (formatList)
{
}

ResizeJob::~ResizeJob()
{
    requestStop();
    pool.reset();

    // The writes handed in end their tasks, which must still be there.
    if (writers != nullptr)
        writers->finish();

    workers.clear();

    // The pictures' memory, kept by the heap for reuse while the job ran.
    sources.reset();
    AllocatorTuning::giveBackFreeMemory();
}

juce::File ResizeJob::fileForPath (const juce::String& path)
{
    return JobPlan::fileForPath (path);
}

juce::Range<int> ResizeJob::shareOf (int total, int index, int count) noexcept
{
    jassert (count >= 1 && index >= 1 && index <= count);
    const auto edge = [&] (int k) { return (int) ((juce::int64) total * k / count); };
    return { edge (index - 1), edge (index) };
}

juce::StringArray ResizeJob::resolveInputs (const juce::StringArray& requested, juce::StringArray& problems)
{
    const auto list = PathList::of (requested);
    JobPlan resolved (list);
    resolved.resolve (problems);

    juce::StringArray files;

    for (int i = 0; i < resolved.size(); ++i)
        files.add (resolved.pathOf (i));

    return files;
}

juce::String ResizeJob::plan()
{
    jassert (workers.isEmpty());

    // Temporary files made since are not taken for another run's leftovers.
    const auto started = juce::Time::getCurrentTime();
    inputProblems.clear();
    numLeftoversRemoved = 0;
    JobPlan whole (requestedInputs);
    whole.resolve (inputProblems);
    numListed = whole.size();

    if (numListed == 0)
        return "there are no images to process";

    // A share may be empty (more shares than images); it then writes nothing and succeeds.
    const auto share = shareOf (numListed, shareIndex, shareCount);
    inputs.clearQuick();
    inputs.ensureStorageAllocated (share.getLength());

    for (auto i = share.getStart(); i < share.getEnd(); ++i)
        inputs.add (whole.pathOf (i));

    if (shareIndex != 1)
        inputProblems.clear();

    if (formats.isEmpty())
        return "no format is chosen";

    juce::StringArray folderNames;

    for (const auto& format : formats)
    {
        if (! format.isUsable())
            return "the format " + TextHelpers::inQuotes (format.deviceName) + " cannot be used: " + format.problem;

        const auto name = FormatCatalog::safeFolderName (format.deviceName);

        if (name.isEmpty())
            return "a format has no name to give its folder";

        for (int i = 0; i < folderNames.size(); ++i)
            if (sameFolderName (folderNames[i], name))
                return "the formats " + TextHelpers::inQuotes (formats[i].deviceName) + " and " + TextHelpers::inQuotes (format.deviceName)
                       + " would write into the same folder " + TextHelpers::inQuotes (name) + "; give one of them another name";

        folderNames.add (name);
    }

    if (const auto made = NativePath::createFolders (outputRoot); made.failed())
        return "the output folder " + outputRoot.getFullPathName() + " cannot be created: " + made.getErrorMessage();

    // Before any format folder is made: a link would take outputs out of the output folder.
    for (const auto& name : folderNames)
        if (const auto refusal = OutputFolders::linkRefusal (outputRoot, name); refusal.isNotEmpty())
            return refusal;

    // One stem per input for every folder of a FileName, whatever each format's extension;
    // planned from the whole list, so that every share names its files as one job would.
    const auto stemsOfSlot = NameTemplate::stemsForFormats (formats, [&] (const std::vector<std::string>& pieces, int extensionBytes)
                                                            { return whole.stemsFor (share, extensionBytes, pieces); });
    std::vector<juce::Array<ImgProcessorThread::Task>> plans;
    std::map<juce::String, int> folderIdentities;

    for (int slot = 0; slot < formats.size(); ++slot)
    {
        const auto folder = OutputPaths::childOf (outputRoot, folderNames[slot]);
        const auto made = OutputFolders::make (outputRoot, folderNames[slot]);
        folders.add (folder);

        if (made.wasOk())
        {
            numLeftoversRemoved += AtomicFileWriter::removeLeftovers (folder, started);

            // Folders of other names can still be one (a link, a case-insensitive drive).
            const auto [existing, isNew] = folderIdentities.emplace (OutputPaths::identityOf (folder), slot);

            if (! isNew)
                return "the formats " + TextHelpers::inQuotes (formats[existing->second].deviceName) + " and " + TextHelpers::inQuotes (formats[slot].deviceName)
                       + " would write into the same folder " + folder.getFullPathName();
        }

        juce::Array<ImgProcessorThread::Task> tasks;

        for (int i = 0; i < inputs.size(); ++i)
        {
            ImgProcessorThread::Task task { inputs[i], OutputPaths::childOf (folder, stemsOfSlot[(size_t) slot][i] + formats[slot].extension()),
                                            FileFailure::Kind::unwritable, {} };

            if (made.failed())
            {
                task.refusal = "cannot create the folder " + TextHelpers::inQuotes (folder.getFileName()) + ": " + made.getErrorMessage();
            }
            else if (const auto input = whole.inputAt (task.output); input.isNotEmpty())
            {
                // Outputs are never written over the job's own inputs, however the paths are spelled.
                task.refusalKind = FileFailure::Kind::protectedInput;
                task.refusal = "its output would replace the input " + input;
            }

            tasks.add (task);
        }

        plans.push_back (tasks);
    }

    prepareWork (plans);
    return {};
}

void ResizeJob::prepareWork (const std::vector<juce::Array<ImgProcessorThread::Task>>& plans)
{
    // The CPUs and memory this process is given, not the host's: a pod or a pinned task on
    // a large machine would otherwise start a decode and a canvas for every core it cannot use.
    const auto usableMemory = ProcessResources::getUsableMemory();
    numThreads = requestedThreads > 0 ? requestedThreads : threadsFor (ProcessResources::getUsableCpus(), usableMemory);
    sources = std::make_shared<SourceImageCache> (inputs, formats.size(), decodeWindowFor (numThreads));
    sources->setMaxPixels (maxPixels);
    sources->setMemoryBudget (requestedBudget > 0 ? requestedBudget : SourceImageCache::memoryBudgetFor (usableMemory, numThreads));

    sources->setFormats (formats);
    progress.assign ((size_t) formats.size(), Progress {});

    juce::Array<juce::int64> canvasBytes;
    for (const auto& format : formats)
        canvasBytes.add (FormatTasks::canvasBytesOf (format));

    canvases = std::make_shared<CanvasBudget> (CanvasBudget::limitFor (canvasBytes, numThreads));
    writers = std::make_shared<OutputWriters>();
    std::vector<FormatTasks*> slots;

    for (int slot = 0; slot < formats.size(); ++slot)
    {
        auto* worker = workers.add (new FormatTasks (formats[slot], plans[(size_t) slot], sources, canvases, writers));
        slots.push_back (worker);
        progress[(size_t) slot].total = inputs.size();
        progress[(size_t) slot].text = ImgProcessorThread::statusText (formats[slot].deviceName, {}, 0, inputs.size());

        worker->progressCallback = [this, slot] (double fraction, const juce::String& text)
        {
            {
                const std::lock_guard<std::mutex> guard (progressLock);
                auto& p = progress[(size_t) slot];
                p.file = inputs[p.done].fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
                ++p.done;
                p.text = text;
            }

            if (onProgress)
                onProgress (slot, fraction, text);
        };

        worker->onFinished = [this, slot]
        {
            {
                const std::lock_guard<std::mutex> guard (progressLock);
                progress[(size_t) slot].finished = true;
            }

            if (onFormatFinished)
                onFormatFinished (slot);
        };
    }

    pool = std::make_unique<TaskPool> (slots, inputs.size(), sources, decodeWindowFor (numThreads));
}

int ResizeJob::threadsFor (int cpus, juce::int64 usableMemory) noexcept
{
    constexpr juce::int64 memoryPerThread = (juce::int64) 256 << 20;
    return (int) juce::jlimit ((juce::int64) 1, (juce::int64) juce::jmax (1, cpus), usableMemory / memoryPerThread);
}

int ResizeJob::decodeWindowFor (int threads) noexcept
{
    return juce::jmax (1, threads) + 4;
}

void ResizeJob::start()
{
    if (pool == nullptr)
        return;

    // The pool goes first, as its threads decode for themselves: decoding threads only make
    // that quicker, and those the system cannot start (under a tight address-space limit every
    // stack counts) are done without. When no thread starts at all, every task fails, named.
    const auto started = pool->start (numThreads, threadStartCheck);

    for (auto* worker : workers)
        worker->finishIfEmpty();

    // One decoding thread per CPU, so the tasks find their sources ready; and as many writers,
    // which mostly wait for the disk.
    if (started > 0 && ! workers.isEmpty())
    {
        sources->startDecodingAhead (numThreads, threadStartCheck);
        writers->start (juce::jmax (2, numThreads), threadStartCheck);
    }
}

void ResizeJob::requestStop()
{
    stopRequested.store (true);

    if (sources != nullptr)
        sources->stopDecodingAhead();

    if (pool != nullptr)
        pool->requestStop();
}

bool ResizeJob::isRunning() const
{
    return (pool != nullptr && pool->isRunning()) || (writers != nullptr && writers->isBusy());
}

bool ResizeJob::isFinished() const
{
    const std::lock_guard<std::mutex> guard (progressLock);

    for (const auto& p : progress)
        if (! p.finished)
            return false;

    return true;
}

ResizeJob::Progress ResizeJob::getProgress (int slot) const
{
    const std::lock_guard<std::mutex> guard (progressLock);
    return juce::isPositiveAndBelow (slot, (int) progress.size()) ? progress[(size_t) slot] : Progress {};
}

ResizeJob::Result ResizeJob::getResult() const
{
    Result result;
    result.outputRoot = outputRoot;
    result.numInputs = inputs.size();
    result.numListed = numListed;
    result.inputProblems = inputProblems;
    result.stopped = stopRequested.load();

    for (int slot = 0; slot < workers.size(); ++slot)
    {
        const auto* worker = workers[slot];
        result.formats.push_back ({ worker->getFormat(), folders[slot], worker->getProcessedCount(),
                                   worker->getNumInputFiles(), worker->wasStopped(), worker->getWrittenOutputs() });
        result.failures.addArray (worker->getFailures());
        result.stopped = result.stopped || worker->wasStopped();
    }

    return result;
}

int ResizeJob::getNumPicturesShared() const noexcept
{
    return sources != nullptr ? sources->getNumPicturesShared() : 0;
}

juce::int64 ResizeJob::getPeakSourceBytes() const noexcept
{
    return sources != nullptr ? sources->getPeakBytes() : 0;
}
