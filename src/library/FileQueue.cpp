#include "library/FileQueue.h"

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
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return pool;
}

} // namespace ripwell
