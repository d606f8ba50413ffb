/*
 * Pins down how text reaches the program: whole files decoded from UTF-8 or UTF-16, pipes and
 * FIFOs read as a stream, and file lists cut into entries. Tables of cases pair an input with the
 * expected output and the exact error wording, where an empty error means success. The piecewise
 * readers get the same data through add, cut at several sizes, then finish, and must reach the
 * same result each time. FIFOs, sockets and ordinary files are made in a temporary directory that
 * belongs to the test.
 */
#include <gtest/gtest.h>

#include "core/StreamedFile.h"
#include "core/TextFile.h"
#include "core/TextHelpers.h"
#include "resize/FileList.h"
#include "tests/support/OddFiles.h"
#include "tests/support/TestHelpers.h"

#include <thread>

namespace
{
// The size is given by hand because a const char* alone would end at the first NUL, and UTF-16
// data is full of them. It leaves out the literal's own terminator: the mark and the four
// characters of <a/> make 10 bytes.
std::string bytes (const char* text, size_t size)
{
    return std::string (text, size);
}

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

TEST (TextFile, DecodesUtf8AndUtf16StrictlyAndNamesTheLine)
{
    const struct
    {
        std::string data;
        juce::String text;   // when decoded
        const char* error;
    } cases[] = {
        { "plain\r\ntext", "plain\r\ntext", "" },
        { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", utf8 ("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7"), "" },
        { "\xef\xbb\xbf<a/>", "<a/>", "" },
        { bytes ("\xff\xfe<\0a\0/\0>\0", 10), "<a/>", "" },
        { bytes ("\xfe\xff\0<\0\xe9\xd8\x3d\xdc\xf7", 10), utf8 ("<\xc3\xa9\xf0\x9f\x93\xb7"), "" },
        { "", "", "" },

        { "a\n\nb\xff", {}, "line 3: not UTF-8 text (byte 0xFF)" },
        { "a\rb\r\nc\xc3(", {}, "line 3: not UTF-8 text (byte 0xC3)" },          // a lone CR ends a line too
        { "\xc0\x80", {}, "line 1: not UTF-8 text (byte 0xC0)" },                 // overlong NUL
        { "\xe0\x80\xaf", {}, "line 1: not UTF-8 text (byte 0xE0)" },             // overlong slash
        { "\xed\xa0\x80", {}, "line 1: not UTF-8 text (byte 0xED)" },             // a surrogate
        { "\xf4\x90\x80\x80", {}, "line 1: not UTF-8 text (byte 0xF4)" },         // past U+10FFFF
        { "\xf8\x88\x80\x80\x80", {}, "line 1: not UTF-8 text (byte 0xF8)" },
        { "x\x80", {}, "line 1: not UTF-8 text (byte 0x80)" },                    // a lone continuation byte
        { "ends in \xe2\x82", {}, "line 1: not UTF-8 text (byte 0xE2)" },         // cut short
        { "Latin-1 caf\xe9\n", {}, "line 1: not UTF-8 text (byte 0xE9)" },
        { bytes ("a\n\0b", 4), {}, "line 2: a NUL byte, which text does not hold (UTF-16 needs its byte order mark)" },
        { bytes ("<\0a\0", 4), {}, "line 1: a NUL byte, which text does not hold (UTF-16 needs its byte order mark)" },
        { bytes ("\xff\xfe\n\0\0\xdc", 6), {}, "line 2: not UTF-16 text (a lone low surrogate)" },
        { bytes ("\xff\xfe\0\xd8x\0", 6), {}, "line 1: not UTF-16 text (a lone high surrogate)" },
        { bytes ("\xff\xfe\0\xd8", 4), {}, "line 1: not UTF-16 text (a lone high surrogate)" },
        { bytes ("\xff\xfex\0y", 5), {}, "line 1: the text ends in half a UTF-16 character" },
        { bytes ("\xfe\xff\0a\0\0", 6), {}, "line 1: a NUL character, which text does not hold" },
    };

    for (const auto& c : cases)
    {
        // A leftover value shows that decode replaces its output on failure too: the refused rows
        // expect an empty text, not "stale".
        juce::String text ("stale");
        EXPECT_EQ (TextFile::decode (c.data.data(), c.data.size(), text), c.error) << juce::String::toHexString (c.data.data(), (int) c.data.size());
        EXPECT_EQ (text, c.text) << juce::String::toHexString (c.data.data(), (int) c.data.size());
    }
}

// None of them may wait or read more than the limit allows, whatever the file claims to be.
TEST (TextFile, ReadsOnlyARegularFileWithinItsLimit)
{
    ScopedTempDirectory tmp;
    OddFiles odd;
    const auto file = [&tmp] (const char* name, const std::string& content)
    {
        const auto f = tmp.dir.getChildFile (name);
        f.create();

        if (! content.empty())   // JUCE deletes a file given nothing
            f.replaceWithData (content.data(), content.size());

        return f;
    };

    // Sparse: claims 2 GiB, takes no room.
    const auto huge = tmp.dir.getChildFile ("huge.xml");
    ASSERT_TRUE (huge.create().wasOk());
    // truncate lengthens the file without writing data. The cast applies before the shift, so the
    // 2147483648 is worked out in off_t; a 32-bit int could not hold it.
    ASSERT_EQ (truncate (huge.getFullPathName().toRawUTF8(), (off_t) 2 << 30), 0);
    tmp.dir.getChildFile ("folder").createDirectory();

    // The limit is inclusive: 16 bytes are read, 17 are refused. The link is expected to be
    // reported as a device, so what counts is where a link leads.
    const struct
    {
        juce::File file;
        const char* text;
        const char* error;
    } cases[] = {
        { file ("fits.txt", std::string (16, 'x')), "xxxxxxxxxxxxxxxx", "" },
        { file ("empty.txt", ""), "", "" },
        { file ("over.txt", std::string (17, 'x')), "", "larger than 16 bytes, the most a test text may be" },
        { huge, "", "larger than 16 bytes, the most a test text may be" },
        { file ("latin1.txt", "caf\xe9"), "", "line 1: not UTF-8 text (byte 0xE9)" },
        { odd.fifo (tmp.dir.getChildFile ("fifo.txt")), "", "a FIFO, not a regular file" },
        { OddFiles::link (tmp.dir.getChildFile ("zero.txt")), "", "a device, not a regular file" },
        { juce::File ("/dev/zero"), "", "a device, not a regular file" },
        { OddFiles::socket (tmp.dir.getChildFile ("s.txt")), "", "a socket, not a regular file" },
        { tmp.dir.getChildFile ("folder"), "", "a folder, not a file" },
        { tmp.dir.getChildFile ("missing.txt"), "", "the file does not exist" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        juce::String text ("stale"), error ("stale");
        EXPECT_EQ (TextFile::read (c.file, 16, "a test text", text, error), *c.error == 0);
        EXPECT_EQ (text, c.text);
        EXPECT_EQ (error, c.error);
    }

    EXPECT_FALSE (odd.hadToLetGo());
}

TEST (TextFile, SizesAreSaidInTheirLargestWholeUnit)
{
    // A unit is used only when it divides the size evenly: 65536 is 64 times 1024, while 1000
    // stays in bytes. Zero divides by every unit, yet must come out as bytes.
    const std::pair<juce::int64, const char*> cases[] = {
        { (juce::int64) 1 << 20, "1 MB" }, { (juce::int64) 4 << 30, "4 GB" }, { 65536, "64 KB" }, { 1000, "1000 bytes" }, { 0, "0 bytes" },
    };

    for (const auto& [size, text] : cases)
        EXPECT_EQ (TextFile::describeSize (size), text) << size;
}

// What read returns decides each check here: a positive count is data, 0 is the end, and -1 is a
// failure whose reason getError gives.
TEST (StreamedFile, PipesAreReadAsTheyComeAndAFifoWithoutWriterIsGivenUp)
{
    ScopedTempDirectory tmp;
    OddFiles odd;
    char buffer[64] {};

    // No program ever opens it: given up after the wait, with the reason.
    {
        StreamedFile nobody (odd.fifo (tmp.dir.getChildFile ("nobody")), 300);
        EXPECT_EQ (nobody.getError(), "");
        EXPECT_EQ (nobody.read (buffer, sizeof (buffer)), -1);
        EXPECT_EQ (nobody.getError(), "no program opened the FIFO for writing within 300 ms");
    }

    // A writer that holds the FIFO open longer than the wait before it writes is waited for.
    {
        const auto fifo = odd.fifo (tmp.dir.getChildFile ("slow"));
        StreamedFile slow (fifo, 300);
        // The thread's open blocks until the FIFO has a reader. It then stays silent for 800 ms,
        // well past the stream's 300 ms, so the limit must apply to a writer turning up and not to
        // its first byte.
        std::thread writer ([fifo]
                            {
                                const auto fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY);
                                juce::Thread::sleep (800);
                                [[maybe_unused]] const auto written = ::write (fd, "a.png\n", 6);
                                ::close (fd);
                            });

        std::string read;

        // Both the end (0) and a failure (-1) leave the loop, so the empty error checked below is
        // what proves a proper end.
        for (juce::int64 count; (count = slow.read (buffer, sizeof (buffer))) > 0;)
            read.append (buffer, (size_t) count);

        // Destroying a std::thread that is still joinable ends the process, so nothing that can
        // return early, such as an ASSERT, may come before this.
        writer.join();
        EXPECT_EQ (slow.getError(), "");
        EXPECT_EQ (read, "a.png\n");
    }

    // A pipe whose writer is gone already (as <(...) of a command that printed nothing) ends at once.
    {
        int ends[2] {};
        ASSERT_EQ (pipe (ends), 0);
        ::close (ends[1]);
        // The path names the descriptor by number, so the read end must stay open until the read
        // is done. With a wait of 60 s and a bound of 30 s, a stream that sat out its wait fails
        // clearly.
        StreamedFile gone (juce::File ("/dev/fd/" + juce::String (ends[0])), 60000);
        const auto started = juce::Time::getMillisecondCounter();
        EXPECT_EQ (gone.read (buffer, sizeof (buffer)), 0);
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 30000u) << "waited for a writer that cannot come";
        ::close (ends[0]);
    }

    const std::pair<juce::File, const char*> refused[] = {
        { juce::File ("/dev/zero"), "a device, not a regular file or a pipe" },
        { OddFiles::socket (tmp.dir.getChildFile ("s")), "a socket, not a regular file or a pipe" },
        { tmp.dir, "a folder, not a regular file or a pipe" },
        { tmp.dir.getChildFile ("missing"), "the file does not exist" },
    };

    for (const auto& [file, reason] : refused)
    {
        StreamedFile stream (file);
        EXPECT_EQ (stream.getError(), reason) << file.getFullPathName();
        EXPECT_EQ (stream.read (buffer, sizeof (buffer)), -1) << file.getFullPathName();
    }

    EXPECT_FALSE (odd.hadToLetGo());
}

// A list arrives in pieces of any size; every way of cutting it must give what the whole gives.
TEST (FileList, PiecesOfAnySizeGiveTheSameEntriesAndRefusals)
{
    const std::string longLine (FileList::maxEntryBytes + 1, 'x');
    // The limit is inclusive and the line end does not count towards it. CR LF follows this line
    // below, so the entry can look one byte too long until the LF shows that the CR was not part
    // of it.
    const std::string longestLine (FileList::maxEntryBytes, 'x');

    // Some literals are split because a hex escape takes in every hex digit after it: without the
    // split, the a after \xbf would become part of the escape. Where an entry is too long, the
    // empty one before it still counts, which makes the long one the third.
    const struct
    {
        std::string data;
        bool nul;
        juce::StringArray paths;
        juce::String error;
    } cases[] = {
        { "a.png\r\nb.png\r\n", false, { "a.png", "b.png" }, "" },
        { "\xef\xbb\xbf" "a.png\nb.png", false, { "a.png", "b.png" }, "" },          // Notepad's UTF-8 mark
        { bytes ("\xef\xbb\xbf" "a\0b\0", 7), true, { utf8 ("\xef\xbb\xbf" "a"), "b" }, "" },   // NUL lists are bytes only
        { "ab", false, { "ab" }, "" },
        { "\xef\xbb\xbf", false, {}, "" },
        { "x\n" + longestLine + "\r\n", false, { "x", longestLine }, "" },
        { "x\n\n" + longLine + "\n", false, {}, "line 3 is longer than 64 KB, longer than any path can be" },
        { bytes ("a\0\0", 3) + longLine, true, {}, "entry 3 is longer than 64 KB, longer than any path can be" },
        { bytes ("\xff\xfe" "a\0\n\0", 6), false, {}, "it is UTF-16 text (it starts with a UTF-16 byte order mark); give the list as UTF-8, for instance through iconv -f UTF-16 -t UTF-8" },
        { bytes ("\xfe\xff\0a", 4), true, {}, "it is UTF-16 text (it starts with a UTF-16 byte order mark); give the list as UTF-8, for instance through iconv -f UTF-16 -t UTF-8" },
        { "\xff\xfe", false, {}, "it is UTF-16 text (it starts with a UTF-16 byte order mark); give the list as UTF-8, for instance through iconv -f UTF-16 -t UTF-8" },
        { bytes ("a\nb\0", 4), false, {}, "it holds NUL bytes; give -0 for a NUL-separated list" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.data.substr (0, 40)).toStdString());

        // The first size hands everything over in one call, 1 cuts between all bytes, and the
        // others move the cuts around within marks, CR LF pairs and long lines.
        for (size_t pieceSize : { c.data.size() + 1, (size_t) 1, (size_t) 2, (size_t) 3, (size_t) 7 })
        {
            FileList list (c.nul);
            juce::StringArray paths;
            juce::String error;

            for (size_t at = 0; at < c.data.size() && error.isEmpty(); at += pieceSize)
                error = list.add (c.data.data() + at, juce::jmin (pieceSize, c.data.size() - at), paths);

            // An entry with no separator after it, like ab, is only known to be complete here.
            // After a refusal finish is skipped, so the first error is the one compared.
            if (error.isEmpty())
                error = list.finish (paths);

            EXPECT_EQ (error, c.error) << "pieces of " << pieceSize;

            // Paths are compared only on success: entries taken before a refusal may stay in the
            // array, and their number can depend on where the cuts fell.
            if (c.error.isEmpty())
                EXPECT_EQ (paths, c.paths) << "pieces of " << pieceSize;
        }
    }
}

// PowerShell's UTF-16 lists arrive in pieces too: a mark, a unit or a surrogate pair may be cut anywhere.
TEST (TextFile, PieceDecoderTurnsUtf16IntoUtf8AndPassesOtherTextAsItIs)
{
    // The first row holds a surrogate pair: 3d d8 00 de is D83D DE00 in little-endian, and 0x10000
    // + (0x3D << 10) + 0x200 gives U+1F600, which is f0 9f 98 80 in UTF-8. Text without a UTF-16
    // mark passes byte for byte, so an invalid 0xFF in it is no error here.
    const struct
    {
        std::string data;
        std::string out;
        juce::String error;
    } cases[] = {
        { bytes ("\xff\xfe" "a\0\xfc\0\r\0\n\0\x3d\xd8\x00\xde" "\x16\x04", 16), "a\xc3\xbc\r\n\xf0\x9f\x98\x80\xd0\x96", "" },
        { bytes ("\xfe\xff" "\0a\x65\xe5", 6), "a\xe6\x97\xa5", "" },                  // big-endian, a CJK character
        { bytes ("\xff\xfe" "a\0\0\0b\0", 8), bytes ("a\0b", 3), "" },                       // NUL stays, for -0 lists
        { "plain \xff bytes\n", "plain \xff bytes\n", "" },
        { "\xef\xbb\xbf" "a", "\xef\xbb\xbf" "a", "" },                                      // the list drops this mark itself
        { "x", "x", "" },
        { "\xff\xfe", "", "" },
        { bytes ("\xff\xfe" "a\0\n\0\0\xdc", 8), "", "line 2: not UTF-16 text (a lone low surrogate)" },
        { bytes ("\xff\xfe" "\0\xd8" "b\0", 6), "", "line 1: not UTF-16 text (a lone high surrogate)" },
        { bytes ("\xff\xfe" "\0\xd8", 4), "", "line 1: not UTF-16 text (a lone high surrogate)" },
        { bytes ("\xff\xfe" "a\0b", 5), "", "line 1: the text ends in half a UTF-16 character" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.data.data(), (int) c.data.size()).toStdString());

        // Odd sizes split the two-byte units themselves: with 3, the first piece ends in half a
        // unit, which the decoder must carry over to the next call.
        for (size_t pieceSize : { c.data.size() + 1, (size_t) 1, (size_t) 3 })
        {
            TextFile::PieceDecoder decoder;
            std::string out;
            juce::String error;

            for (size_t at = 0; at < c.data.size() && error.isEmpty(); at += pieceSize)
                error = decoder.add (c.data.data() + at, juce::jmin (pieceSize, c.data.size() - at), out);

            // Leftovers show here: a high surrogate or a single byte still waiting for its other
            // half becomes an error.
            if (error.isEmpty())
                error = decoder.finish (out);

            EXPECT_EQ (error, c.error) << "pieces of " << pieceSize;

            if (c.error.isEmpty())
                EXPECT_EQ (out, c.out) << "pieces of " << pieceSize;
        }
    }
}

TEST (FileList, AListLargerThanTheLimitIsRefusedAndStaysRefused)
{
    FileList list (true, 10);
    juce::StringArray paths;
    EXPECT_EQ (list.add ("a\0b\0", 4, paths), "");
    // The first piece used 4 of the 10 bytes, and these 7 would make 11. The 2 bytes after them
    // would fit beside the first 4, so their refusal shows that the state is final.
    EXPECT_EQ (list.add ("cdefgh\0", 7, paths), "the list is larger than 10 bytes, the most a list may be");
    EXPECT_EQ (list.add ("i\0", 2, paths), "the list is larger than 10 bytes, the most a list may be");
    EXPECT_EQ (list.finish (paths), "the list is larger than 10 bytes, the most a list may be");
    EXPECT_EQ (paths, juce::StringArray ({ "a", "b" }));
    EXPECT_EQ (FileList::defaultMaxBytes, (juce::int64) 4 << 30);
}

// Messages quote what a person wrote exactly as written, quotes inside it included.
// FormatMessage ends its texts with a full stop and CR LF; a reason goes on after them.
TEST (TextHelpers, SystemMessagesBecomeReasonsWithoutLineBreakOrFullStop)
{
    // The characters to drop can come mixed, as a full stop, a space and CR LF, or repeated, as in
    // "Wait..."; a message made of nothing else becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        { "Access denied.\r\n", "Access denied" },
        { "The system cannot find the path specified. \r\n", "The system cannot find the path specified" },
        { "Permission denied", "Permission denied" },
        { "Wait...\n", "Wait" },
        { "\r\n", "" },
    };

    for (const auto& [message, reason] : cases)
        EXPECT_EQ (TextHelpers::asReason (message), reason) << message;
}

TEST (TextHelpers, InQuotesKeepsTheTextAsItIs)
{
    // Quotes inside the text are neither escaped nor doubled, so the result is for reading, not
    // for parsing back.
    const std::pair<juce::String, juce::String> cases[] = {
        { "VGA", "\"VGA\"" },
        { "", "\"\"" },
        { "5\"", "\"5\"\"" },
        { "\"Full HD\"", "\"\"Full HD\"\"" },
    };

    for (const auto& [text, quoted] : cases)
        EXPECT_EQ (TextHelpers::inQuotes (text), quoted) << text;
}
