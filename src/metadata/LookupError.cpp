/*
 * Builds the message for a refused request from its status alone, with a "try later" wording for
 * 403 and 429, and keeps the status for callers to test.
 */
#include "metadata/LookupError.h"

#include "platform/RipwellText.h"

#include <QCoreApplication>

namespace ripwell {

LookupError::LookupError(qint64 status) : CodedError(Code::service, descriptionFor(status)), m_status(status)
{
}

QString LookupError::descriptionFor(qint64 status)
{
    if (status == 403 || status == 429) {
        return RipwellText::tr("The album database is refusing requests right now. Please try again later.");
    }
    return RipwellText::tr("The album database returned an error (%1).").arg(status);
}

} // namespace ripwell
