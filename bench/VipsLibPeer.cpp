// The "libvips-lib" peer of bench/compare: libvips used as a library, in one process. For every
// line of a pairs file (index, path, name, width, height; tab-separated) it does what the
// vipsthumbnail peer does: fit inside width x height on load, centre on black at exactly that
// size, save as JPEG at quality 85 into OUT/index/. Several workers share the lines.
//
//   bench-vips-lib PAIRS OUT [WORKERS]
//
// Built by bench/compare against Debian's libvips-dev; it is not part of the program.

#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Pair
{
    std::string index, path;
    int width = 0, height = 0;
};

bool readPairs (const char* file, std::vector<Pair>& pairs)
{
    std::ifstream in (file);

    if (! in)
        return false;

    for (std::string line; std::getline (in, line);)
    {
        if (line.empty())
            continue;

        std::istringstream fields (line);
        Pair pair;
        std::string name, width, height;

        if (! std::getline (fields, pair.index, '\t') || ! std::getline (fields, pair.path, '\t')
            || ! std::getline (fields, name, '\t') || ! std::getline (fields, width, '\t')
            || ! std::getline (fields, height))
            return false;

        pair.width = std::atoi (width.c_str());
        pair.height = std::atoi (height.c_str());

        if (pair.width <= 0 || pair.height <= 0)
            return false;

        pairs.push_back (pair);
    }

    return true;
}

bool makeOne (const Pair& pair, const std::filesystem::path& outDir, std::string& error)
{
    const auto folder = outDir / pair.index;
    std::error_code ignored;
    std::filesystem::create_directories (folder, ignored);
    const auto target = (folder / std::filesystem::path (pair.path).stem()).string() + ".jpg";

    VipsImage* thumbnail = nullptr;
    VipsImage* canvas = nullptr;
    auto ok = vips_thumbnail (pair.path.c_str(), &thumbnail, pair.width, "height", pair.height, nullptr) == 0
           && vips_gravity (thumbnail, &canvas, VIPS_COMPASS_DIRECTION_CENTRE, pair.width, pair.height,
                            "extend", VIPS_EXTEND_BLACK, nullptr) == 0
           && vips_jpegsave (canvas, target.c_str(), "Q", 85, nullptr) == 0;

    if (! ok)
    {
        // The error buffer is the process's: take and clear it in one step.
        auto* reason = vips_error_buffer_copy();
        error = pair.path + " -> " + target + ": " + reason;
        g_free (reason);
    }

    if (canvas != nullptr)
        g_object_unref (canvas);

    if (thumbnail != nullptr)
        g_object_unref (thumbnail);

    return ok;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 3 || argc > 4)
    {
        std::cerr << "usage: bench-vips-lib PAIRS OUT [WORKERS]\n";
        return 2;
    }

    if (VIPS_INIT (argv[0]) != 0)
        vips_error_exit (nullptr);

    // The vipsthumbnail peer starts a process per pair, so nothing carries over between pairs;
    // without the operation cache a pair cannot reuse an earlier pair's load either.
    vips_cache_set_max (0);

    std::vector<Pair> pairs;

    if (! readPairs (argv[1], pairs))
    {
        std::cerr << "bench-vips-lib: cannot read the pairs in " << argv[1] << "\n";
        return 2;
    }

    const std::filesystem::path outDir (argv[2]);
    const auto workers = argc > 3 ? std::max (1, std::atoi (argv[3])) : 2;

    // A shared counter rather than fixed shares: the pictures differ in size, so a worker that
    // drew small ones takes more instead of waiting for the other.
    std::atomic<size_t> next { 0 };
    std::atomic<int> failures { 0 };
    std::mutex errorLock;
    std::vector<std::thread> threads;

    for (int w = 0; w < workers; ++w)
        threads.emplace_back ([&]
        {
            for (auto i = next++; i < pairs.size(); i = next++)
            {
                std::string error;

                if (! makeOne (pairs[i], outDir, error))
                {
                    ++failures;
                    const std::lock_guard<std::mutex> guard (errorLock);
                    std::cerr << "bench-vips-lib: " << error;
                }
            }

            vips_thread_shutdown();
        });

    for (auto& thread : threads)
        thread.join();

    vips_shutdown();
    return failures > 0 ? 1 : 0;
}
