#include "resize/ImgProcessorThread.h"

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

juce::File ImgProcessorThread::outputFileFor (const juce::File& folder, const juce::String& inputPath)
{
    return folder.getChildFile (juce::File (inputPath).getFileName()).withFileExtension ("jpg");
}

juce::Image ImgProcessorThread::renderCanvas (const juce::Image& source, int width, int height)
{
    juce::Image canvas (juce::Image::RGB, width, height, true, juce::NativeImageType());

    juce::Graphics g (canvas);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (source,
                 juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height),
                 juce::RectanglePlacement::centred);
    return canvas;
}

bool ImgProcessorThread::writeJpegReplacing (const juce::Image& canvas, const juce::File& target)
{
    // A folder of the output's name is only ever removed when empty.
    if (target.isDirectory() && ! target.deleteFile())
        return false;

    // The codec cannot survive a failing stream (it crashes inside the library), so the
    // JPEG is encoded in memory and only plain bytes meet the disk.
    juce::MemoryOutputStream encoded;

    if (! juce::JPEGImageFormat().writeImageToStream (canvas, encoded))
        return false;

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream stream (temp.getFile(), streamBufferSize);

        if (! stream.openedOk())
            return false;

        if (! stream.write (encoded.getData(), encoded.getDataSize()))
            return false;

        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    // Until here the old output, if any, is untouched; the temporary file goes when `temp` dies.
    return temp.overwriteTargetFileWithTemporary();
}

bool ImgProcessorThread::processFile (const juce::String& path)
{
    // A canvas of no area cannot be encoded; such a format writes nothing.
    if (targetWidth <= 0 || targetHeight <= 0)
        return false;

    const auto source = juce::ImageCache::getFromFile (juce::File (path));

    if (! source.isValid())
        return false;

    const auto canvas = renderCanvas (source, targetWidth, targetHeight);
    return writeJpegReplacing (canvas, outputFileFor (outputFolder, path));
}

void ImgProcessorThread::run()
{
    // The abort flag starts cleared and is not reset here: an abort that arrives before
    // the thread gets going must still stop it.
    processedCount.store (0);

    const auto total = inputFiles.size();

    for (const auto& path : inputFiles)
    {
        if (abortRequested.load() != 0)
            return;

        if (! processFile (path))
            continue;

        const auto count = ++processedCount;

        if (progressCallback)
            progressCallback ((double) count / (double) total,
                              juce::File (path).getFileName() + " " + juce::String (count) + "/" + juce::String (total));
    }

    if (processedCount.load() != total && progressCallback)
        progressCallback (1.0, "Done.");
}
