#include "library/FileQueue.h"

#include "library/AlbumStatsFile.h"
#include "library/WorkPriority.h"

#include <QThread>

namespace ripwell {

namespace {
// Enough threads that a listing stuck on an unreachable volume leaves room for the jobs of the
// next scan; the jobs themselves are small and mostly wait on the disk.
constexpr int kFileQueueThreads = 16;
} // namespace

QThreadPool *fileQueue()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("file-queue"));
        p->setMaxThreadCount(kFileQueueThreads);
        return p;
    }();
    return pool;
}

QThreadPool *backgroundQueue()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("background"));
        p->setMaxThreadCount(1);
        // No Qt thread priority: its idle priority is the kernel's idle class on Linux, whose
        // threads may starve holding a lock. Each job lowers its own thread's niceness instead.
        return p;
    }();
    return pool;
}

void joinQueues()
{
    // Qt's waitForDone also ends the pool's threads once no job is left. A job held up by a share
    // that went away is left to itself after a while, so that the program still ends.
    for (QThreadPool *pool : {fileQueue(), backgroundQueue(), AlbumStatsFile::queue()})
        pool->waitForDone(30'000);
}

} // namespace ripwell
