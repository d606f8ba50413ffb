#pragma once

#include "imageio/DecodeOptions.h"

#include <functional>
#include <optional>
#include <vector>

/** The readers of input images, each recognising its format by the first bytes: the one list
    of what Pixolune reads. The chooser's pattern, the drop filter, the folders of a job and the
    help page all come from it. Only these read inputs: JUCE's own loaders are not bounded and
    some crash on damaged files. */
class ImageDecoders final
{
public:
    ImageDecoders() = delete;

    struct Reader
    {
        const char* name;
        const char* extensions;   // the usual names' endings, ";"-separated, for the file chooser
        bool (*recognises) (const void* data, size_t size) noexcept;
        juce::Image (*decode) (const void* data, size_t size, const DecodeOptions& options, juce::String* error);
    };

    /** Every reader, in the order they are tried. */
    static const std::vector<Reader>& all();

    /** The reader for these bytes, or nullptr. */
    static const Reader* find (const void* data, size_t size);

    /** How many leading bytes `find` needs at most to recognise any format. */
    static constexpr size_t bytesToRecognise = 256;

    /** The reader for a file by its first bytes, or nullptr (also for folders, unreadable
        files and anything but a regular file, which is never waited for). */
    static const Reader* findForFile (const juce::File& file);

    /** True when a reader recognises the file's content, whatever its name. */
    static bool isImageFile (const juce::File& file) { return findForFile (file) != nullptr; }

    /** A file of a folder that is named like an image but is not opened, and why. */
    struct LeftOut
    {
        juce::File file;
        juce::String reason;
    };

    /** The images directly in a folder, sorted by name: files a reader recognises, and files
        named like an image, so that a damaged photo is reported rather than passed over.
        Hidden files are skipped; so are folders, links that loop or lead nowhere, FIFOs,
        sockets, devices and Windows device names, unopened, and those of them named like an
        image go to `refused` with the reason.
        Ends early, with what it has, once `shouldStop` says so. */
    static juce::Array<juce::File> imagesInFolder (const juce::File& folder, std::vector<LeftOut>* refused = nullptr,
                                                   const std::function<bool()>& shouldStop = {});

    /** True when the file's extension is one a reader lists, in any case. */
    static bool hasImageExtension (const juce::File& file);

    /** The names of all formats, as "PNG, JPEG or GIF". */
    static juce::String describeFormats();

    /** The file chooser's pattern, as "*.png;*.jpg;...". */
    static juce::String fileChooserPattern();

    /** Decodes bytes of any known format and turns the picture upright by its EXIF (or TIFF)
        orientation. A picture that must be turned reserves its memory twice, since turning
        copies it. Null with the reason in `error` when nothing recognises the bytes or the
        reader fails. */
    static juce::Image decode (const void* data, size_t size, const DecodeOptions& options, juce::String* error = nullptr);

    /** The upright size of the picture in these bytes (the file's start will often do), read
        from its header without decoding its pixels. Nullopt with the reason in `error` when
        nothing recognises the bytes or the header cannot be read from them. */
    static std::optional<juce::Point<int>> readSize (const void* data, size_t size, juce::String* error = nullptr);
};
