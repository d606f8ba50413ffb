/*
 * Checks how decodes share a byte budget: which of them must wait before taking more, and how
 * reserved bytes are given back. A decode goes through beginDecode, a take for the file's bytes, a
 * take for the picture, and endDecode, while hold and free change the bytes in use without naming
 * a file. Each case works on a budget of its own, so no case sees what another left.
 */
#include <gtest/gtest.h>

#include "resize/MemoryBudget.h"

#include <functional>

TEST (MemoryBudget, WhoMustWaitForMemory)
{
    // A budget of 100 bytes over four files; each case sets up what is held and asked, then asks
    // whether `bytes` more for the decode of `index` (holding `own`) must wait.
    struct Case
    {
        const char* name;
        std::function<void (MemoryBudget&)> setUp;
        int index;
        // What the decode already holds is set against the total in use: when the two are equal,
        // nobody else can free memory, so waiting would never end. With 60 in use and 60 its own,
        // 50 more is let through although 110 is over 100.
        juce::int64 bytes, own;
        // True when the bytes are for the file's data, false when they are for its picture.
        bool forFile;
        int lowWater;
        bool mustWait;
    };

    // The first three rows trace the limit: file 0 goes at 90 + 50 = 140 because it is at the
    // low-water mark, 40 + 60 = 100 just fits, and 60 + 50 = 110 must wait.
    const Case cases[] = {
        { "the slowest worker's file goes, over the budget too", [] (MemoryBudget& b) { b.hold (90); }, 0, 50, 0, false, 0, false },
        { "within the budget", [] (MemoryBudget& b) { b.hold (40); }, 1, 60, 0, false, 0, false },
        { "over the budget while others hold memory", [] (MemoryBudget& b) { b.hold (60); }, 1, 50, 0, false, 0, true },
        { "over the budget when all that is held is its own: it goes alone",
          [] (MemoryBudget& b)
          {
              b.beginDecode (1);
              b.take (1, 60, true, true);
          },
          1, 50, 60, false, 0, false },
        { "an earlier file's bytes go first", [] (MemoryBudget& b) { b.beginDecode (1); }, 2, 1, 0, true, 0, true },
        { "an earlier picture goes first", [] (MemoryBudget& b) { b.beginDecode (1); }, 2, 1, 0, false, 0, true },
        { "a file's bytes do not wait for an earlier file's header",
          [] (MemoryBudget& b)
          {
              b.beginDecode (1);
              b.take (1, 10, true, true);
          },
          2, 1, 0, true, 0, false },
        { "but a picture waits for the earlier picture",
          [] (MemoryBudget& b)
          {
              b.beginDecode (1);
              b.take (1, 10, true, true);
          },
          2, 1, 0, false, 0, true },
        { "a large file's start keeps later files' bytes waiting for its rest",
          [] (MemoryBudget& b)
          {
              b.beginDecode (1);
              b.take (1, 10, true, false);
          },
          2, 1, 0, true, 0, true },
        { "an earlier file that has its picture holds no later picture back",
          [] (MemoryBudget& b)
          {
              b.beginDecode (1);
              b.take (1, 10, true, true);
              b.take (1, 10, false, true);
          },
          2, 1, 0, false, 0, false },
        { "an ended decode holds nothing back",
          [] (MemoryBudget& b)
          {
              b.beginDecode (1);
              b.endDecode (1, 0);
          },
          2, 1, 0, true, 0, false },
        { "files before the low-water mark are not waited for", [] (MemoryBudget& b) { b.beginDecode (0); }, 2, 1, 0, true, 1, false },
    };

    for (const auto& c : cases)
    {
        MemoryBudget budget (4, 100);
        c.setUp (budget);
        EXPECT_EQ (budget.mustWaitForMemory (c.index, c.bytes, c.own, c.forFile, c.lowWater), c.mustWait) << c.name;
    }
}

TEST (MemoryBudget, ADecodeGivesBackWhatItReservedAndThePeakStays)
{
    MemoryBudget budget (2, 1000);
    budget.beginDecode (0);
    budget.take (0, 300, true, true);
    budget.take (0, 500, false, true);
    // The 800 given back is the sum of both takes, 300 and 500; a smaller figure would leave bytes
    // counted as in use.
    budget.endDecode (0, 800);
    EXPECT_EQ (budget.getBytesInUse(), 0);

    budget.hold (400);
    budget.free (400);
    EXPECT_EQ (budget.getBytesInUse(), 0);
    // The later 400 stays below the peak of 800 and must not replace it.
    EXPECT_EQ (budget.getPeakBytes(), 800);
}
