/*
 * Checks how far ahead files may be decoded while several workers go through the same list at
 * different speeds. A file goes from waiting to decoding with startDecode and on to ready with
 * endDecode; once every worker has passed it, it is released. Passes also move the low-water mark,
 * the first file some worker still needs, and mayDecode refuses files a full window or more beyond
 * it.
 */
#include <gtest/gtest.h>

#include "resize/DecodeWindow.h"

using State = DecodeWindow::State;

TEST (DecodeWindow, DecodesStayWithinTheWindowOfTheSlowestWorker)
{
    DecodeWindow window (6, 2, 3);

    for (int index = 0; index < 6; ++index)
        EXPECT_EQ (window.mayDecode (index), index < 3) << index;

    window.startDecode (0);
    EXPECT_FALSE (window.mayDecode (0)) << "one decode per file";
    EXPECT_EQ (window.nextToDecodeAhead(), 1);
    EXPECT_EQ (window.endDecode (0, false), State::ready);

    // The fast worker passes files 0 and 1: the window waits for the slow one.
    EXPECT_FALSE (window.pass (0));
    EXPECT_FALSE (window.pass (1));
    EXPECT_EQ (window.getLowWater(), 0);
    EXPECT_FALSE (window.mayDecode (3));
    EXPECT_EQ (window.stateOf (0), State::ready);
    EXPECT_FALSE (window.isUnwanted (0));

    // The slow one passes file 0: the mark moves past both, and 0 is let go.
    EXPECT_TRUE (window.pass (0));
    EXPECT_EQ (window.getLowWater(), 1);
    EXPECT_EQ (window.stateOf (0), State::released);
    EXPECT_TRUE (window.isUnwanted (0));
    EXPECT_TRUE (window.pass (1));
    EXPECT_EQ (window.getLowWater(), 2);
    // The mark is 2 and the window 3, so index 4 is the last file that may be decoded and 5 the
    // first outside.
    EXPECT_TRUE (window.mayDecode (4));
    EXPECT_FALSE (window.mayDecode (5));

    // A worker passing a file more often than there are workers changes nothing.
    EXPECT_FALSE (window.pass (1));
    EXPECT_EQ (window.getLowWater(), 2);

    for (int index = 2; index < 6; ++index)
    {
        window.pass (index);
        // One outstanding pass, even on the last file, keeps allPassed false.
        EXPECT_FALSE (window.allPassed());
        window.pass (index);
    }

    EXPECT_TRUE (window.allPassed());
    EXPECT_EQ (window.nextToDecodeAhead(), -1);
}

TEST (DecodeWindow, AnEndedDecodeIsReadyWaitingAgainOrReleased)
{
    struct Case
    {
        const char* name;
        bool givenUp, passedByAll;
        State after;
    };

    const Case cases[] = {
        { "decoded for the workers", false, false, State::ready },
        { "given up while a worker wants it: another decodes it", true, false, State::waiting },
        { "decoded after every worker passed it", false, true, State::released },
        { "given up after every worker passed it", true, true, State::released },
    };

    for (const auto& c : cases)
    {
        DecodeWindow window (2, 1, 4);
        window.startDecode (0);

        if (c.passedByAll)
        {
            EXPECT_TRUE (window.pass (0)) << c.name;
            EXPECT_EQ (window.stateOf (0), State::decoding) << c.name << ": the running decode releases it";
        }

        EXPECT_EQ (window.endDecode (0, c.givenUp), c.after) << c.name;
        // A file given up while still wanted is offered again, so 0 comes back; in the other cases
        // file 1 is next.
        EXPECT_EQ (window.nextToDecodeAhead(), c.after == State::waiting ? 0 : 1) << c.name;
    }
}

TEST (DecodeWindow, NoWindowOrWorkersStillLetsOneFileThrough)
{
    // Zero workers and a zero window each count as one, so a single pass of file 0 opens the
    // window for file 1.
    DecodeWindow window (3, 0, 0);
    EXPECT_EQ (window.getWindow(), 1);
    EXPECT_TRUE (window.mayDecode (0));
    EXPECT_FALSE (window.mayDecode (1));
    EXPECT_TRUE (window.pass (0)) << "one worker at least";
    EXPECT_TRUE (window.mayDecode (1));
}
