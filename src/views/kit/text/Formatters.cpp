/*
 * Turns seconds into a translated duration of one or two units, and plain text into escaped
 * tooltip markup; both functions keep no state and give an empty string when there is nothing to
 * show.
 */
#include "views/kit/text/Formatters.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextDocument>

#include <cmath>

namespace ripwell {

namespace {

struct FormattersText {
    Q_DECLARE_TR_FUNCTIONS(ripwell::Formatters)
};

QString joinUnits(qint64 large, const QString &largeUnit, qint64 small, const QString &smallUnit)
{
    QStringList parts;
    if (large > 0)
        parts << largeUnit.arg(large);
    // When both counts are zero the small unit stays, so 0.4 s reads "0 sec" instead of an empty
    // string.
    if (small > 0 || parts.isEmpty())
        parts << smallUnit.arg(small);
    return parts.join(FormattersText::tr(", "));
}

} // namespace

QString formatShortDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return {};
    if (seconds >= 3600) {
        // Rounding before the split carries into the hours: 7199 s becomes 120 minutes and reads
        // "2 hr", not "1 hr, 60 min".
        const qint64 minutes = qint64(std::llround(seconds / 60.0));
        return joinUnits(minutes / 60, FormattersText::tr("%1 hr"), minutes % 60, FormattersText::tr("%1 min"));
    }
    const qint64 whole = qint64(std::llround(seconds));
    // 59 min 59.6 s rounds to a full hour; say so in the larger units.
    if (whole >= 3600)
        return joinUnits(whole / 3600, FormattersText::tr("%1 hr"), 0, FormattersText::tr("%1 min"));
    return joinUnits(whole / 60, FormattersText::tr("%1 min"), whole % 60, FormattersText::tr("%1 sec"));
}

QString plainToolTip(const QString &text)
{
    // Converting an empty text would still give paragraph tags, and so a non-empty tooltip.
    if (text.isEmpty())
        return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace ripwell
