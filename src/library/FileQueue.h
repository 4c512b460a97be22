#pragma once

#include "engine/AfterWorker.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroTask>

#include <type_traits>
#include <utility>

namespace ripwell {

// The shared background pool for the blocking file-system work of the library and the library
// move: concurrent, no ordering between jobs. Its threads keep the ordinary priority (the window
// waits for the listings run here); work that must yield lowers its own (WorkPriority).
QThreadPool *fileQueue();

// One thread at the background priority for work nobody waits for (decoding covers ahead): it
// runs only on processor time nothing else wants.
QThreadPool *backgroundQueue();

// As the program ends: waits for every job of the file queue, the background queue and the
// statistics queue, and ends their threads (and with them what each thread keeps, such as the
// library move's hasher), before the program's objects and libraries go. A job held up by an
// unreachable share is waited for half a minute at most.
void joinQueues();

// Starts a job on the file queue and gives its future (for callers that wait on a worker thread).
template <typename Job>
auto runOnFileQueue(Job job)
{
    return QtConcurrent::run(fileQueue(), std::move(job));
}

// Runs a job that cannot fail on the file queue and resumes the awaiting coroutine with its result
// from a later turn of its event loop (`afterWorker`), never inside the call that started the job;
// the caller's thread is never blocked. The caller's thread needs a running event loop.
template <typename Job>
QCoro::Task<std::invoke_result_t<Job>> onFileQueue(Job job)
{
    return afterWorker(runOnFileQueue(std::move(job)));
}

} // namespace ripwell
