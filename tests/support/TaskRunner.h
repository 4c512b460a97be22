#pragma once

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

// Runs a coroutine task to its end in a nested event loop, rethrowing what it threw
// (QCoro::waitFor would lose the exception and wait forever).
inline void awaitTask(QCoro::Task<> &&task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<> running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

// The same for a task with a result, which it hands back.
template <typename T>
T awaitTask(QCoro::Task<T> &&task)
{
    std::optional<T> result;
    auto keep = [&]() -> QCoro::Task<> { result.emplace(co_await task); };
    awaitTask(keep());
    return std::move(*result);
}

// The exception of type E that the task ended with; none when it succeeded or threw another type
// (which is rethrown).
template <typename E, typename T>
std::optional<E> taskFailure(QCoro::Task<T> &&task)
{
    try {
        awaitTask(std::move(task));
    } catch (const E &error) {
        return error;
    }
    return std::nullopt;
}
