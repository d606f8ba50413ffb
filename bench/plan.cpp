// Planning at the scale of a catalogue, for bench/plan:
//
//   pixolune-plan-bench tree DIR FILES      makes the first FILES paths of the layout as empty files
//   pixolune-plan-bench list DIR PATHS LIST writes the first PATHS paths of the layout to LIST
//   pixolune-plan-bench plan LIST OUT K/N   plans LIST as shard K of N into OUT, as pixolune-batch
//                                           --files-from LIST --shard K/N does before it decodes
//                                           anything, and prints the time and the peak memory
//
// The layout: path i is DIR/sSSS/fFFFF/IMG_NNNN.jpg, a thousand to a folder and numbered in every
// folder from 0000 as cameras number them, so that every name clashes in every folder.

#include "core/NativePath.h"
#include "resize/FileList.h"
#include "resize/FormatCatalog.h"
#include "resize/ResizeJob.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string folderOf (const std::string& root, juce::int64 i)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "/s%03d/f%04d", (int) (i / 1000000), (int) (i / 1000 % 1000));
    return root + buffer;
}

std::string pathOf (const std::string& root, juce::int64 i)
{
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "/IMG_%04d.jpg", (int) (i % 1000));
    return folderOf (root, i) + buffer;
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

double peakMegabytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0;   // kilobytes on Linux
}

int makeTree (const std::string& root, juce::int64 files)
{
    for (juce::int64 i = 0; i < files; ++i)
    {
        if (i % 1000 == 0)
        {
            const auto folder = folderOf (root, i);
            ::mkdir (folder.substr (0, folder.rfind ('/')).c_str(), 0755);
            ::mkdir (folder.c_str(), 0755);
        }

        const auto fd = ::open (pathOf (root, i).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);

        if (fd < 0)
        {
            std::perror (pathOf (root, i).c_str());
            return 1;
        }

        ::close (fd);
    }

    return 0;
}

int writeList (const std::string& root, juce::int64 paths, const std::string& list)
{
    auto* out = std::fopen (list.c_str(), "w");

    if (out == nullptr)
        return 1;

    for (juce::int64 i = 0; i < paths; ++i)
        std::fprintf (out, "%s\n", pathOf (root, i).c_str());

    return std::fclose (out) == 0 ? 0 : 1;
}

int planShard (const std::string& listPath, const std::string& out, const juce::String& shard)
{
    const auto baseline = peakMegabytes();
    const auto start = std::chrono::steady_clock::now();

    // Read as pixolune-batch reads --files-from.
    PathList paths;
    FileList list (false);
    std::vector<char> piece ((size_t) 1 << 20);
    auto* in = std::fopen (listPath.c_str(), "rb");

    if (in == nullptr)
        return 1;

    for (size_t count; (count = std::fread (piece.data(), 1, piece.size(), in)) > 0;)
        list.add (piece.data(), count, paths);

    std::fclose (in);

    if (const auto problem = list.finish (paths); problem.isNotEmpty())
    {
        std::cerr << problem << "\n";
        return 1;
    }

    const auto read = secondsSince (start);
    const auto numPaths = paths.size();

    FormatCatalog catalog;
    catalog.load();
    juce::Array<OutputFormat> formats;

    for (int i = 0; i < catalog.size(); ++i)
        formats.add (catalog[i]);

    ResizeJob job (std::move (paths), juce::File (out), formats);
    job.setShare (shard.upToFirstOccurrenceOf ("/", false, false).getIntValue(), shard.fromFirstOccurrenceOf ("/", false, false).getIntValue());
    const auto refusal = job.plan();
    const auto planned = secondsSince (start);
    const auto peak = peakMegabytes();

    std::cout << "paths " << numPaths << ", shard " << shard << " (" << job.getInputs().size() << " paths, " << formats.size()
              << " formats): list read in " << juce::String (read, 1) << " s, planned in " << juce::String (planned, 1)
              << " s; peak memory " << juce::roundToInt (peak) << " MB, " << juce::roundToInt ((peak - baseline) * 1048576.0 / juce::jmax (1, numPaths))
              << " bytes a path" << (refusal.isNotEmpty() ? "; refused: " + refusal : juce::String()) << std::endl;
    return refusal.isEmpty() ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const std::vector<std::string> args (argv + 1, argv + argc);

    if (args.size() == 3 && args[0] == "tree")
        return makeTree (args[1], std::stoll (args[2]));

    if (args.size() == 4 && args[0] == "list")
        return writeList (args[1], std::stoll (args[2]), args[3]);

    if (args.size() == 4 && args[0] == "plan")
        return planShard (args[1], args[2], args[3]);

    std::cerr << "usage: pixolune-plan-bench tree DIR FILES | list DIR PATHS LIST | plan LIST OUT K/N\n";
    return 2;
}
