/*
 * Turns an error code into translated text when the error is constructed; only encodingFailed puts
 * lameResult in the message.
 */
#include "engine/TrackEncoder.h"

#include <QCoreApplication>

namespace ripwell {

EncoderError::EncoderError(Code code, qint32 lameResult)
    : CodedError(code, messageFor(code, lameResult)), m_lameResult(lameResult)
{
}

QString EncoderError::messageFor(Code code, qint32 lameResult)
{
    switch (code) {
    case Code::encodingFailed:
        return QCoreApplication::translate("EncoderError", "Encoding failed (error %1).").arg(lameResult);
    // Leaves the switch for the final return, which also covers any value not listed here.
    case Code::invalidSettings:
        break;
    }
    return QCoreApplication::translate("EncoderError", "The encoder doesn’t support this combination of options.");
}

} // namespace ripwell
