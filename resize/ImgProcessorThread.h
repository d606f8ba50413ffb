#pragma once

#include <juce_graphics/juce_graphics.h>

#include "resize/OutputFormat.h"
#include "resize/SourceImageCache.h"

#include <atomic>
#include <functional>
#include <memory>

/** Resizes every input file into one output format on its own thread: each readable
    image is fitted, aspect kept, onto a black canvas of the format's size and written
    as a JPEG named after the input into the format's folder. */
class ImgProcessorThread final : public juce::Thread
{
public:
    ImgProcessorThread (const juce::String& deviceName,
                        const juce::StringArray& inputFiles,
                        const juce::File& outputFolder,
                        int targetWidth,
                        int targetHeight);
    ~ImgProcessorThread() override;

    /** The worker for one format of a job: writes into a folder named after the format's
        device inside outputRoot (created here; the root itself for an unnamed format) and
        shares the job's decoded sources. */
    static std::unique_ptr<ImgProcessorThread> forFormat (const OutputFormat& format,
                                                          const juce::StringArray& inputFiles,
                                                          const juce::File& outputRoot,
                                                          std::shared_ptr<SourceImageCache> sources);

    void run() override;

    /** Asks the worker to stop before its next file; safe from any thread. */
    void requestAbort() noexcept { abortRequested.store (1); }

    int getProcessedCount() const noexcept    { return processedCount.load(); }
    int getNumInputFiles() const noexcept     { return inputFiles.size(); }

    /** Decoded sources shared with the other workers of a job; set before the thread starts.
        Without it the worker decodes for itself. */
    void setSharedSources (std::shared_ptr<SourceImageCache> cache) { sources = std::move (cache); }

    /** Called on the worker thread with the fraction done (0 to 1) and a status text. */
    std::function<void (double, const juce::String&)> progressCallback;

    /** Called on the worker thread for every input that was not written, with the reason. */
    std::function<void (const juce::String& path, const juce::String& reason)> failureCallback;

    /** The names of the files a job takes as inputs. BMP files are listed too, though no
        decoder reads them: they are skipped and reported like any unreadable file. */
    static constexpr const char* inputFilePattern = "*.jpg;*.jpeg;*.png;*.bmp";

    /** True when a path's name matches inputFilePattern, in any case. */
    static bool isInputImageName (const juce::String& path);

    /** The output file for an input path: the input's name with the extension jpg, in the folder. */
    static juce::File outputFileFor (const juce::File& folder, const juce::String& inputPath);

    /** Encodes the canvas and puts it in place of the target only once it is complete. */
    static bool writeJpegReplacing (const juce::Image& canvas, const juce::File& target);

    static constexpr int streamBufferSize = 32768;

private:
    /** Writes one output; returns why it could not, or nothing when it was written. */
    juce::String processFile (const juce::Image& source, const juce::String& path);

    const juce::StringArray inputFiles;
    const juce::File outputFolder;
    const int targetWidth;
    const int targetHeight;

    std::shared_ptr<SourceImageCache> sources;
    std::atomic<int> processedCount { 0 };
    std::atomic<int> abortRequested { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImgProcessorThread)
};
