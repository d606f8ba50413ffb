#include "imageio/MetadataCopy.h"

#include "core/NativePath.h"

bool MetadataCopy::parseMode (const juce::String& text, Mode& mode)
{
    const auto value = text.trim();

    for (const auto candidate : { Mode::none, Mode::copyright, Mode::noLocation, Mode::all })
    {
        if (value.equalsIgnoreCase (nameOf (candidate)))
        {
            mode = candidate;
            return true;
        }
    }

    return false;
}

juce::String MetadataCopy::nameOf (Mode mode)
{
    switch (mode)
    {
        case Mode::copyright:   return "copyright";
        case Mode::noLocation:  return "no-location";
        case Mode::all:         return "all";
        case Mode::none:        break;
    }

    return "none";
}

#if PIXOLUNE_WITH_EXIV2

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace
{
// Registering an XMP namespace, which reading a file may do, changes the toolkit's shared
// tables; the lock may be taken again by the thread that holds it.
std::recursive_mutex xmpLock;

void lockXmp (void*, bool lock)
{
    if (lock)
        xmpLock.lock();
    else
        xmpLock.unlock();
}
} // namespace

void MetadataCopy::prepare()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        // Its warnings about odd files would land on the batch command's stderr.
        Exiv2::LogMsg::setLevel (Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize (lockXmp, nullptr);
       #ifdef EXV_ENABLE_BMFF
        Exiv2::enableBMFF (true);
       #endif
    });
}

namespace
{
bool startsWith (const std::string& text, const char* prefix)
{
    return text.rfind (prefix, 0) == 0;
}

/** The property an XMP key is about, without its array index or structure field:
    "Xmp.iptcExt.LocationShown[1]/Iptc4xmpExt:City" gives "LocationShown". */
std::string topProperty (const std::string& key)
{
    const auto afterPrefix = key.find ('.', 4);
    const auto start = afterPrefix == std::string::npos ? 0 : afterPrefix + 1;
    const auto end = key.find_first_of ("[/", start);
    return key.substr (start, end == std::string::npos ? std::string::npos : end - start);
}

bool mentionsPlace (const std::string& key)
{
    // Any namespace, drones' and phones' own among them, that names a place in its keys; the
    // creator's contact address goes too, being a street address all the same.
    const auto lower = juce::String (key).toLowerCase();

    for (const auto* word : { "gps", "latitude", "longitude", "altitude", "location", "city", "country", "province",
                              "state", "sublocation", "geo" })
        if (lower.contains (word))
            return true;

    return false;
}

bool isLocationIptc (const std::string& key)
{
    for (const auto* name : { "Iptc.Application2.City", "Iptc.Application2.SubLocation", "Iptc.Application2.ProvinceState",
                              "Iptc.Application2.CountryCode", "Iptc.Application2.CountryName", "Iptc.Application2.LocationCode",
                              "Iptc.Application2.LocationName" })
        if (key == name)
            return true;

    return false;
}

bool isCopyrightExif (const std::string& key)
{
    return key == "Exif.Image.Artist" || key == "Exif.Image.Copyright" || key == "Exif.Image.XPAuthor";
}

bool isCopyrightIptc (const std::string& key)
{
    for (const auto* name : { "Iptc.Application2.Byline", "Iptc.Application2.BylineTitle", "Iptc.Application2.Copyright",
                              "Iptc.Application2.Credit", "Iptc.Application2.Source" })
        if (key == name)
            return true;

    return false;
}

bool isCopyrightXmp (const std::string& key)
{
    const auto property = topProperty (key);

    return startsWith (key, "Xmp.xmpRights.") || startsWith (key, "Xmp.plus.")
           || (startsWith (key, "Xmp.dc.") && (property == "creator" || property == "rights"))
           || (startsWith (key, "Xmp.photoshop.") && (property == "Credit" || property == "Source" || property == "AuthorsPosition"));
}

template <typename Data, typename Predicate>
void eraseWhere (Data& data, Predicate shouldErase)
{
    for (auto it = data.begin(); it != data.end();)
    {
        if (shouldErase (it->key()))
            it = data.erase (it);
        else
            ++it;
    }
}

void keepOnly (Exiv2::ExifData& exif, Exiv2::IptcData& iptc, Exiv2::XmpData& xmp, MetadataCopy::Mode mode)
{
    using Mode = MetadataCopy::Mode;

    // A maker note is the camera maker's private block, with previews of its own and, on some
    // phones, places; nothing in it can be rewritten for the output. The subject's position is
    // in the source's pixels.
    eraseWhere (exif, [] (const std::string& key)
    {
        return startsWith (key, "Exif.Thumbnail.") || startsWith (key, "Exif.Photo.MakerNote") || startsWith (key, "Exif.MakerNote.")
               || key == "Exif.Photo.InteroperabilityTag" || startsWith (key, "Exif.Iop.")
               || key == "Exif.Photo.SubjectLocation" || key == "Exif.Photo.SubjectArea"
               || ! (startsWith (key, "Exif.Image.") || startsWith (key, "Exif.Photo.") || startsWith (key, "Exif.GPSInfo."));
    });
    eraseWhere (xmp, [] (const std::string& key) { return startsWith (key, "Xmp.xmp.Thumbnails"); });

    if (mode == Mode::copyright)
    {
        eraseWhere (exif, [] (const std::string& key) { return ! isCopyrightExif (key); });
        eraseWhere (iptc, [] (const std::string& key) { return ! isCopyrightIptc (key); });
        eraseWhere (xmp, [] (const std::string& key) { return ! isCopyrightXmp (key); });
    }
    else if (mode == Mode::noLocation)
    {
        eraseWhere (exif, [] (const std::string& key) { return startsWith (key, "Exif.GPSInfo.") || key == "Exif.Image.GPSTag"; });
        eraseWhere (iptc, isLocationIptc);
        eraseWhere (xmp, mentionsPlace);
    }
}

void setIfPresent (Exiv2::ExifData& data, const char* key, const Exiv2::Value& value)
{
    const auto found = data.findKey (Exiv2::ExifKey (key));

    if (found != data.end())
        found->setValue (&value);
}

void setIfPresent (Exiv2::XmpData& data, const char* key, const Exiv2::Value& value)
{
    const auto found = data.findKey (Exiv2::XmpKey (key));

    if (found != data.end())
        found->setValue (&value);
}

void describeOutput (Exiv2::ExifData& exif, Exiv2::XmpData& xmp, int width, int height)
{
    // The pixels are turned upright before they are fitted.
    setIfPresent (exif, "Exif.Image.Orientation", Exiv2::UShortValue (1));
    setIfPresent (xmp, "Xmp.tiff.Orientation", Exiv2::XmpTextValue ("1"));

    // The output is sRGB whatever the source was.
    setIfPresent (exif, "Exif.Photo.ColorSpace", Exiv2::UShortValue (1));

    for (const auto* key : { "Exif.Image.ImageWidth", "Exif.Photo.PixelXDimension" })
        setIfPresent (exif, key, Exiv2::ULongValue ((uint32_t) width));

    for (const auto* key : { "Exif.Image.ImageLength", "Exif.Photo.PixelYDimension" })
        setIfPresent (exif, key, Exiv2::ULongValue ((uint32_t) height));

    for (const auto* key : { "Xmp.tiff.ImageWidth", "Xmp.exif.PixelXDimension" })
        setIfPresent (xmp, key, Exiv2::XmpTextValue (std::to_string (width)));

    for (const auto* key : { "Xmp.tiff.ImageLength", "Xmp.exif.PixelYDimension" })
        setIfPresent (xmp, key, Exiv2::XmpTextValue (std::to_string (height)));

    // Values the library fills in for an EXIF block: stated only where the source had one.
    if (! exif.empty())
    {
        exif["Exif.Image.Orientation"] = Exiv2::UShortValue (1);
        exif["Exif.Photo.PixelXDimension"] = Exiv2::ULongValue ((uint32_t) width);
        exif["Exif.Photo.PixelYDimension"] = Exiv2::ULongValue ((uint32_t) height);
    }
}
} // namespace

bool MetadataCopy::isAvailable() noexcept    { return true; }

juce::String MetadataCopy::copyInto (const juce::File& source, Mode mode, int width, int height, juce::MemoryBlock& encoded)
{
    if (mode == Mode::none)
        return {};

    try
    {
        prepare();

        Exiv2::ExifData exif;
        Exiv2::IptcData iptc;
        Exiv2::XmpData xmp;

        try
        {
            auto image = Exiv2::ImageFactory::open (NativePath::bytesOf (source), false);
            image->readMetadata();
            exif = image->exifData();
            iptc = image->iptcData();
            xmp = image->xmpData();
        }
        catch (const Exiv2::AnyError& e)
        {
            return "its metadata could not be read (" + juce::String (e.what()) + ")";
        }

        keepOnly (exif, iptc, xmp, mode);

        if (exif.empty() && iptc.empty() && xmp.empty())
            return {};

        describeOutput (exif, xmp, width, height);

        auto output = Exiv2::ImageFactory::open (static_cast<const Exiv2::byte*> (encoded.getData()), (long) encoded.getSize());
        output->readMetadata();

        // WebP has no place for IPTC; its text is in the XMP too when the source wrote both.
        if (output->mimeType() == "image/webp")
            iptc.clear();

        output->setExifData (exif);
        output->setIptcData (iptc);
        output->setXmpData (xmp);
        output->writeMetadata();

        auto& io = output->io();
        io.seek (0, Exiv2::BasicIo::beg);
        const auto size = (size_t) io.size();
        juce::MemoryBlock rewritten (size);

        if (io.read (static_cast<Exiv2::byte*> (rewritten.getData()), (long) size) != (long) size)
            return "its metadata could not be written";

        encoded.swapWith (rewritten);
        return {};
    }
    catch (const Exiv2::AnyError& e)
    {
        return "its metadata could not be written (" + juce::String (e.what()) + ")";
    }
    catch (const std::exception& e)
    {
        return "its metadata could not be written (" + juce::String (e.what()) + ")";
    }
}

#else

// The Windows build is made without Exiv2: only "none" is offered there.
bool MetadataCopy::isAvailable() noexcept    { return false; }

void MetadataCopy::prepare() {}

juce::String MetadataCopy::copyInto (const juce::File&, Mode mode, int, int, juce::MemoryBlock&)
{
    return mode == Mode::none ? juce::String() : juce::String ("this build keeps no metadata");
}

#endif
