#include <gtest/gtest.h>

#include "core/ImageMemory.h"
#include "imageio/ExifOrientation.h"
#include "imageio/PngCodec.h"
#include "resample/ImageResampler.h"
#include "tests/support/TestHelpers.h"

#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <tiffio.h>

namespace
{
/** A camera's picture stored lying on its side: the job must turn it (orientation 6) as well as
    read it, so it is in memory twice. Uncompressed, in strips, as scanners and raw converters write. */
void writeTurnedTiff (const juce::File& file, int width, int height)
{
    auto* tiff = TIFFOpen (file.getFullPathName().toRawUTF8(), "w");
    ASSERT_NE (tiff, nullptr);
    TIFFSetField (tiff, TIFFTAG_IMAGEWIDTH, (juce::uint32) width);
    TIFFSetField (tiff, TIFFTAG_IMAGELENGTH, (juce::uint32) height);
    TIFFSetField (tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField (tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField (tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField (tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField (tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField (tiff, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
    TIFFSetField (tiff, TIFFTAG_ROWSPERSTRIP, 64);

    std::vector<juce::uint8> row ((size_t) width * 3);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            row[(size_t) x * 3] = (juce::uint8) x;
            row[(size_t) x * 3 + 1] = (juce::uint8) y;
            row[(size_t) x * 3 + 2] = (juce::uint8) (x + y);
        }

        ASSERT_EQ (TIFFWriteScanline (tiff, row.data(), (juce::uint32) y, 0), 1);
    }

    TIFFClose (tiff);
}

/** A large photo every small format reads halved (PNG has no reduced decode of its own). */
void writeLargePng (const juce::File& file, int width, int height)
{
    juce::Image picture (juce::Image::RGB, width, height, false);
    {
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) (x / 16), (juce::uint8) (y / 16), (juce::uint8) 128));
    }

    juce::MemoryBlock encoded;
    ASSERT_TRUE (PngCodec::encode (picture, encoded));
    ASSERT_TRUE (file.replaceWithData (encoded.getData(), encoded.getSize()));
}

struct Finished
{
    bool exited = false, hung = false;
    int status = -1, signal = 0;
    juce::String out, err;
};

/** Runs the command with its address space limited to `bytes`, set in the child before exec,
    standard output and error going to files in `dir`. */
Finished runWithAddressSpace (const juce::StringArray& args, rlim_t bytes, const juce::File& dir)
{
    const auto outFile = dir.getChildFile ("stdout.txt"), errFile = dir.getChildFile ("stderr.txt");
    const std::string outPath = outFile.getFullPathName().toStdString(), errPath = errFile.getFullPathName().toStdString();

    // Everything the child needs is made before fork: between fork and exec it only makes system calls.
    std::vector<std::string> strings;
    for (const auto& arg : args)
        strings.push_back (arg.toStdString());

    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    // Two CPUs, as a small cluster task has: how many threads the job starts, and so how much
    // address space their stacks and heaps take, does not depend on the machine the test runs on.
    cpu_set_t allowed, two;
    CPU_ZERO (&two);
    sched_getaffinity (0, sizeof (allowed), &allowed);

    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET (cpu, &allowed))
            CPU_SET (cpu, &two), ++taken;

    const auto pid = fork();

    if (pid == 0)
    {
        rlimit limit {};
        getrlimit (RLIMIT_AS, &limit);
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_AS, &limit);
        sched_setaffinity (0, sizeof (two), &two);

        const auto out = ::open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto err = ::open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (out, 1);
        dup2 (err, 2);
        execv (argv[0], argv.data());
        _exit (127);
    }

    Finished finished;

    if (pid < 0)
        return finished;

    // A job that waits forever must fail the test, not hang it: many times what a run takes.
    int status = 0;
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 45'000;

    while (waitpid (pid, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() > giveUpAt)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            finished.hung = true;
            break;
        }

        juce::Thread::sleep (20);
    }

    finished.exited = WIFEXITED (status);
    finished.status = finished.exited ? WEXITSTATUS (status) : -1;
    finished.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    finished.out = outFile.loadFileAsString();
    finished.err = errFile.loadFileAsString();
    return finished;
}
} // namespace

TEST (LowMemory, CopiesWithoutMemoryThrowInsteadOfWritingThroughNull)
{
    if (PIXOLUNE_SANITIZED)
        GTEST_SKIP() << "sanitizers reserve address space of their own";

    // A picture that fits, and then no room for a copy of it: JUCE's image would come back
    // without pixels, and the turn and the halving would write through the null pointer. Its half
    // is larger than a malloc heap (64 MB), so no heap's spare room can hold it; left uncleared,
    // it costs no memory, only addresses.
    const juce::Image picture (juce::Image::RGB, 10000, 9000, false, juce::SoftwareImageType());
    ASSERT_TRUE (ImageMemory::hasPixels (picture));
    const auto smaller = solidImage (1000, 800, juce::Colours::orange);
    ScopedAddressSpaceHeadroom headroom (24u << 20);
    ASSERT_TRUE (headroom.active);

    EXPECT_THROW (ExifOrientation::applyOrientation (picture, 6), std::bad_alloc);
    EXPECT_THROW (ExifOrientation::applyOrientation (picture, 3), std::bad_alloc);
    EXPECT_THROW (ImageResampler::halve (picture), std::bad_alloc);
    EXPECT_THROW (ImageMemory::make (juce::Image::ARGB, 8000, 8000, false), std::bad_alloc);

    // Copies that fit still come, turned and halved.
    EXPECT_EQ (ExifOrientation::applyOrientation (smaller, 6).getWidth(), 800);
    EXPECT_TRUE (ImageMemory::hasPixels (ImageResampler::halve (smaller)));
}

TEST (LowMemory, LibraryMessagesOfMemoryBecomeNamedShortages)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Out of memory", "not enough memory to read the TIFF (Out of memory)" },
        { "TIFFFetchStripThing: Cannot allocate strip offset and bytecount arrays",
          "not enough memory to read the TIFF (TIFFFetchStripThing: Cannot allocate strip offset and bytecount arrays)" },
        { "No space for photometric conversion table", "not enough memory to read the TIFF (No space for photometric conversion table)" },
        { "Insufficient memory for save_buffer", "not enough memory to read the TIFF (Insufficient memory for save_buffer)" },
        // The file's own faults keep their words, a size beyond the reader's limit among them.
        { "Memory allocation of 300000000 bytes is beyond the 268435456 byte limit defined in open options",
          "Memory allocation of 300000000 bytes is beyond the 268435456 byte limit defined in open options" },
        { "Premature end of PNG file", "Premature end of PNG file" },
    };

    for (const auto& [message, reason] : cases)
        EXPECT_EQ (ImageMemory::reasonFromLibrary (message, "read the TIFF"), reason) << message;
}

TEST (LowMemory, BatchUnderAddressSpaceLimitsFailsFilesByNameAndNeverCrashes)
{
    if (PIXOLUNE_SANITIZED)
        GTEST_SKIP() << "sanitizers reserve address space of their own";

    // A folder of its own, not one of the shared "pixolune-test" names: it holds large files for
    // seconds, and tests running beside it in other processes pick their folders by name.
    struct OwnFolder
    {
        ~OwnFolder() { dir.deleteRecursively(); }
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("pixolune-low-memory-" + juce::String ((int) getpid()));
    } temp;
    ASSERT_TRUE (temp.dir.createDirectory());
    const auto inputs = temp.dir.getChildFile ("in");
    inputs.createDirectory();

    // Made here, not committed: 72 MB of TIFF and a 12-megapixel PNG.
    writeTurnedTiff (inputs.getChildFile ("turned.tif"), 6000, 4000);
    writeLargePng (inputs.getChildFile ("photo.png"), 4000, 3000);
    writeImageFile (inputs.getChildFile ("small.png"), solidImage (64, 48, juce::Colours::teal));

    // A large PNG canvas, a clear WebP one (alpha, unpremultiplied for the encoder) and small
    // JPEGs that read the halved and quartered copies.
    const auto formats = temp.dir.getChildFile ("formats.xml");
    formats.replaceWithText ("<FORMATS>"
                             "<FORMAT Device=\"Screen\" Width=\"3840\" Height=\"2160\" Type=\"png\"/>"
                             "<FORMAT Device=\"Clear\" Width=\"2000\" Height=\"2000\" Type=\"webp\" Background=\"transparent\"/>"
                             "<FORMAT Device=\"Half\" Width=\"1800\" Height=\"1800\"/>"
                             "<FORMAT Device=\"Thumb\" Width=\"320\" Height=\"240\"/>"
                             "</FORMATS>");
    constexpr int numFormats = 4, numInputs = 3;

    // From a limit below what the program needs to start to one where everything fits.
    const rlim_t megabytes[] = { 200, 300, 350, 400, 500, 800 };

    for (const auto limit : megabytes)
    {
        SCOPED_TRACE ("address space " + std::to_string (limit) + " MB");
        const auto out = temp.dir.getChildFile ("out-" + juce::String ((int) limit));
        const auto run = runWithAddressSpace ({ PIXOLUNE_BATCH_PATH, "--summary", "json", "--formats-file",
                                                formats.getFullPathName(), "--out", out.getFullPathName(),
                                                inputs.getFullPathName() },
                                              limit << 20, temp.dir);

        // Each size is judged on its own, so one crash does not hide how the others end.
        EXPECT_FALSE (run.hung) << "still running after 45 seconds\n" << run.err;
        EXPECT_TRUE (run.exited || run.hung) << "ended by signal " << run.signal << "\n" << run.err;
        EXPECT_TRUE (run.status == 0 || run.status == 1) << "exit " << run.status << "\n" << run.err;

        if (run.status != 0 && run.status != 1)
            continue;

        const auto summary = juce::JSON::parse (run.out);
        const auto* formatList = summary["formats"].getArray();

        if (formatList == nullptr)
        {
            // The job could not start at all: a named failure, never a silent one.
            EXPECT_EQ (run.status, 1);
            EXPECT_TRUE (summary["error"].toString().isNotEmpty() || run.err.trim().isNotEmpty()) << run.out;
            continue;
        }

        EXPECT_EQ (summary["inputProblems"].size(), 0) << run.out;
        int written = 0, failed = 0;

        for (const auto& format : *formatList)
        {
            for (const auto& path : *format["written"].getArray())
            {
                EXPECT_TRUE (juce::File (path.toString()).existsAsFile()) << path.toString();
                ++written;
            }

            for (const auto& failure : *format["failed"].getArray())
            {
                EXPECT_TRUE (failure["reason"].toString().startsWith ("not enough memory"))
                    << format["name"].toString() << " " << failure["input"].toString() << ": " << failure["reason"].toString();
                ++failed;
            }
        }

        // Every file of every format is written or named as failed, and the status says which.
        EXPECT_EQ (written + failed, numInputs * numFormats) << run.out;
        EXPECT_EQ (run.status, failed > 0 ? 1 : 0) << run.out;
    }
}
