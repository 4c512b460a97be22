#include "engine/Cancellation.h"

#include <QCoreApplication>

namespace ripwell {

CancellationError::CancellationError()
    : Error(QCoreApplication::translate("Ripwell", "The operation was cancelled."))
{
}

} // namespace ripwell
