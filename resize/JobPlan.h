#pragma once

#include "resize/PathList.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** A job's whole list, resolved and named compactly enough for a catalogue of millions of
    paths in every shard: each path is looked at once (one stat on Linux), kept as an index
    into the request when it is spelt as given, and known by its device and inode in a table
    of 16-byte slots; output stems come from a StemPlan over the whole list. */
class JobPlan final
{
public:
    /** `requested` must outlive the plan: resolved paths spelt as given point into it. */
    explicit JobPlan (const PathList& requested);
    ~JobPlan();

    /** Every image file the inputs name, each existing file once (also when listed twice or
        reached through another path): files as given, folders' images in name order. FIFOs,
        sockets, devices and Windows device names are never opened: a named one, or one in a
        folder named like an image, goes to `problems` with the reason; so does a folder
        without images. Relative paths are taken from the working directory. */
    void resolve (juce::StringArray& problems);

    /** A command-line or list path as a file: absolute as it is, relative from the working
        directory; a leading "~" is a plain character. */
    static juce::File fileForPath (const juce::String& path);

    int size() const noexcept { return (int) refs.size(); }
    juce::String pathOf (int index) const;

    /** The stems of the inputs in `range`, planned from the whole list so that every share
        names its files as one job would; `extensionBytes` is the longest extension that
        follows them; `namePieces` a format's FileName as StemPlan takes it. The whole list's plan is let go before this returns. */
    juce::StringArray stemsFor (juce::Range<int> range, int extensionBytes, std::vector<std::string> namePieces = {});

    /** The resolved input that is the same file as what is at `output` (however reached), or
        nothing when none is or nothing is there. */
    juce::String inputAt (const juce::File& output);

    /** Counts of work, for tests: looks at listed paths, looks at outputs, names tried. */
    juce::int64 getNumPathLooks() const noexcept   { return numPathLooks; }
    juce::int64 getNumOutputLooks() const noexcept { return numOutputLooks; }
    juce::int64 getNumNameProbes() const noexcept  { return numNameProbes; }

private:
    struct Identity
    {
        juce::uint64 key = 0;             // the inode, or a hash of the path where there is no file
        juce::uint32 device = pathKeyed;  // an index into `devices`
        juce::String path;                // the path, when it is path-keyed
        static constexpr juce::uint32 pathKeyed = 0xffffffffu;
    };

    struct Slot
    {
        juce::uint64 key = 0;
        juce::uint32 device = 0;
        juce::uint32 item = 0;   // index + 1; 0 is free
    };

    const char* rawPathOf (int index) const noexcept;
    void addOnce (int requestIndex, const char* path, const Identity& identity);
    int find (const Identity& identity, juce::uint64 hash) const;
    bool sameFile (int item, const Identity& identity) const;
    void insert (juce::uint64 hash, juce::uint64 key, juce::uint32 device, int item);
    void growTable();
    static juce::uint64 hashOf (juce::uint64 key, juce::uint32 device);
    juce::uint32 deviceIndexOf (juce::uint64 device, bool add);
    Identity identityOf (const juce::File& file, bool addDevice);
    bool look (const char* bytes, void* info);
    void forgetFolder();

    const PathList& requested;
    PathList extra;                    // resolved paths not spelt as in the request
    std::vector<juce::uint32> refs;    // a request index, or extraFlag | an index into `extra`
    std::vector<Slot> slots;
    size_t slotsUsed = 0;
    std::vector<juce::uint64> devices;
    juce::int64 numPathLooks = 0, numOutputLooks = 0, numNameProbes = 0;
    std::string lookedInto;   // the folder of the last path looked at, held open as lookedIntoFd
    int lookedIntoFd = -1;

    static constexpr juce::uint32 extraFlag = 0x80000000u;

    JUCE_DECLARE_NON_COPYABLE (JobPlan)
};
