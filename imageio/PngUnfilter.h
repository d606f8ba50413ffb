#pragma once

#include <cstddef>
#include <cstdint>

/** Undoes the PNG row filters (None, Sub, Up, Average, Paeth) of whole, inflated scanlines.
    Debian's PNG libraries unfilter only the rows their own zlib streams give them; a file
    inflated in one piece by libdeflate needs this done beside them. */
namespace PngUnfilter
{
/** Unfilters one row in place: `row` holds `length` filtered bytes (the filter type byte
    already taken off), `previous` the unfiltered row above or null for the first row, and
    `bytesPerPixel` is 1 to 8. False, with the row untouched, for a filter type above 4. */
bool unfilterRow (uint8_t filterType, uint8_t* row, const uint8_t* previous, size_t length, int bytesPerPixel) noexcept;
} // namespace PngUnfilter
