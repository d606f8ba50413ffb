#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

/** Where each input file of a job stands between its decode and the last worker passing it,
    and which files may be decoded now: none more than `window` files ahead of the first file
    some worker has not passed (the low-water mark). It does no locking, but for isUnwanted:
    its owner keeps it under the lock its waits use. */
class DecodeWindow final
{
public:
    enum class State { waiting, decoding, ready, released };

    DecodeWindow (int numFiles, int numWorkers, int window);

    int getNumFiles() const noexcept             { return (int) files.size(); }
    int getWindow() const noexcept               { return window; }
    int getLowWater() const noexcept             { return lowWater; }
    bool allPassed() const noexcept              { return lowWater >= getNumFiles(); }
    State stateOf (int index) const              { return files[(size_t) index].state; }

    /** Whether a worker that reaches file `index` decodes it itself now. */
    bool mayDecode (int index) const;

    /** The first file of the window nobody decodes yet and some worker still wants, or -1. */
    int nextToDecodeAhead() const;

    void startDecode (int index)                 { files[(size_t) index].state = State::decoding; }

    /** The decode of file `index` ended: ready with its result, or waiting again for another
        worker when it was given up; released either way once every worker has passed it. */
    State endDecode (int index, bool givenUp);

    /** One more worker has passed file `index`: true when it was the last, the low-water mark
        then moving on and the file released (unless its decode still runs, which releases it). */
    bool pass (int index);

    /** Every worker passed it, so a decode of it may give up; safe from any thread. */
    bool isUnwanted (int index) const noexcept   { return unwanted[(size_t) index].load(); }

private:
    struct File
    {
        State state = State::waiting;
        int remaining = 0;   // workers yet to pass it
    };

    const int window;
    std::vector<File> files;
    std::unique_ptr<std::atomic<bool>[]> unwanted;
    int lowWater = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecodeWindow)
};
