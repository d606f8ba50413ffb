#include "resize/DecodeWindow.h"

DecodeWindow::DecodeWindow (int numFiles, int numWorkers, int windowSize)
    : window (juce::jmax (1, windowSize)),
      files ((size_t) juce::jmax (0, numFiles)),
      unwanted (std::make_unique<std::atomic<bool>[]> ((size_t) juce::jmax (0, numFiles)))
{
    for (auto& file : files)
        file.remaining = juce::jmax (1, numWorkers);
}

bool DecodeWindow::mayDecode (int index) const
{
    return files[(size_t) index].state == State::waiting && index < lowWater + window;
}

int DecodeWindow::nextToDecodeAhead() const
{
    const auto end = juce::jmin (getNumFiles(), lowWater + window);

    for (auto index = lowWater; index < end; ++index)
        if (files[(size_t) index].state == State::waiting && files[(size_t) index].remaining > 0)
            return index;

    return -1;
}

DecodeWindow::State DecodeWindow::endDecode (int index, bool givenUp)
{
    auto& file = files[(size_t) index];

    // Not this file's fault when given up: a worker may still want it. Nobody wants it any
    // more once every worker has passed it (the decoding threads race the workers' aborts).
    if (file.remaining == 0)
        file.state = State::released;
    else
        file.state = givenUp ? State::waiting : State::ready;

    return file.state;
}

bool DecodeWindow::pass (int index)
{
    auto& file = files[(size_t) index];

    if (file.remaining == 0 || --file.remaining != 0)
        return false;

    unwanted[(size_t) index].store (true);

    // A decode still running drops its picture itself when it ends.
    if (file.state != State::decoding)
        file.state = State::released;

    while (lowWater < getNumFiles() && files[(size_t) lowWater].remaining == 0)
        ++lowWater;

    return true;
}
