#pragma once

#include "engine/Error.h"

#include <QString>
#include <QtGlobal>

namespace ripwell {

enum class LookupErrorCode { service };

// The album database refused a request: it answered with a status other than 200 and 404 (after
// the one retry for 503 and 429). `status` is 0 when the answer was not an HTTP response.
class LookupError : public CodedError<LookupErrorCode> {
public:
    explicit LookupError(qint64 status);

    qint64 status() const noexcept { return m_status; }
    static QString descriptionFor(qint64 status);

private:
    qint64 m_status;
};

} // namespace ripwell
