#pragma once

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

// Runs a coroutine task to its end in a nested event loop and hands back its result, rethrowing
// what it threw (QCoro::waitFor would lose the exception and wait forever).
template <typename T>
T awaitTask(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    bool done = false;
    std::optional<T> result;
    std::exception_ptr error;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await task);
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
    return std::move(*result);
}

// The same for a task without a result.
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
