#pragma once

namespace ripwell {

// How much a background thread yields to the rest of the system, in terms the Linux scheduler
// honours (Qt's thread priorities change nothing for ordinary threads there).
enum class WorkPriority {
    utility,    // work the user waits for less than for the window: the scan's album reads and
                // thumbnails; a few steps nicer than the window
    background, // work nobody waits for, such as decoding covers ahead: the most yielding
                // niceness (not the idle class, whose threads may starve holding a lock)
};

// How many steps nicer than the program (its main thread) the utility priority runs.
inline constexpr int utilityNiceness = 5;

// Puts the calling thread at `priority`: a level measured from the program's main thread, never a
// step from wherever the thread stands, so a worker started by a worker lands where its parent
// did. A thread only ever goes down: one already lower keeps its place. Returns whether the kernel
// took it.
bool lowerCurrentThreadPriority(WorkPriority priority);

// The calling thread's scheduling policy (SCHED_OTHER, SCHED_BATCH, SCHED_IDLE) and niceness, as
// the kernel holds them.
struct ThreadScheduling {
    int policy = 0;
    int niceness = 0;
};
ThreadScheduling currentThreadScheduling();
// The same for any thread of this process, by its id; nothing valid (policy -1) when it is gone.
ThreadScheduling threadScheduling(int threadId);

} // namespace ripwell
