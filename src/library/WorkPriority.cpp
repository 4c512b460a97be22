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
        // Only nicer than now: a user who started the program niced keeps it so.
        const int wanted = std::min(now + utilityNiceness, 19);
        return ::sched_getscheduler(0) == SCHED_IDLE || wanted == now
            || ::setpriority(PRIO_PROCESS, id_t(tid), wanted) == 0;
    }
    // The idle class runs only on processor time that nothing else wants; its niceness is kept at
    // the most yielding value as well, for kernels that refuse the class.
    sched_param none{};
    const bool idle = ::sched_getscheduler(0) == SCHED_IDLE || ::sched_setscheduler(0, SCHED_IDLE, &none) == 0;
    const bool nice = ::setpriority(PRIO_PROCESS, id_t(tid), 19) == 0;
    return idle || nice;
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
