#pragma once

#include <juce_core/juce_core.h>

/** The program's own small texts (Formats.xml, the settings file): read only from a regular
    file, never more than a limit, and decoded strictly, so that a FIFO, a device, a huge file
    or bytes that are not text end at once with a named reason instead of a hang, a crash or
    garbage. */
class TextFile final
{
public:
    TextFile() = delete;

    static constexpr size_t oneMegabyte = (size_t) 1 << 20;

    /** Reads and decodes the whole file, at most maxBytes of it. False with the reason in
        `error`: why it is not a regular file that can be read ("a FIFO, not a regular file"),
        "larger than 1 MB, the most <what> may be", or decode's reason. An empty file gives
        true and an empty text. */
    static bool read (const juce::File& file, size_t maxBytes, const char* what, juce::String& text, juce::String& error);

    /** UTF-8 (after an optional byte order mark), or UTF-16 after its byte order mark. The
        reason, with the 1-based line, when the bytes are not such text or hold a NUL; empty
        and `text` set when they are. */
    static juce::String decode (const void* data, size_t size, juce::String& text);

    /** "1 MB", "64 KB", "4 GB" for whole numbers of those, else the bytes ("1000 bytes"). */
    static juce::String describeSize (juce::int64 bytes);

    /** A text read in pieces (a list from a pipe, of any length) that may be UTF-16, as
        PowerShell 5 and Notepad write it: when it starts with a UTF-16 byte order mark, its
        characters come out as UTF-8 without the mark, a character split over pieces
        included; any other text comes out byte for byte. */
    class PieceDecoder final
    {
    public:
        /** Appends to `out` what the piece gives. The reason, with the 1-based line, once the
            UTF-16 is broken (a lone surrogate), and the same reason from then on. */
        juce::String add (const void* data, size_t size, std::string& out);

        /** Ends the text: the reason when it ends inside a character. */
        juce::String finish (std::string& out);

    private:
        enum class Kind { unknown, bytes, littleEndian, bigEndian };

        juce::String decodeUnits (std::string& out);

        Kind kind = Kind::unknown;
        std::string pending;             // bytes not yet settled: the start, half a unit, a high surrogate
        int line = 1;
        juce::uint32 previous = 0;
        juce::String error;
    };
};
