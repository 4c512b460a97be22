#include "platform/WorkerThreads.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ripwell::WorkerThreads {

namespace {

struct Count {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

// Never destroyed: a thread that is left behind at the end may still count itself out while the
// program's static objects go.
Count &count()
{
    static Count *shared = new Count;
    return *shared;
}

} // namespace

void startDetached(std::function<void()> work)
{
    Count &shared = count();
    {
        std::lock_guard lock(shared.mutex);
        ++shared.running;
    }
    try {
        std::thread([work = std::move(work), &shared]() mutable {
            work();
            // What the work captured goes before the thread counts itself out: a capture's
            // destructor may still touch what the end of the program takes down.
            work = nullptr;
            std::lock_guard lock(shared.mutex);
            --shared.running;
            shared.ended.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard lock(shared.mutex);
        --shared.running;
        throw;
    }
}

int running()
{
    Count &shared = count();
    std::lock_guard lock(shared.mutex);
    return shared.running;
}

bool waitForAll(std::chrono::milliseconds timeout)
{
    Count &shared = count();
    std::unique_lock lock(shared.mutex);
    return shared.ended.wait_for(lock, timeout, [&shared] { return shared.running == 0; });
}

} // namespace ripwell::WorkerThreads
