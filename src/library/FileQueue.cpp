#include "library/FileQueue.h"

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
        // Qt's idle priority is the kernel's idle class on Linux; each job lowers its thread
        // again in case it was not.
        p->setThreadPriority(QThread::IdlePriority);
        return p;
    }();
    return pool;
}

} // namespace ripwell
