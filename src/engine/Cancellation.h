#pragma once

#include "engine/Error.h"

#include <stop_token>

namespace ripwell {

// Thrown where blocking work notices that its caller asked it to stop. Callers that stop work
// on purpose catch it apart from real failures and show nothing for it.
class CancellationError : public Error {
public:
    CancellationError();
};

// Throws CancellationError once a stop has been requested through `stop`.
inline void throwIfCancelled(const std::stop_token &stop)
{
    if (stop.stop_requested())
        throw CancellationError();
}

} // namespace ripwell
