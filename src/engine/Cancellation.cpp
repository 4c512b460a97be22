/*
 * Gives each cancellation error the same message, looked up for translation at construction.
 */
#include "engine/Cancellation.h"

#include "platform/RipwellText.h"

#include <QCoreApplication>

namespace ripwell {

CancellationError::CancellationError() : Error(RipwellText::tr("The operation was cancelled."))
{
}

} // namespace ripwell
