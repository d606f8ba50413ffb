/*
 * Sends file names that are not valid UTF-8, or that hold control characters, through the path
 * strings, the naming of outputs, the batch command, a drop and the main window, and expects the
 * same bytes at the far end. Names start as std::string bytes, become JUCE strings through
 * NativePath, and are turned back into bytes for comparison. The helpers create, find and remove
 * files with POSIX calls, because JUCE's own file calls may not reach such names. What people read
 * is checked separately: there, bad bytes and controls must appear as visible marks.
 */
#include <gtest/gtest.h>

#include "batch/BatchCommand.h"
#include "core/NativePath.h"
#include "mainscreen/MainComponent.h"
#include "resize/OutputPaths.h"
#include "tests/support/TestHelpers.h"
#include "uiframework/PluginUI.h"
#include "widgets/QelTableList.h"

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; spawnBatch passes it on so that the child gets the
// test's environment.
extern char** environ;

namespace
{
// Gives the characters as numbers, so that an escape such as 0xDC80 can be compared exactly. It
// stops at the first null.
std::vector<juce::juce_wchar> codePointsOf (const juce::String& text)
{
    std::vector<juce::juce_wchar> points;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        points.push_back (p.getAndAdvance());
    return points;
}

/** True when the bytes are valid UTF-8 (read back by the strict decoder, nothing escaped). */
bool isValidUtf8 (const std::string& bytes)
{
    // fromBytes turns a byte it cannot decode into an escape, so one escape is proof of invalid
    // input: "a\xff" becomes 'a', 0xDCFF and gives false.
    for (const auto c : codePointsOf (NativePath::fromBytes (bytes)))
        if (NativePath::isEscapedByte (c))
            return false;

    // codePointsOf ends at a null, so a null byte has to be looked for in the bytes themselves.
    return bytes.find ('\0') == std::string::npos;
}

bool existsAsBytes (const std::string& path)
{
    struct stat info {};
    // lstat does not follow links, so a symbolic link in place of an output does not count as a
    // written file.
    return ::lstat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode);
}

void writeBytes (const std::string& path, const juce::MemoryBlock& data)
{
    const auto fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A fatal assertion returns from this helper alone, which is why it returns void; the calling
    // test goes on with its failure recorded.
    ASSERT_GE (fd, 0) << path;
    EXPECT_EQ (::write (fd, data.getData(), data.getSize()), (ssize_t) data.getSize());
    ::close (fd);
}

/** A temporary folder removed by the bytes of its names, which JUCE's own removal cannot reach. */
struct OddNameFolder
{
    // The member dir is initialised before this body runs, although it is declared further down,
    // so its path is already chosen here.
    OddNameFolder() { dir.createDirectory(); }

    ~OddNameFolder()
    {
        // FTW_DEPTH visits the contents before their folder, so each folder is empty when remove
        // reaches it. FTW_PHYS keeps the walk from following links out of the tree, and 16 limits
        // the folders held open at once.
        nftw (root().c_str(), [] (const char* path, const struct stat*, int, FTW*) { return ::remove (path); }, 16, FTW_DEPTH | FTW_PHYS);
    }

    std::string root() const { return NativePath::bytesOf (dir); }

    // Asking for a name that does not exist yet keeps the removal in the destructor away from
    // folders that were there before.
    const juce::File dir { juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("pixolune-odd", {}, false) };
};

struct Spawned
{
    // Stays -1 when the command could not be started or was ended by a signal. A real exit code is
    // 0 to 255, so the two cannot be confused.
    int status = -1;
    std::string out;
};

/** Runs the real command with arguments passed as bytes, as a shell would. */
Spawned spawnBatch (const std::vector<std::string>& args, const std::string& folder)
{
    std::vector<char*> argv;
    std::string program (PIXOLUNE_BATCH_PATH);
    argv.push_back (program.data());
    // posix_spawn wants writable char pointers. All the copies are made before any pointer is
    // taken and the vector does not grow afterwards, so the pointers stay good until the spawn.
    auto copies = args;
    for (auto& arg : copies)
        argv.push_back (arg.data());
    // The argument list has no count; the null pointer marks its end.
    argv.push_back (nullptr);

    int pipeEnds[2];
    if (::pipe (pipeEnds) != 0)
        return {};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Both output streams go into the one pipe, so the text returned mixes the summary with the
    // progress lines; check therefore searches for where the summary begins.
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);

    // The working folder's name may be as odd as the files'.
    const auto previous = ::open (".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    pid_t pid = 0;
    // The child inherits the working folder, so the test's whole process moves there for the spawn
    // and moves back right after. The program path is resolved after the move and so must not be
    // relative to the old folder. If chdir fails, nothing is spawned.
    const auto spawned = ::chdir (folder.c_str()) == 0 && posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    if (previous >= 0)
    {
        // Goes back through the open descriptor, which needs no path text, whether or not the
        // spawn worked.
        EXPECT_EQ (::fchdir (previous), 0);
        ::close (previous);
    }
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);

    Spawned result;
    char buffer[4096];
    // The parent has closed its write end by now; with it open, read would not report the end of
    // the output. Reading to that end before waitpid also matters, because a child facing a full
    // pipe would block and never exit.
    for (ssize_t n; (n = ::read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
        result.out.append (buffer, (size_t) n);
    ::close (pipeEnds[0]);

    int status = 0;
    if (spawned && ::waitpid (pid, &status, 0) == pid && WIFEXITED (status))
        result.status = WEXITSTATUS (status);
    return result;
}

/** Control characters a terminal would act on, other than the line breaks between lines. */
bool holdsRawControls (const std::string& text)
{
    // The cast is needed where char is signed: 0xE2, the first byte of a euro sign, would be -30
    // there and pass for a control character.
    for (const auto byte : text)
        if (((unsigned char) byte < 0x20 && byte != '\n') || byte == 0x7f)
            return true;

    return false;
}

// Each sign takes three bytes, so 83 of them make 249 bytes. That separates limits counted in
// bytes from limits counted in characters.
std::string euros (int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\xe2\x82\xac";
    return text;
}

// Stems that are not valid UTF-8 in every way it can fail, and some that are odd otherwise.
const std::vector<std::string>& oddStems()
{
    // Some literals are split because a hex escape takes in all hex digits that follow: the d of
    // "dle" would otherwise join \xc3. No stem holds a slash or a null, the two bytes a file name
    // cannot contain.
    static const std::vector<std::string> stems {
        "\x80start",                    // a lone continuation byte first
        "mid\xc3" "dle",                // a lead byte without its continuation
        "end\xff",                      // bytes no UTF-8 holds, last
        "c3\xc3",                       // a lead byte cut short by the extension's dot
        "fe\xfein",
        "\xf8\xf9\xfa\xfb\xfc\xfd",
        "slash\xc0\xaf",                // an overlong "/"
        "overlong\xe0\x80\xaf",
        "cont\xbf\xbe",
        "surrogate\xed\xa0\x80",
        "big\xf4\x90\x80\x80",          // past U+10FFFF
        "esc\x1b[31mred\ttab",
        "del\x7f" "nl\nend",
        euros (83) + "ab",               // 251 bytes: with ".png" as long as a name may be
    };
    return stems;
}

/** A file URI as a file manager puts it in a drop, every byte outside ASCII letters escaped. */
juce::String fileUri (const std::string& path)
{
    juce::String uri ("file://");
    // The unsigned cast keeps the hex at two digits: 0xFF becomes %ff, not a sign-extended
    // ffffffff. Padding turns a newline into %0a.
    for (const auto byte : path)
        uri << (juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) byte) || byte == '/' || byte == '.' ? juce::String::charToString ((juce::juce_wchar) byte)
                                                                                                            : "%" + juce::String::toHexString ((int) (unsigned char) byte).paddedLeft ('0', 2));
    return uri;
}

/** What JUCE's X11 drop makes of such a URI: its bytes unchecked inside a String. */
juce::String droppedPath (const std::string& path)
{
    // A colon in the path is escaped as %3a, so the replacement can match just the scheme at the
    // front.
    return juce::URL::removeEscapeChars (fileUri (path).replace ("file://", {}));
}
} // namespace

TEST (NativePath, BytesThatAreNotUtf8AreEscapedOneByOneAndValidTextIsKept)
{
    // An escape is 0xDC00 plus the byte, so 0x80 becomes 0xDC80. A broken sequence is escaped byte
    // by byte and the next good character survives: E2 82 'z' gives DCE2, DC82, 'z'. Overlong
    // forms are not decoded, so C0 AF does not turn into a slash. F4 8F BF BF is the highest
    // character, U+10FFFF, and is kept.
    const std::vector<std::pair<std::string, std::vector<juce::juce_wchar>>> cases {
        { "plain", { 'p', 'l', 'a', 'i', 'n' } },
        { "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", { 0xe9, 0x20ac, 0x1f600 } },
        { "\x80", { 0xdc80 } },
        { "a\xc3", { 'a', 0xdcc3 } },
        { "\xc3x", { 0xdcc3, 'x' } },
        { "\xff\xfe", { 0xdcff, 0xdcfe } },
        { "\xc0\xaf", { 0xdcc0, 0xdcaf } },
        { "\xc1\xbf", { 0xdcc1, 0xdcbf } },
        { "\xe0\x80\xaf", { 0xdce0, 0xdc80, 0xdcaf } },
        { "\xf0\x80\x80\xaf", { 0xdcf0, 0xdc80, 0xdc80, 0xdcaf } },
        { "\xed\xa0\x80", { 0xdced, 0xdca0, 0xdc80 } },
        { "\xed\xb3\xbf", { 0xdced, 0xdcb3, 0xdcbf } },   // what an escape looks like stored: still bytes
        { "\xf4\x90\x80\x80", { 0xdcf4, 0xdc90, 0xdc80, 0xdc80 } },
        { "\xf4\x8f\xbf\xbf", { 0x10ffff } },
        { "\xe2\x82", { 0xdce2, 0xdc82 } },
        { "\xe2\x82z", { 0xdce2, 0xdc82, 'z' } },
        { "\xf0\x9f\x98", { 0xdcf0, 0xdc9f, 0xdc98 } },
    };

    for (const auto& [bytes, expected] : cases)
    {
        const auto text = NativePath::fromBytes (bytes);
        EXPECT_EQ (codePointsOf (text), expected) << juce::String::toHexString (bytes.data(), (int) bytes.size());
        EXPECT_EQ (NativePath::bytesOf (text), bytes);
        // Inside the string an escape takes three bytes, and JUCE's own checker must accept them.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
    }
}

TEST (NativePath, EveryByteStringWithoutNulComesBackExactlyThroughJuceStrings)
{
    std::vector<std::string> samples;

    // All pairs of bytes without null and slash: 254 x 254 = 64516 samples. A slash is left out
    // because it would split the name in two.
    for (int a = 1; a < 256; ++a)
        for (int b = 1; b < 256; ++b)
            if (a != '/' && b != '/')
                samples.push_back ({ (char) a, (char) b });

    // The fixed seed gives the same 20000 names, of 1 to 12 bytes, on each run, so a failure can
    // be repeated.
    std::mt19937 random (21);
    for (int i = 0; i < 20000; ++i)
    {
        std::string bytes ((size_t) (1 + random() % 12), ' ');
        for (auto& byte : bytes)
            do byte = (char) (1 + random() % 255); while (byte == '/');
        samples.push_back (bytes);
    }

    for (const auto& bytes : samples)
    {
        // Joined, cut and copied as paths are, the escapes stay themselves.
        const auto path = "/in/" + NativePath::fromBytes (bytes) + ".jpg";
        const auto name = juce::File (path).getFileNameWithoutExtension();
        // The stem is cut at the last dot, which is the one added with ".jpg", so dots among the
        // sample's bytes must survive. ASSERT stops at the first mismatch instead of reporting
        // thousands.
        ASSERT_EQ (NativePath::bytesOf (name), bytes) << juce::String::toHexString (bytes.data(), (int) bytes.size());
        ASSERT_EQ (NativePath::bytesOf (juce::String (path)), "/in/" + bytes + ".jpg");
    }
}

TEST (NativePath, DisplayFormShowsEscapesAndControlsAsVisibleMarks)
{
    const juce::String replacement = juce::String::charToString (0xfffd);
    // A control is shown as a caret and the character 0x40 away: 0x1B gives ^[, tab gives ^I, and
    // 0x7F gives ^?. C2 85 is valid UTF-8 but still a control, so it gets one replacement mark; ED
    // A0 80 is three escaped bytes and gets three.
    const std::vector<std::pair<std::string, juce::String>> cases {
        { "photo \xc3\xa9.jpg", juce::String::fromUTF8 ("photo \xc3\xa9.jpg") },
        { "a\xffz", "a" + replacement + "z" },
        { "\xed\xa0\x80", replacement + replacement + replacement },
        { "esc\x1b[31m", "esc^[[31m" },
        { "tab\tnl\ncr\r", "tab^Inl^Jcr^M" },
        { "del\x7f", "del^?" },
        { "c1\xc2\x85\xc2\x9b", "c1" + replacement + replacement },
    };

    for (const auto& [bytes, expected] : cases)
    {
        const auto shown = NativePath::forDisplay (NativePath::fromBytes (bytes));
        EXPECT_EQ (shown, expected) << juce::String::toHexString (bytes.data(), (int) bytes.size());
        EXPECT_TRUE (isValidUtf8 (shown.toStdString()));
        // holdsRawControls lets line breaks pass, so the change of a newline into ^J rests on the
        // equality check above.
        EXPECT_FALSE (holdsRawControls (shown.toStdString() + "\n"));
    }
}

TEST (NativePath, JuceStringsMadeFromUncheckedBytesAreReadAgainWithoutLoss)
{
    // As JUCE's X11 drop decodes a file URI, and as it builds argv or chooser results.
    for (const auto& stem : oddStems())
        EXPECT_EQ (NativePath::bytesOf (NativePath::fromJuce (droppedPath ("/tmp/" + stem + ".jpg"))), "/tmp/" + stem + ".jpg");

    // argv as JUCE would take it.
    const std::string arg ("a\xff\xc3");
    // The last byte is a lead byte, so a reader looking for its continuation meets the terminator
    // instead and must not step over it.
    EXPECT_EQ (NativePath::bytesOf (NativePath::fromJuce (juce::String (juce::CharPointer_UTF8 (arg.c_str())))), arg);
}

// Output names and format folders are cut to what a name may hold on disk, where an
// escaped byte is one byte and a character is never split.
TEST (NativePath, NamesAreMeasuredAndCutByTheirBytesOnDisk)
{
    // One row holds the name, its size on disk, the limit, and what is left. In C3 'x' C3 A9 with
    // limit 3, the stray C3 and the x take one byte each, and the last character needs two more,
    // so the cut keeps two bytes.
    const struct
    {
        std::string bytes;
        size_t onDisk;
        size_t limit;
        std::string cut;
    } cases[] = {
        { "", 0, 0, "" },
        { "abc", 3, 3, "abc" },
        { "abc", 3, 2, "ab" },
        { "abc", 3, 0, "" },
        { "a\xc3\xa9", 3, 2, "a" },                    // the two bytes of an e-acute stay together
        { "a\xc3\xa9", 3, 3, "a\xc3\xa9" },
        { "\xf0\x9f\x98\x80z", 5, 4, "\xf0\x9f\x98\x80" },
        { "\xff\xfe\xfd", 3, 2, "\xff\xfe" },         // escaped bytes, three UTF-8 bytes each in the string
        { "\xc3x\xc3\xa9", 4, 3, "\xc3x" },
        { std::string (300, '\xff'), 300, 255, std::string (255, '\xff') },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.bytes.data(), (int) c.bytes.size()).toStdString() + " to " + std::to_string (c.limit));
        const auto text = NativePath::fromBytes (c.bytes);
        EXPECT_EQ (NativePath::bytesOnDisk (text), c.onDisk);
        EXPECT_EQ (NativePath::bytesOf (NativePath::cutToBytesOnDisk (text, c.limit)), c.cut);
    }
}

TEST (NativePath, FileNameIsWhatFollowsTheLastSeparator)
{
    // With a slash at the end nothing follows it, so the result is empty and not the folder's
    // name; without any slash the whole text is the name.
    const std::pair<juce::String, juce::String> cases[] = {
        { "/in/photos/a.jpg", "a.jpg" },
        { "a.jpg", "a.jpg" },
        { "/in/folder/", "" },
        { "/in/back\\slash.jpg", "back\\slash.jpg" },   // a legal name character here, no separator
        { "", "" },
    };

    for (const auto& [path, name] : cases)
        EXPECT_EQ (NativePath::fileNameOf (path), name) << path;
}

TEST (OutputPaths, StemsOfNamesThatAreNotUtf8KeepTheirBytesAndNeverFoldThem)
{
    // Converts the inputs to JUCE strings and the resulting stems back to bytes. The default of 4
    // is the room kept for an extension such as ".jpg".
    const auto stemsOf = [] (const std::vector<std::string>& inputs, int extensionBytes = 4)
    {
        juce::StringArray paths;
        for (const auto& input : inputs)
            paths.add (NativePath::fromBytes (input));

        std::vector<std::string> stems;
        for (const auto& stem : OutputPaths::outputStemsFor (paths, extensionBytes))
            stems.push_back (NativePath::bytesOf (stem));
        return stems;
    };

    using Stems = std::vector<std::string>;
    EXPECT_EQ (stemsOf ({ "/in\xfe/c3\xc3.jpg", "/p/a\xfe" "b.jpg", "/p/end\xff", "/p/\xff.png" }),
               (Stems { "c3\xc3", "a\xfe" "b", "end\xff", "\xff" }));

    // Letters fold, bytes do not: 0xC9 and 0xE9 are "É" and "é" only in Latin-1.
    EXPECT_EQ (stemsOf ({ "/a/x\xc9.jpg", "/b/X\xc9.jpg", "/c/x\xe9.jpg" }), (Stems { "x\xc9", "X\xc9 (2)", "x\xe9" }));

    // An escaped byte is one byte on disk: 251 of them and ".jpg" fit in 255.
    const std::string long251 (251, '\xff');
    EXPECT_EQ (stemsOf ({ "/a/" + long251 + ".tif" }), (Stems { long251 }));
    // 252 bytes and a 4-byte extension make 256, one more than fits, so the x is dropped.
    EXPECT_EQ (stemsOf ({ "/a/" + long251 + "x.tif" }), (Stems { long251 }));
    // The second file of the same name needs " (2)", four bytes more, so its stem is cut further:
    // 247 + 4 + 4 = 255.
    EXPECT_EQ (stemsOf ({ "/a/" + long251 + ".tif", "/b/" + long251 + ".tif" })[1], std::string (247, '\xff') + " (2)");
}

// The whole way: a folder listing and the command line in, a job, files out, the summary.
TEST (OddNames, AreResizedIntoOutputsOfTheSameBytesFromAFolderAndFromTheCommandLine)
{
    OddNameFolder tmp;
    const auto root = tmp.root();
    // The picture is encoded once under an ordinary name, and its bytes are then written under the
    // odd ones, so the image writer does not have to cope with them.
    ScopedTempDirectory seed;
    juce::MemoryBlock png;
    writeImageFile (seed.dir.getChildFile ("seed.png"), solidImage (20, 10, juce::Colours::white)).loadFileAsData (png);
    // Small names no Type and is expected to give .jpg files, while Flat asks for png, so both
    // extensions are covered.
    const std::string xml ("<FORMATS><FORMAT Device=\"Small\" Width=\"40\" Height=\"30\"/>"
                           "<FORMAT Device=\"Flat\" Width=\"30\" Height=\"30\" Type=\"png\"/></FORMATS>");
    writeBytes (root + "/f.xml", juce::MemoryBlock (xml.data(), xml.size()));

    // The command runs in a folder whose name is no UTF-8 either, and is given relative paths.
    const std::string work ("w\xe9\xff");
    ::mkdir ((root + "/in").c_str(), 0755);
    ::mkdir ((root + "/" + work).c_str(), 0755);
    ::mkdir ((root + "/" + work + "/named").c_str(), 0755);
    std::vector<std::string> namedArgs;
    for (const auto& stem : oddStems())
    {
        writeBytes (root + "/in/" + stem + ".png", png);
        writeBytes (root + "/" + work + "/named/" + stem + ".png", png);
        namedArgs.push_back ("named/" + stem + ".png");
    }

    // Takes the output folder relative to root and the text the command printed. It looks for the
    // files on disk first, then compares the summary with them.
    const auto check = [&] (const std::string& out, const std::string& said)
    {
        for (const auto& stem : oddStems())
        {
            EXPECT_TRUE (existsAsBytes (root + "/" + out + "/Small/" + stem + ".jpg")) << out << " " << juce::String::toHexString (stem.data(), (int) stem.size());
            EXPECT_TRUE (existsAsBytes (root + "/" + out + "/Flat/" + stem + ".png")) << out;
        }

        // The spawned command's error output is in the same text, so anything before the opening
        // brace is skipped.
        const auto summaryStart = said.find ("{\n");
        ASSERT_NE (summaryStart, std::string::npos) << said;
        const auto summary = said.substr (summaryStart);
        EXPECT_TRUE (isValidUtf8 (summary));

        // The escapes read back as the same bytes.
        const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (summary.data(), (int) summary.size()));
        // A failed ASSERT leaves just this lambda, and the rest of the test still runs.
        ASSERT_TRUE (parsed.isObject()) << summary;
        std::set<std::string> written;
        for (const auto& format : *parsed["formats"].getArray())
            for (const auto& path : *format["written"].getArray())
                written.insert (NativePath::bytesOf (path.toString()));
        for (const auto& stem : oddStems())
            EXPECT_EQ (written.count (NativePath::bytesOf (juce::File (NativePath::fromBytes (root + "/" + out + "/Small/" + stem + ".jpg")))), 1u);
        // Fourteen stems in two formats make 28 paths. As the paths are kept in a set, two outputs
        // reported under one name would lower the count.
        EXPECT_EQ (written.size(), 2 * oddStems().size());
    };

    // In the test's own process: the job, its progress lines and its report.
    {
        // The input is the folder itself, so the names come from its listing here, whereas the
        // spawned command below gets them one by one.
        juce::StringArray args { "--formats-file", NativePath::fromBytes (root + "/f.xml"), "--out", NativePath::fromBytes (root + "/byJob"),
                                 "--summary", "json", NativePath::fromBytes (root + "/in") };
        std::ostringstream out, err;
        std::istringstream in;
        EXPECT_EQ (BatchCommand::run (args, out, err, false, in), 0) << err.str();
        EXPECT_FALSE (holdsRawControls (err.str())) << err.str();
        EXPECT_TRUE (isValidUtf8 (err.str()));
        check ("byJob", out.str());
    }

    // The real command, given the names as a shell gives them.
    std::vector<std::string> args { "--formats-file", root + "/f.xml", "--out", "byName", "--summary", "json" };
    args.insert (args.end(), namedArgs.begin(), namedArgs.end());
    const auto named = spawnBatch (args, root + "/" + work);
    EXPECT_EQ (named.status, 0) << named.out;
    // "byName" was given as a relative path, so the outputs must lie in the working folder the
    // command was started in.
    check (work + "/byName", named.out);
}

TEST (OddNames, ReportsAndProgressLinesNeverPassControlCharactersOrStrayBytes)
{
    OddNameFolder tmp;
    const auto root = tmp.root();
    const std::string xml ("<FORMATS><FORMAT Device=\"Small\" Width=\"40\" Height=\"30\"/></FORMATS>");
    writeBytes (root + "/f.xml", juce::MemoryBlock (xml.data(), xml.size()));
    // Besides the byte FF the name holds a complete terminal sequence that would set a window
    // title if printed raw.
    const auto broken = root + "/bad\x1b]0;title\x07\xff.jpg";
    writeBytes (broken, juce::MemoryBlock ("not a picture", 13));

    // Neither input can be read: one holds plain words and the other does not exist. That explains
    // the exit code 1 expected below and the two messages.
    const juce::StringArray args { "--formats-file", NativePath::fromBytes (root + "/f.xml"), "--out", NativePath::fromBytes (root + "/o"),
                                   NativePath::fromBytes (broken), NativePath::fromBytes (root + "/gone\x1b[2J.jpg") };

    // The run is repeated with the terminal display off and on, because progress is written
    // differently in each.
    for (const auto terminal : { false, true })
    {
        std::ostringstream out, err;
        std::istringstream in;
        EXPECT_EQ (BatchCommand::run (args, out, err, terminal, in), 1);
        auto said = out.str() + err.str();

        // The progress display's own cursor moves are its only escapes.
        for (const auto* own : { "\r\x1b[2K", "\x1b[1A" })
            for (size_t at; (at = said.find (own)) != std::string::npos;)
                said.erase (at, std::strlen (own));

        // With the display's own sequences erased, any control still found must have come from a
        // file name or a message.
        EXPECT_FALSE (holdsRawControls (said)) << said;
        EXPECT_TRUE (isValidUtf8 (said)) << said;
        EXPECT_NE (said.find ("bad^[]0;title^G\xef\xbf\xbd.jpg: not a PNG"), std::string::npos) << said;
        EXPECT_NE (said.find ("gone^[[2J.jpg: the file does not exist"), std::string::npos) << said;
    }
}

TEST (OddNames, ADroppedFolderOrFileOfSuchNamesIsFoundByItsBytes)
{
    OddNameFolder tmp;
    const auto root = tmp.root();
    ScopedTempDirectory seed;
    juce::MemoryBlock png;
    writeImageFile (seed.dir.getChildFile ("seed.png"), solidImage (20, 10, juce::Colours::white)).loadFileAsData (png);

    const std::string folder = root + "/drop\xfe";
    ::mkdir (folder.c_str(), 0755);
    writeBytes (folder + "/in\xff.png", png);
    writeBytes (root + "/alone\xc3.png", png);
    writeBytes (root + "/notes\x1b[1m\xff.txt", juce::MemoryBlock ("words", 5));

    juce::StringArray dropped;
    for (const auto& path : { folder, root + "/alone\xc3.png", root + "/notes\x1b[1m\xff.txt" })
        dropped.add (droppedPath (path));

    // fromSystem has to come first: it turns JUCE's unchecked bytes into escapes, from which
    // sortDrop can reach the files.
    const auto drop = MainComponent::sortDrop (MainComponent::fromSystem (dropped));
    // The folder counts through the picture inside it, so two images come from three dropped items
    // and the text file is left out.
    ASSERT_EQ (drop.images.size(), 2) << drop.leftOut.joinIntoString (", ");
    EXPECT_TRUE (MainComponent::leftOutNote (drop.leftOut).contains (juce::String::fromUTF8 ("notes^[[1m\xef\xbf\xbd.txt"))) << MainComponent::leftOutNote (drop.leftOut);
    // The order follows the drop: the folder's picture comes first because the folder was dropped
    // first.
    EXPECT_EQ (NativePath::bytesOf (drop.images[0]), folder + "/in\xff.png");
    EXPECT_EQ (NativePath::bytesOf (drop.images[1]), root + "/alone\xc3.png");
}

TEST (OddNames, TheWindowListsThemByTheirBytesAndShowsThemWithVisibleMarks)
{
    ScopedTempHome home;
    ScopedTempWorkingDirectory cwd;
    home.dir.getChildFile ("Desktop").createDirectory();
    OddNameFolder tmp;
    const auto path = tmp.root() + "/tab\there\x1b[7m\xff.png";
    // The content is no picture, yet the file is expected in the list, so adding a file must not
    // depend on decoding it.
    writeBytes (path, juce::MemoryBlock ("not read here", 13));

    MainComponent main;
    main.addFiles (MainComponent::fromSystem (juce::Array<juce::File> { juce::File (juce::String (juce::CharPointer_UTF8 (path.c_str()))) }));

    ASSERT_EQ (main.getInputFiles().size(), 1);
    EXPECT_EQ (NativePath::bytesOf (main.getInputFiles()[0]), path);
    auto* table = main.getUIContainer()->tableLists.getFirst();
    ASSERT_NE (table, nullptr);
    // There is one file and so one row, row 0; columns 2 and 3 hold the name and the folder. The
    // cell shows marks while getInputFiles above still gives the exact bytes, so the visible form
    // must not be used as a path.
    EXPECT_EQ (table->getCellText (2, 0), juce::String::fromUTF8 ("tab^Ihere^[[7m\xef\xbf\xbd.png"));
    EXPECT_EQ (table->getCellText (3, 0), NativePath::fromBytes (tmp.root()));
}
