#include "resize/ImgProcessorThread.h"

#include "resize/FormatCatalog.h"
#include "resize/ImageResampler.h"
#include "resize/JpegCodec.h"

ImgProcessorThread::ImgProcessorThread (const juce::String& deviceName,
                                        const juce::StringArray& files,
                                        const juce::File& folder,
                                        int width,
                                        int height)
    : juce::Thread (deviceName),
      inputFiles (files),
      outputFolder (folder),
      targetWidth (width),
      targetHeight (height)
{
}

ImgProcessorThread::~ImgProcessorThread()
{
    // run() only watches its own abort flag, so this waits for the list to finish
    // unless the owner asked for an abort first.
    stopThread (-1);
}

std::unique_ptr<ImgProcessorThread> ImgProcessorThread::forFormat (const OutputFormat& format,
                                                                  const juce::StringArray& files,
                                                                  const juce::File& outputRoot,
                                                                  std::shared_ptr<SourceImageCache> sharedSources)
{
    const auto folderName = FormatCatalog::safeFolderName (format.deviceName);
    const auto folder = folderName.isEmpty() ? outputRoot : outputRoot.getChildFile (folderName);

    // A folder that cannot be made shows up as a write failure for every file.
    folder.createDirectory();

    auto worker = std::make_unique<ImgProcessorThread> (format.deviceName, files, folder, format.width, format.height);
    worker->setSharedSources (std::move (sharedSources));
    return worker;
}

bool ImgProcessorThread::isInputImageName (const juce::String& path)
{
    for (const auto& wildcard : juce::StringArray::fromTokens (inputFilePattern, ";", {}))
        if (path.endsWithIgnoreCase (wildcard.fromFirstOccurrenceOf ("*", false, false)))
            return true;

    return false;
}

juce::File ImgProcessorThread::outputFileFor (const juce::File& folder, const juce::String& inputPath)
{
    return folder.getChildFile (juce::File (inputPath).getFileName()).withFileExtension ("jpg");
}

bool ImgProcessorThread::writeJpegReplacing (const juce::Image& canvas, const juce::File& target)
{
    // A folder of the output's name is only ever removed when empty.
    if (target.isDirectory() && ! target.deleteFile())
        return false;

    // Encoded in memory first, so only complete, plain bytes meet the disk.
    juce::MemoryBlock encoded;

    if (! JpegCodec::encode (canvas, encoded))
        return false;

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream stream (temp.getFile(), streamBufferSize);

        if (! stream.openedOk())
            return false;

        if (! stream.write (encoded.getData(), encoded.getSize()))
            return false;

        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    // Until here the old output, if any, is untouched; the temporary file goes when `temp` dies.
    return temp.overwriteTargetFileWithTemporary();
}

juce::String ImgProcessorThread::processFile (const juce::Image& source, const juce::String& path)
{
    // A canvas of no area cannot be encoded; such a format writes nothing.
    if (targetWidth <= 0 || targetHeight <= 0)
        return "the format has no area (" + juce::String (targetWidth) + " x " + juce::String (targetHeight) + ")";

    if (! source.isValid())
        return juce::File (path).existsAsFile() ? "not a readable PNG, JPEG or GIF image" : "the file does not exist";

    const auto canvas = ImageResampler::fitCentredOnBlack (source, targetWidth, targetHeight);

    if (! writeJpegReplacing (canvas, outputFileFor (outputFolder, path)))
        return "could not be written to " + outputFolder.getFullPathName();

    return {};
}

void ImgProcessorThread::run()
{
    // The abort flag starts cleared and is not reset here: an abort that arrives before
    // the thread gets going must still stop it.
    processedCount.store (0);

    if (sources == nullptr)
        sources = std::make_shared<SourceImageCache> (inputFiles, 1);

    const auto total = inputFiles.size();
    const auto aborted = [this] { return abortRequested.load() != 0; };

    for (int index = 0; index < total; ++index)
    {
        if (aborted())
        {
            // Let the other workers of the job go on without waiting for this one.
            sources->releaseFrom (index);
            return;
        }

        const auto& path = inputFiles[index];
        const auto wantsPixels = targetWidth > 0 && targetHeight > 0;
        const auto source = wantsPixels ? sources->acquire (index, aborted) : juce::Image();
        const auto failure = processFile (source, path);
        sources->release (index);

        if (failure.isNotEmpty())
        {
            if (failureCallback)
                failureCallback (path, failure);
            continue;
        }

        const auto count = ++processedCount;

        if (progressCallback)
            progressCallback ((double) count / (double) total,
                              juce::File (path).getFileName() + " " + juce::String (count) + "/" + juce::String (total));
    }

    if (processedCount.load() != total && progressCallback)
        progressCallback (1.0, "Done.");
}
