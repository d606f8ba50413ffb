/*
 * Turns bytes from small files or from a stream into text, refusing broken encodings with the line
 * they are on. TextFile::read() loads a bounded file and passes it to decode(), which picks UTF-16
 * or UTF-8 by the byte order mark and validates everything before it sets the text. PieceDecoder
 * does the UTF-16 part for input that arrives in pieces: add() keeps undecided bytes in pending
 * for the next call, and finish() must follow the last piece to report what is still left there.
 */
#include "core/TextFile.h"

#include "core/RegularFile.h"

#include <new>
#include <string>
#include <vector>

namespace
{
/** Counts lines as SafeXmlReader does: LF, CR LF and a lone CR each end one. */
struct LineCounter
{
    // Must see each character in order, after it was checked, so that an error names the line the
    // bad character is on. In CR LF the CR adds the line and previous keeps the LF from adding a
    // second.
    void step (juce::uint32 c) noexcept
    {
        if (c == '\n' && previous != '\r')
            ++line;
        else if (c == '\r')
            ++line;

        previous = c;
    }

    int line = 1;
    juce::uint32 previous = 0;
};

juce::String atLine (int line, const juce::String& reason)
{
    return "line " + juce::String (line) + ": " + reason;
}

juce::String hexByte (juce::uint8 byte)
{
    return "0x" + juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
}

// UTF-16 without its mark is taken for UTF-8, where a plain letter such as "A" (41 00) shows up as
// a byte followed by NUL.
const char* const nulReason = "a NUL byte, which text does not hold (UTF-16 needs its byte order mark)";

/** The length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms, no
    surrogates, nothing past U+10FFFF), or 0. */
size_t utf8SequenceLength (const juce::uint8* p, size_t available) noexcept
{
    const auto lead = p[0];

    if (lead < 0x80)
        return 1;

    size_t length = 0;
    // The range allowed for the second byte only, narrowed below for some lead bytes: E0 80 80
    // would be an overlong form, ED A0 80 the surrogate U+D800, and F4 90 80 80 past U+10FFFF.
    // Later bytes need only be 80 to BF.
    juce::uint8 low = 0x80, high = 0xbf;

    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    else
        return 0;

    // The length test comes first, so that p[1] and the bytes after it are not read past the end
    // of a cut-off sequence.
    if (available < length || p[1] < low || p[1] > high)
        return 0;

    for (size_t i = 2; i < length; ++i)
        if ((p[i] & 0xc0) != 0x80)
            return 0;

    return length;
}

juce::String decodeUtf8 (const juce::uint8* bytes, size_t size, juce::String& text)
{
    LineCounter lines;

    for (size_t i = 0; i < size;)
    {
        if (bytes[i] == 0)
            return atLine (lines.line, nulReason);

        const auto length = utf8SequenceLength (bytes + i, size - i);

        if (length == 0)
            return atLine (lines.line, "not UTF-8 text (byte " + hexByte (bytes[i]) + ")");

        // The lead byte is enough for counting, as CR and LF are single bytes and no longer
        // sequence starts with either.
        lines.step (bytes[i]);
        i += length;
    }

    // JUCE looks at the first byte even of an empty range, which may lie past the data.
    if (size > 0)
    {
        const auto* start = reinterpret_cast<const char*> (bytes);
        text = juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + size));
    }

    return {};
}

juce::String decodeUtf16 (const juce::uint8* bytes, size_t size, bool bigEndian, juce::String& text)
{
    const auto unit = [bytes, bigEndian] (size_t i)
    {
        return (juce::uint32) (bigEndian ? (bytes[i] << 8) | bytes[i + 1] : bytes[i] | (bytes[i + 1] << 8));
    };

    std::vector<juce::juce_wchar> characters;
    // At most one character per two bytes, plus the closing zero.
    characters.reserve (size / 2 + 1);
    LineCounter lines;

    for (size_t i = 0; i < size;)
    {
        if (size - i < 2)
            return atLine (lines.line, "the text ends in half a UTF-16 character");

        auto c = unit (i);
        i += 2;

        if (c >= 0xdc00 && c <= 0xdfff)
            return atLine (lines.line, "not UTF-16 text (a lone low surrogate)");

        if (c >= 0xd800 && c <= 0xdbff)
        {
            // With fewer than two bytes left, 0 stands in for the low half and fails the range
            // test, so a cut-off pair is reported as a lone high surrogate.
            const auto low = size - i >= 2 ? unit (i) : 0u;

            if (low < 0xdc00 || low > 0xdfff)
                return atLine (lines.line, "not UTF-16 text (a lone high surrogate)");

            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        }

        if (c == 0)
            return atLine (lines.line, "a NUL character, which text does not hold");

        lines.step (c);
        characters.push_back ((juce::juce_wchar) c);
    }

    // The string is built up to the first zero, which is why a NUL inside the text was refused
    // above instead of silently cutting it short.
    characters.push_back (0);
    text = juce::String (juce::CharPointer_UTF32 (characters.data()));
    return {};
}
} // namespace

// The limit plus one is passed on as an int, so maxBytes must stay below the largest int. The full
// buffer is allocated up front, however small the file is.
bool TextFile::read (const juce::File& file, size_t maxBytes, const char* what, juce::String& text, juce::String& error)
{
    text.clear();
    error.clear();

    // One byte more than allowed tells a file at the limit from one past it, whatever
    // size the file claims (a sparse one or a link to a device may claim anything).
    std::vector<char> bytes;

    try
    {
        bytes.resize (maxBytes + 1);
    }
    catch (const std::bad_alloc&)
    {
        error = "not enough memory to read the file";
        return false;
    }

    const auto count = RegularFile::readStart (file, bytes.data(), (int) bytes.size(), &error);

    if (count < 0)
        return false;

    if ((size_t) count > maxBytes)
    {
        error = "larger than " + describeSize ((juce::int64) maxBytes) + ", the most " + what + " may be";
        return false;
    }

    error = decode (bytes.data(), (size_t) count, text);
    return error.isEmpty();
}

juce::String TextFile::decode (const void* data, size_t size, juce::String& text)
{
    text.clear();
    const auto* bytes = static_cast<const juce::uint8*> (data);

    // FF and FE occur nowhere in valid UTF-8, so this test cannot mistake such text for UTF-16.
    if (size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
        return decodeUtf16 (bytes + 2, size - 2, bytes[0] == 0xfe, text);

    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        return decodeUtf8 (bytes + 3, size - 3, text);

    return decodeUtf8 (bytes, size, text);
}

juce::String TextFile::describeSize (juce::int64 bytes)
{
    // Largest unit first, and only when it divides evenly: 1048576 gives "1 MB", 1572864 gives
    // "1536 KB", and 0 falls through to "0 bytes".
    for (const auto& [unit, shift] : { std::pair ("GB", 30), std::pair ("MB", 20), std::pair ("KB", 10) })
        if (bytes > 0 && bytes % ((juce::int64) 1 << shift) == 0)
            return juce::String (bytes >> shift) + " " + unit;

    return juce::String (bytes) + " bytes";
}

juce::String TextFile::PieceDecoder::add (const void* data, size_t size, std::string& out)
{
    if (error.isNotEmpty())
        return error;

    const auto* bytes = static_cast<const char*> (data);

    if (kind == Kind::bytes)
    {
        out.append (bytes, size);
        return {};
    }

    pending.append (bytes, size);

    // The first two bytes settle what the text is.
    if (kind == Kind::unknown)
    {
        // A first piece of one byte cannot be judged yet; it waits in pending for the next add()
        // or for finish().
        if (pending.size() < 2)
            return {};

        const auto first = (juce::uint8) pending[0], second = (juce::uint8) pending[1];

        if (first == 0xff && second == 0xfe)
            kind = Kind::littleEndian;
        else if (first == 0xfe && second == 0xff)
            kind = Kind::bigEndian;
        else
        {
            // From here on pieces are passed through unchecked, a UTF-8 byte order mark included.
            kind = Kind::bytes;
            out += pending;
            pending.clear();
            return {};
        }

        pending.erase (0, 2);
    }

    return decodeUnits (out);
}

// Decodes the whole units in pending and leaves an incomplete tail for the next piece. On an
// error, out keeps the characters decoded before it.
juce::String TextFile::PieceDecoder::decodeUnits (std::string& out)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (pending.data());
    const auto unit = [bytes, bigEndian = kind == Kind::bigEndian] (size_t i)
    {
        return (juce::uint32) (bigEndian ? (bytes[i] << 8) | bytes[i + 1] : bytes[i] | (bytes[i + 1] << 8));
    };

    size_t i = 0;

    for (; pending.size() - i >= 2; i += 2)
    {
        auto c = unit (i);

        if (c >= 0xdc00 && c <= 0xdfff)
            return error = atLine (line, "not UTF-16 text (a lone low surrogate)");

        if (c >= 0xd800 && c <= 0xdbff)
        {
            // The low half may come with the next piece. Leaving before i, line and previous move
            // on lets the same high surrogate be decoded afresh then.
            if (pending.size() - i < 4)
                break;

            const auto low = unit (i + 2);

            if (low < 0xdc00 || low > 0xdfff)
                return error = atLine (line, "not UTF-16 text (a lone high surrogate)");

            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        }

        // Both fields outlive the call, so a CR ending one piece and an LF starting the next still
        // count as one line.
        if ((c == '\n' && previous != '\r') || c == '\r')
            ++line;

        previous = c;

        // NUL stays a NUL byte: it separates the entries of a -0 list.
        char encoded[4];
        const auto length = juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar) c);
        juce::CharPointer_UTF8 writer (encoded);
        writer.write ((juce::juce_wchar) c);
        out.append (encoded, length);
    }

    // Erased only after the loop, because bytes points into pending. What stays is at most three
    // bytes: a high surrogate and half a unit.
    pending.erase (0, i);
    return {};
}

juce::String TextFile::PieceDecoder::finish (std::string& out)
{
    if (error.isNotEmpty())
        return error;

    // Fewer than two bytes came in all, too few for a mark, so they go out as they are.
    if (kind == Kind::unknown)
    {
        out += pending;
        pending.clear();
        return {};
    }

    if (kind == Kind::bytes || pending.empty())
        return {};

    // One byte left is half a unit; two or three begin with a high surrogate whose partner never
    // came.
    return error = atLine (line, pending.size() == 1 ? "the text ends in half a UTF-16 character"
                                                     : "not UTF-16 text (a lone high surrogate)");
}
