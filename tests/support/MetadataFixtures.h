/*
 * Puts a noise JPEG on disk, then fills its EXIF, IPTC and XMP through Exiv2. Each block is built
 * in memory and handed to the image object, and one write at the end puts them all into the file.
 */
#pragma once

#include "imageio/JpegCodec.h"
#include "imageio/MetadataCopy.h"
#include "tests/support/TestHelpers.h"

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

inline juce::MemoryBlock jpegOf (const juce::Image& picture)
{
    juce::MemoryBlock bytes;
    /* A failed encode is recorded but does not stop the test; the bytes are returned all the same. */
    EXPECT_TRUE (JpegCodec::encode (picture, bytes));
    return bytes;
}

/** A 60 x 40 camera photo, turned by its orientation, with a thumbnail, an author and a place
    in each of EXIF, IPTC and XMP, the place also in a drone maker's own XMP namespace. */
inline juce::File writePhotoWithEverything (const juce::File& file)
{
    const auto picture = jpegOf (noiseImage (60, 40, 7));
    file.replaceWithData (picture.getData(), picture.getSize());

    MetadataCopy::prepare();
    auto image = Exiv2::ImageFactory::open (file.getFullPathName().toStdString());
    image->readMetadata();

    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Camera Maker";
    exif["Exif.Image.Artist"] = "Ada Author";
    exif["Exif.Image.Copyright"] = "(c) Ada Author";
    /* The casts choose the stored type: a 16-bit SHORT here, 32-bit LONGs for the dimensions. 6
       asks for a quarter turn clockwise, so the 60 x 40 pixels show as 40 x 60. */
    exif["Exif.Image.Orientation"] = uint16_t (6);
    exif["Exif.Photo.PixelXDimension"] = uint32_t (60);
    exif["Exif.Photo.PixelYDimension"] = uint32_t (40);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:00:00";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    /* Degrees, minutes and seconds as fractions: 52 + 31/60 is about 52.5167, which the XMP below
       gives as 52,31.0N and 52.5166. */
    exif["Exif.GPSInfo.GPSLatitude"] = "52/1 31/1 0/1";
    exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    exif["Exif.GPSInfo.GPSLongitude"] = "13/1 24/1 0/1";
    const auto thumbnail = jpegOf (noiseImage (8, 8, 3));
    Exiv2::ExifThumb (exif).setJpegThumbnail (static_cast<const Exiv2::byte*> (thumbnail.getData()), (long) thumbnail.getSize());
    /* This copies exif, so the thumbnail has to be in it by now. */
    image->setExifData (exif);

    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Byline"] = "Ada Author";
    iptc["Iptc.Application2.Copyright"] = "(c) Ada Author";
    iptc["Iptc.Application2.Keywords"] = "harbour";
    iptc["Iptc.Application2.City"] = "Berlin";
    iptc["Iptc.Application2.SubLocation"] = "Mitte";
    iptc["Iptc.Application2.CountryName"] = "Germany";
    image->setIptcData (iptc);

    /* Exiv2 rejects keys with an unknown prefix, so this comes before the drone-dji key is used. */
    Exiv2::XmpProperties::registerNs ("http://www.dji.com/drone-dji/1.0/", "drone-dji");
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.creator"] = "Ada Author";
    xmp["Xmp.dc.rights"] = "(c) Ada Author";
    xmp["Xmp.dc.subject"] = "harbour";
    xmp["Xmp.tiff.Orientation"] = "6";
    xmp["Xmp.exif.PixelXDimension"] = "60";
    xmp["Xmp.exif.GPSLatitude"] = "52,31.0N";
    xmp["Xmp.photoshop.City"] = "Berlin";
    xmp["Xmp.iptc.Location"] = "Mitte";
    xmp["Xmp.drone-dji.GpsLatitude"] = "52.5166";
    image->setXmpData (xmp);

    image->writeMetadata();
    return file;
}
