#include "resize/OutputWriters.h"

int OutputWriters::start (int count, const std::function<bool()>& mayStart)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        mostQueued = 2 * juce::jmax (1, count);
    }

    numStarted.store (threads.start (count, mayStart, [this] { loop(); }));
    return numStarted.load();
}

void OutputWriters::submit (std::function<void()> write)
{
    ++pending;

    {
        std::unique_lock<std::mutex> guard (lock);

        if (numStarted.load() > 0 && ! ending)
        {
            changed.wait (guard, [this] { return ending || (int) queue.size() < mostQueued; });

            if (! ending)
            {
                try
                {
                    queue.push_back (std::move (write));
                    guard.unlock();
                    changed.notify_all();
                    return;
                }
                catch (const std::bad_alloc&)
                {
                }
            }
        }
    }

    write();
    --pending;
}

void OutputWriters::loop()
{
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        changed.wait (guard, [this] { return ending || ! queue.empty(); });

        if (queue.empty())
            return;

        auto write = std::move (queue.front());
        queue.pop_front();
        guard.unlock();
        changed.notify_all();

        write();
        write = nullptr;
        --pending;
        guard.lock();
    }
}

void OutputWriters::finish()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        ending = true;
    }

    changed.notify_all();
    threads.join();
}
