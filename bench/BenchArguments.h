#pragma once

#include <QString>
#include <QStringList>

namespace ripwell::bench {

// The value after `option` among the arguments, or `fallback`.
inline QString argument(const QStringList &args, const QString &option, const QString &fallback = {})
{
    const qsizetype at = args.indexOf(option);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

} // namespace ripwell::bench
