#pragma once

#include <cstddef>
#include <cstdint>

/** Undoes the PNG row filters (None, Sub, Up, Average, Paeth) of whole, inflated scanlines.
    Debian's PNG libraries unfilter only the rows their own zlib streams give them; pixel data
    inflated in one piece by libdeflate needs this done beside them. */
namespace PngUnfilter
{
/** Unfilters one row of `length` bytes (the filter type byte already taken off) from
    `filtered` into `out`, which may be the same bytes or start before them (each byte is read
    before any byte at or after it is written), never after. `previous` is the unfiltered row
    above, apart from both, or null for the first row; `bytesPerPixel` is 1 to 8. False, with
    nothing written, for a filter type above 4. */
bool unfilterRow (uint8_t filterType, const uint8_t* filtered, uint8_t* out, const uint8_t* previous, size_t length,
                  int bytesPerPixel) noexcept;
} // namespace PngUnfilter
