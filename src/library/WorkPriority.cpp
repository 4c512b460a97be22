#include "library/WorkPriority.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ripwell {

namespace {

int currentThreadId()
{
    return int(::syscall(SYS_gettid));
}

// On Linux the niceness belongs to each thread: PRIO_PROCESS with a thread's id sets that thread's.
int niceness(int threadId, bool *ok)
{
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, id_t(threadId));
    *ok = errno == 0;
    return value;
}

} // namespace

bool lowerCurrentThreadPriority(WorkPriority priority)
{
    const int tid = currentThreadId();
    bool ok = false;
    const int now = niceness(tid, &ok);
    if (!ok)
        return false;
    if (priority == WorkPriority::utility) {
        // A level, not a step: a few steps nicer than the program's main thread, however nice the
        // calling thread already is. A utility thread that starts another (the scan's readers start
        // the thumbnail threads) would otherwise hand on its own niceness and add the steps again.
        // A user who started the program niced keeps it so, and a thread already nicer stays so.
        bool programOk = false;
        const int program = niceness(int(::getpid()), &programOk);
        if (!programOk)
            return false;
        const int wanted = std::max(now, std::min(program + utilityNiceness, 19));
        return ::sched_getscheduler(0) == SCHED_IDLE || wanted == now
            || ::setpriority(PRIO_PROCESS, id_t(tid), wanted) == 0;
    }
    // The most yielding niceness: a sliver of processor time while anything else wants it. Not the
    // idle class: a thread there may hold a lock the window waits on (the covers cache, Qt's image
    // plugins) and not be run again for seconds while the machine is busy.
    return now == 19 || ::setpriority(PRIO_PROCESS, id_t(tid), 19) == 0;
}

ThreadScheduling currentThreadScheduling()
{
    return threadScheduling(currentThreadId());
}

ThreadScheduling threadScheduling(int threadId)
{
    ThreadScheduling result;
    result.policy = ::sched_getscheduler(pid_t(threadId));
    bool ok = false;
    result.niceness = niceness(threadId, &ok);
    if (!ok)
        result.policy = -1;
    return result;
}

} // namespace ripwell
