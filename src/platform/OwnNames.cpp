#include "platform/OwnNames.h"

namespace ripwell {

bool isLowerHexName(QStringView name, qsizetype digits, QStringView suffix)
{
    if (name.size() != digits + suffix.size() || !name.endsWith(suffix))
        return false;
    for (qsizetype i = 0; i < digits; ++i) {
        const QChar c = name.at(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

bool isUpperUuidName(QStringView name, QStringView prefix, QStringView suffix)
{
    constexpr qsizetype uuidSize = 36;
    if (name.size() != prefix.size() + uuidSize + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    const QStringView uuid = name.mid(prefix.size(), uuidSize);
    for (qsizetype i = 0; i < uuid.size(); ++i) {
        const QChar c = uuid.at(i);
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

} // namespace ripwell
