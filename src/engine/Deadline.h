#pragma once

#include "platform/WorkerThreads.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QCoroTask>

#include <chrono>
#include <cmath>
#include <coroutine>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace ripwell {

namespace detail {

// Resumes a suspended caller exactly once, on the caller's own thread: the first of the work and
// the deadline to arrive delivers its value, the second finds the slot empty and does nothing.
template <typename T>
class OnceContinuation {
public:
    // Created on the caller's thread; `context` lives there and carries the resumption.
    OnceContinuation() : m_context(new QObject) { }
    ~OnceContinuation()
    {
        // The last owner may be the work's thread; the context is deleted on its own thread.
        if (m_context)
            m_context->deleteLater();
    }
    OnceContinuation(const OnceContinuation &) = delete;
    OnceContinuation &operator=(const OnceContinuation &) = delete;

    QObject *context() const { return m_context; }

    void arm(std::coroutine_handle<> handle)
    {
        std::lock_guard lock(m_mutex);
        m_handle = handle;
    }

    // True when this call resumed the caller.
    bool resume(std::optional<T> value)
    {
        std::coroutine_handle<> handle;
        {
            std::lock_guard lock(m_mutex);
            if (!m_handle)
                return false;
            handle = std::exchange(m_handle, nullptr);
            m_result = std::move(value);
        }
        // The lock is never held while resuming; the caller continues from its own event loop.
        QMetaObject::invokeMethod(
            m_context, [handle] { handle.resume(); }, Qt::QueuedConnection);
        return true;
    }

    std::optional<T> takeResult()
    {
        std::lock_guard lock(m_mutex);
        return std::move(m_result);
    }

private:
    std::mutex m_mutex;
    std::coroutine_handle<> m_handle;
    std::optional<T> m_result;
    QObject *m_context;
};

template <typename T>
class DeadlineAwaiter {
public:
    DeadlineAwaiter(double seconds, std::function<T()> work) : m_seconds(seconds), m_work(std::move(work)) { }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_box = std::make_shared<OnceContinuation<T>>();
        m_box->arm(handle);

        // A thread of its own, never a bounded pool: a call hung in the drive must not hold up
        // other work. Its late result is simply dropped.
        WorkerThreads::startDetached([box = m_box, work = std::move(m_work)]() mutable {
            try {
                box->resume(work());
            } catch (...) {
                // The work is not meant to throw; should it, the caller still gets nothing when
                // the deadline passes instead of the process ending.
            }
        });

        // The deadline runs from the caller's event loop and blocks no thread; it is not
        // cancelled when the work wins, it just finds the box empty.
        QTimer::singleShot(deadlineMilliseconds(), m_box->context(), [box = m_box] { box->resume(std::nullopt); });
    }

    std::optional<T> await_resume() { return m_box->takeResult(); }

private:
    std::chrono::milliseconds deadlineMilliseconds() const
    {
        if (!(m_seconds > 0))
            return std::chrono::milliseconds(0);
        const double ms = std::ceil(m_seconds * 1000.0);
        const double maxMs = double(std::numeric_limits<int>::max());
        return std::chrono::milliseconds(qint64(ms < maxMs ? ms : maxMs));
    }

    double m_seconds;
    std::function<T()> m_work;
    std::shared_ptr<OnceContinuation<T>> m_box;
};

} // namespace detail

// Runs blocking work on a thread of its own and resumes the awaiting coroutine, on its own thread
// (which runs a Qt event loop, as every awaiting thread here does), exactly once: with the work's result when it finishes first, with nothing once `seconds` have
// passed. Work that can fail returns its failure inside T. The work must not need the caller's
// thread (it must not wait for it).
template <typename T>
QCoro::Task<std::optional<T>> withDeadline(double seconds, std::function<T()> work)
{
    detail::DeadlineAwaiter<T> deadline(seconds, std::move(work));
    co_return co_await deadline;
}

// Lets a plain lambda be passed without naming T.
template <typename F, typename T = std::invoke_result_t<std::decay_t<F>>>
requires(!std::is_void_v<T>) QCoro::Task<std::optional<T>> withDeadline(double seconds, F &&work)
{
    return withDeadline<T>(seconds, std::function<T()>(std::forward<F>(work)));
}

} // namespace ripwell
