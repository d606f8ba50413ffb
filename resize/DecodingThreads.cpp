/*
 * Starts as many of the requested threads as the system allows and waits for them to finish. The
 * vector holds just the threads that did start, so join and the returned count need no knowledge
 * of failed attempts.
 */
#include "resize/DecodingThreads.h"

#include <system_error>

int DecodingThreads::start (int count, const std::function<bool()>& mayStart, const std::function<void()>& loop)
{
    for (int i = 0; i < count; ++i)
    {
        if (mayStart != nullptr && ! mayStart())
            break;

        try
        {
            // The loop is captured by value, so each thread keeps its own copy after start
            // returns.
            threads.emplace_back ([loop]
                                  {
                                      // Each decode fails its own file when memory runs out; should
                                      // anything else, the workers decode what this thread leaves.
                                      try
                                      {
                                          loop();
                                      }
                                      catch (const std::bad_alloc&)
                                      {
                                      }
                                  });
        }
        catch (const std::system_error&)
        {
            break;
        }
        catch (const std::bad_alloc&)
        {
            break;
        }
    }

    return size();
}

void DecodingThreads::join()
{
    // The joinable test lets the destructor call join again after an explicit call.
    for (auto& thread : threads)
        if (thread.joinable())
            thread.join();
}
