/*
 * Turns durations and plain text into strings for display, with unit names and separators taken
 * from the application's translations.
 */
#include "views/kit/Formatters.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextDocument>

#include <cmath>

namespace ripwell {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ripwell::Formatters", text);
}

QString joinUnits(qint64 large, const char *largeUnit, qint64 small, const char *smallUnit)
{
    QStringList parts;
    // Zero parts are left out, unless nothing else remains: 120 seconds give "2 min", 0 gives "0
    // sec".
    if (large > 0)
        parts << tr(largeUnit).arg(large);
    if (small > 0 || parts.isEmpty())
        parts << tr(smallUnit).arg(small);
    return parts.join(tr(", "));
}

} // namespace

QString formatShortDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return {};
    if (seconds >= 3600) {
        // Rounding to minutes before splitting carries into the hours: 7180 seconds become 120
        // minutes, so "2 hr".
        const qint64 minutes = qint64(std::llround(seconds / 60.0));
        return joinUnits(minutes / 60, "%1 hr", minutes % 60, "%1 min");
    }
    const qint64 whole = qint64(std::llround(seconds));
    // 59 min 59.6 s rounds to a full hour; say so in the larger units.
    if (whole >= 3600)
        return joinUnits(whole / 3600, "%1 hr", 0, "%1 min");
    return joinUnits(whole / 60, "%1 min", whole % 60, "%1 sec");
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace ripwell
