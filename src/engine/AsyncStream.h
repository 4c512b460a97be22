#pragma once

#include "engine/AfterWorker.h"

#include <QMetaObject>
#include <QObject>
#include <QCoroSignal>
#include <QCoroTask>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace ripwell {

// Wakes the consumer of an AsyncStream on its own thread.
class StreamNotifier : public QObject {
    Q_OBJECT
public:
    // True while a wake-up is queued and hasn't yet emitted changed().
    std::atomic<bool> wakePending{false};
signals:
    void changed();
};

// An unbounded stream of values from a producer (any thread) to a consumer coroutine (the thread
// that created the stream, which runs an event loop). Dropping or cancelling the consumer's end
// requests a stop of the producer through the stream's stop token and discards further values.
template <typename T>
class AsyncStream {
    struct NotifierDeleter {
        void operator()(StreamNotifier *n) const { n->deleteLater(); }
    };
    struct State {
        std::mutex mutex;
        std::deque<T> queue;
        bool finished = false;
        std::stop_source stop;
        std::unique_ptr<StreamNotifier, NotifierDeleter> notifier{new StreamNotifier};
        bool consumerAsked = false; // the consumer's thread alone reads and writes it

        void wake()
        {
            StreamNotifier *n = notifier.get();
            // Queued onto the consumer's thread: a wake-up is never lost between the consumer's
            // check of the queue and its wait, because both happen in one pass of its event loop.
            // At most one wake-up is queued at a time. The waiting side resumes through a queued
            // call bound to its awaiter; a second changed() before that call ran would queue a
            // second call for an awaiter that is gone by then. The flag is cleared only after the
            // emission, so a later wake-up is always queued behind the call it caused, and a value
            // pushed meanwhile is found when the consumer resumes.
            if (n->wakePending.exchange(true))
                return;
            QMetaObject::invokeMethod(
                n,
                [n] {
                    emit n->changed();
                    n->wakePending.store(false);
                },
                Qt::QueuedConnection);
        }
    };

public:
    class Continuation {
    public:
        // Queues a value for the consumer; false (and the value is dropped) once the consumer
        // has cancelled or the stream has finished.
        bool yield(T value) const
        {
            {
                std::lock_guard lock(m_state->mutex);
                if (m_state->finished)
                    return false;
                m_state->queue.push_back(std::move(value));
            }
            m_state->wake();
            return true;
        }

        // Ends the stream; the consumer receives the queued values, then the end.
        void finish() const
        {
            {
                std::lock_guard lock(m_state->mutex);
                if (m_state->finished)
                    return;
                m_state->finished = true;
            }
            m_state->wake();
        }

        std::stop_token stopToken() const { return m_state->stop.get_token(); }
        bool isCancelled() const { return m_state->stop.stop_requested(); }

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        std::shared_ptr<State> m_state;
    };

    // Must be called on the consumer's thread.
    static std::pair<AsyncStream, Continuation> create()
    {
        auto state = std::make_shared<State>();
        return {AsyncStream(state), Continuation(state)};
    }

    AsyncStream(AsyncStream &&other) noexcept : m_state(std::exchange(other.m_state, nullptr)) { }
    AsyncStream &operator=(AsyncStream &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::exchange(other.m_state, nullptr);
        }
        return *this;
    }
    AsyncStream(const AsyncStream &) = delete;
    AsyncStream &operator=(const AsyncStream &) = delete;
    ~AsyncStream() { cancel(); }

    // The next value, or nothing once the stream has ended (finished by the producer or
    // cancelled here). Values queued before a finish are all delivered. Even the first comes from
    // a later turn of the event loop when the producer was quicker, never inside the call that
    // started the consumer: whoever started it finds its own state as the call left it.
    QCoro::Task<std::optional<T>> next()
    {
        std::shared_ptr<State> state = m_state; // the stream object may move while we wait
        if (!state)
            co_return std::nullopt;
        if (!std::exchange(state->consumerAsked, true))
            co_await nextTurn();
        for (;;) {
            {
                std::lock_guard lock(state->mutex);
                if (!state->queue.empty()) {
                    T value = std::move(state->queue.front());
                    state->queue.pop_front();
                    co_return value;
                }
                if (state->finished)
                    co_return std::nullopt;
            }
            auto changed = qCoro(state->notifier.get(), &StreamNotifier::changed);
            co_await std::move(changed);
        }
    }

    // Ends the stream from the consumer's side and asks the producer to stop.
    void cancel()
    {
        if (!m_state)
            return;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->finished = true;
            m_state->queue.clear();
        }
        m_state->stop.request_stop();
        m_state->wake();
    }

    bool isCancelled() const { return !m_state || m_state->stop.stop_requested(); }

private:
    explicit AsyncStream(std::shared_ptr<State> state) : m_state(std::move(state)) { }
    std::shared_ptr<State> m_state;
};

} // namespace ripwell
