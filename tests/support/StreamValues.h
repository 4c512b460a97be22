#pragma once

#include "engine/AsyncStream.h"

#include <QCoroTask>

#include <optional>
#include <utility>

// Hands each value of the stream to `take` in turn until the stream ends. Each value's task is
// awaited through a named local, as every co_await of this program is (src/README.md, co_await).
template <typename T, typename Take>
QCoro::Task<> forEachValue(ripwell::AsyncStream<T> &stream, Take take)
{
    for (;;) {
        QCoro::Task<std::optional<T>> next = stream.next();
        std::optional<T> value = co_await std::move(next);
        if (!value)
            co_return;
        take(std::move(*value));
    }
}
