#include "fuzz/FuzzTargets.h"

#include "core/TextFile.h"
#include "imageio/ExifOrientation.h"
#include "imageio/ImageDecoders.h"
#include "resize/FormatCatalog.h"
#include "uiframework/PluginUI.h"
#include "widgets/QelHtmlTextEdit.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace
{
// Files are read as the program reads them: through a stream, which ends the text safely.
juce::String textOf (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    return stream.readEntireStreamAsString();
}

void check (bool promise)
{
    if (! promise)
        std::abort();
}

void formats (const uint8_t* data, size_t size)
{
    // Decoded as Formats.xml is: strictly, refusing bytes that are not text.
    juce::String text;

    if (TextFile::decode (data, size, text).isNotEmpty())
        return;

    FormatCatalog catalog;
    const auto loaded = catalog.loadFromText (text);
    check (loaded != catalog.getLoadError().isNotEmpty());

    for (const auto& format : catalog.getFormats())
    {
        const auto folder = FormatCatalog::safeFolderName (format.deviceName);
        check (folder != "." && folder != ".." && ! folder.containsChar ('/'));

        // A usable name is short and holds nothing a folder or a terminal would take for a command.
        if (format.isUsable())
        {
            const auto name = format.deviceName.trim();
            check (name.getNumBytesAsUTF8() <= FormatCatalog::maxDeviceNameBytes);

            for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
                check (*p >= 0x20 && (*p < 0x7f || *p > 0x9f) && (*p < 0xd800 || *p > 0xdfff));
        }
    }
    catalog.getProblems();
}

void userInterface (const uint8_t* data, size_t size)
{
    PluginUI ui;
    ui.loadDescription (textOf (data, size));

    // Painting is where huge numbers used to cost minutes; a small clip keeps it honest but quick.
    juce::Image canvas (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (canvas);
    ui.paintEntireComponent (g, false);
}

void html (const uint8_t* data, size_t size)
{
    QelHtmlTextEdit view;
    view.setSize (200, 200);
    view.appendHtml (textOf (data, size));

    const auto length = view.getTextEditor()->getTotalNumChars();
    check (view.getTextPosition() <= length);
    for (const auto& link : view.getLinks())
        check (0 <= link.start && link.start <= link.end && link.end <= length);
}

void exif (const uint8_t* data, size_t size)
{
    for (const auto orientation : { ExifOrientation::readOrientation (data, size),
                                    ExifOrientation::readJpegOrientation (data, size),
                                    ExifOrientation::readPngOrientation (data, size) })
        check (1 <= orientation && orientation <= 8);
}

// Every image target takes the job's own path; the targets differ in their seeds only.
void image (const uint8_t* data, size_t size)
{
    DecodeOptions options;
    options.maxPixels = FuzzTargets::maxPixels;

    juce::String error;
    const auto picture = ImageDecoders::decode (data, size, options, &error);
    // Bytes no reader recognises fail without a reason: the caller names the formats it knows.
    if (ImageDecoders::find (data, size) != nullptr)
        check (picture.isValid() != error.isNotEmpty());
    else
        check (! picture.isValid());
    if (picture.isValid())
        check ((int64_t) picture.getWidth() * picture.getHeight() <= FuzzTargets::maxPixels);
}

const FuzzTargets::Target targets[] = {
    { "formats", formats, false },
    { "ui", userInterface, true },
    { "html", html, true },
    { "exif", exif, false },
    { "jpeg", image, false },
    { "png", image, false },
    { "gif", image, false },
    { "bmp", image, false },
    { "webp", image, false },
    { "tiff", image, false },
    { "heif", image, false },
};
} // namespace

const FuzzTargets::Target* FuzzTargets::begin() noexcept { return std::begin (targets); }
const FuzzTargets::Target* FuzzTargets::end() noexcept   { return std::end (targets); }

const FuzzTargets::Target* FuzzTargets::find (const char* name) noexcept
{
    for (const auto& target : targets)
        if (std::strcmp (target.name, name) == 0)
            return &target;
    return nullptr;
}
