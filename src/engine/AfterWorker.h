#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>
#include <QCoroTask>

#include <coroutine>
#include <type_traits>
#include <utility>

namespace ripwell {

namespace detail {

// Suspends the awaiting coroutine and resumes it from the next turn of its thread's event loop.
class NextTurnAwaiter {
public:
    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        // A context of the awaiting thread carries the call; it is gone before the coroutine goes on.
        auto *context = new QObject;
        QMetaObject::invokeMethod(
            context,
            [context, handle] {
                context->deleteLater();
                handle.resume();
            },
            Qt::QueuedConnection);
    }

    void await_resume() const noexcept { }
};

// Suspends the awaiting coroutine until a worker's future has finished, and resumes it from its
// thread's event loop: the watcher's notice is a posted event even when the future had finished
// before the wait began.
template <typename T>
class WorkerFinishedAwaiter {
public:
    explicit WorkerFinishedAwaiter(QFuture<T> future) : m_future(std::move(future)) { }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto *watcher = new QFutureWatcher<T>;
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, handle] {
            watcher->deleteLater();
            handle.resume();
        });
        watcher->setFuture(m_future);
    }

    void await_resume() const noexcept { }

private:
    QFuture<T> m_future;
};

} // namespace detail

// Goes on from a later turn of the awaiting thread's event loop, never inside the current call.
inline detail::NextTurnAwaiter nextTurn()
{
    return {};
}

// Waits for a worker's future on the awaiting thread (which runs an event loop) and gives its result,
// or throws what the job threw. The awaiting coroutine always goes on from a later turn of the event
// loop, never inside the call that started the work, even when the worker finished first: whoever
// started it may read its own state right afterwards and finds it as the call left it.
template <typename T>
QCoro::Task<T> afterWorker(QFuture<T> future)
{
    // GCC 12: see src/README.md, co_await
    detail::WorkerFinishedAwaiter<T> finished(future);
    co_await finished;
    if constexpr (std::is_void_v<T>)
        future.waitForFinished(); // finished already: only throws what the job threw
    else
        co_return future.result();
}

} // namespace ripwell
