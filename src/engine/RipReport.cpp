/*
 * Turns the record of a finished rip into totals and readable text. The counting methods walk the
 * entry list anew on each call and store nothing, so their answers follow whatever the entries
 * hold at that moment. plainText() gathers those totals first, builds the summary from them, then
 * adds one line per entry with an ending chosen by its outcome. formatFileSize() serves both the
 * total and the single tracks, so sizes read alike throughout the log.
 */
#include "engine/RipReport.h"

#include "engine/AlbumInfo.h"
#include "platform/LocalPaths.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <cmath>

namespace ripwell {

namespace {

struct RipReportText {
    Q_DECLARE_TR_FUNCTIONS(RipReport)
};

} // namespace

QString formatFileSize(qint64 bytes)
{
    if (bytes == 0)
        return RipReportText::tr("Zero bytes");
    // Minus one takes the singular too, and keeps its sign in the text.
    if (bytes == 1 || bytes == -1)
        return RipReportText::tr("%1 byte").arg(bytes);
    if (bytes > -1000 && bytes < 1000)
        return RipReportText::tr("%1 bytes").arg(bytes);

    // Fraction digits grow with the unit: kilobytes are whole, megabytes show one digit, larger
    // units two. A value that would round up to 1,000 moves to the next unit.
    struct Unit {
        const char *name;
        double size;
        int digits;
    };
    static const Unit units[] = {{"KB", 1e3, 0},  {"MB", 1e6, 1},  {"GB", 1e9, 2},
                                 {"TB", 1e12, 2}, {"PB", 1e15, 2}, {"EB", 1e18, 2}};
    const QLocale locale;
    const double value = double(bytes);
    // 999,600 bytes scale to 999.6 KB, which rounds to 1000 and fails the test below; the next
    // pass gets 0.9996 MB, rounds it to 1.0 and prints "1 MB".
    for (size_t i = 0; i < std::size(units); ++i) {
        const Unit &unit = units[i];
        const double scaled = value / unit.size;
        const double factor = std::pow(10.0, unit.digits);
        const double rounded = std::round(scaled * factor) / factor;
        // The last unit is accepted whatever the number, so the loop returns for every input. A
        // qint64 ends near 9.22 EB.
        if (std::fabs(rounded) < 1000 || i + 1 == std::size(units)) {
            // A whole number keeps no fraction: "96 MB", not "96.0 MB".
            const int digits = rounded == std::trunc(rounded) ? 0 : unit.digits;
            // Prints the rounded value, not the scaled one, so the digits shown are those by which
            // the unit was chosen.
            return locale.toString(rounded, 'f', digits) + QLatin1Char(' ') + QLatin1String(unit.name);
        }
    }
    return {};
}

QList<RipReport::Entry> RipReport::rippedEntries() const
{
    QList<Entry> result;
    for (const Entry &entry : entries) {
        if (entry.outcome.isRipped())
            result.append(entry);
    }
    return result;
}

qint64 RipReport::failedCount() const
{
    qint64 count = 0;
    for (const Entry &entry : entries)
        count += entry.outcome.isFailed() ? 1 : 0;
    return count;
}

qint64 RipReport::differedCount() const
{
    qint64 count = 0;
    for (const Entry &entry : entries) {
        // An empty optional compares unequal to false, which is what keeps unverified tracks out
        // of the count.
        if (entry.outcome.isRipped() && entry.outcome.verified == false)
            ++count;
    }
    return count;
}

qint64 RipReport::totalRetries() const
{
    qint64 sum = 0;
    for (const Entry &entry : entries)
        sum += entry.readRetries + entry.rereads;
    return sum;
}

double RipReport::audioSeconds() const
{
    double sum = 0;
    for (const Entry &entry : entries) {
        if (entry.outcome.isRipped())
            sum += entry.duration;
    }
    return sum;
}

qint64 RipReport::totalBytes() const
{
    qint64 sum = 0;
    for (const Entry &entry : entries) {
        // A ripped entry whose size is unknown adds nothing, so the sum covers known sizes only.
        if (entry.outcome.isRipped())
            sum += entry.bytes.value_or(0);
    }
    return sum;
}

QString RipReport::title() const
{
    // Cancellation is tested first: a cancelled rip that also has failed tracks is still titled as
    // cancelled.
    if (wasCancelled)
        return RipReportText::tr("Rip Cancelled");
    if (failedCount() > 0)
        return RipReportText::tr("Rip Finished with Problems");
    return RipReportText::tr("Rip Complete");
}

QString RipReport::plainText() const
{
    const qint64 failed = failedCount();
    const qint64 differed = differedCount();
    const qint64 retries = totalRetries();
    const double audio = audioSeconds();

    QStringList lines;
    lines << artist + QStringLiteral(" - ") + albumTitle;
    lines << title();
    lines << QString();
    lines << RipReportText::tr("Format: %1").arg(formatSummary);
    lines << RipReportText::tr("Tracks: %1 of %2 ripped, %3 failed")
                 .arg(rippedEntries().size())
                 .arg(entries.size())
                 .arg(failed);
    lines << RipReportText::tr("Audio: %1").arg(formatTrackTime(audio));
    lines << RipReportText::tr("Time taken: %1").arg(formatDuration(elapsed));
    lines << RipReportText::tr("Space used: %1").arg(formatFileSize(totalBytes()));
    // Both values must be positive, which keeps zero out of the division and drops the line when
    // nothing was ripped. 3,000 seconds of audio in 300 seconds give a speed of 10.0.
    if (elapsed > 0 && audio > 0)
        lines << RipReportText::tr("Average speed: %1x").arg(QLocale().toString(audio / elapsed, 'f', 1));
    // Retries alone are enough for the detailed line, so "none" appears only when no read had to
    // be repeated either.
    if (failed > 0 || differed > 0 || retries > 0) {
        lines << RipReportText::tr("Read errors: %1 tracks failed, %2 with reads that differed, %3 recovered")
                     .arg(failed)
                     .arg(differed)
                     .arg(retries);
    } else {
        lines << RipReportText::tr("Read errors: none");
    }
    if (folder)
        lines << RipReportText::tr("Folder: %1").arg(shownName(localPath(*folder)));
    lines << QString();

    for (const Entry &entry : entries) {
        // Pads the number to two places, " 7. " beside "12. ", so titles line up through track 99.
        QString line = QString::asprintf("%2lld. ", static_cast<long long>(entry.number)) + entry.title;
        if (!entry.artist.isEmpty())
            line += QStringLiteral(" (") + entry.artist + QLatin1Char(')');
        line += QStringLiteral(" - ") + formatTrackTime(entry.duration);
        switch (entry.outcome.kind) {
        case Outcome::Kind::failed:
            line += QStringLiteral(" - ") + RipReportText::tr("FAILED: %1").arg(entry.outcome.message);
            break;
        case Outcome::Kind::notRipped:
            line += QStringLiteral(" - ") + RipReportText::tr("not ripped");
            break;
        case Outcome::Kind::ripped: {
            QStringList details;
            if (entry.bytes)
                details << formatFileSize(*entry.bytes);
            if (entry.ripSeconds)
                details << RipReportText::tr("ripped in %1").arg(formatDuration(*entry.ripSeconds));
            // Compared with true and false instead of tested for a value, because an optional that
            // holds false counts as set. An unverified track gets neither word.
            if (entry.outcome.verified == true)
                details << RipReportText::tr("verified");
            else if (entry.outcome.verified == false)
                details << RipReportText::tr("reads differed");
            const qint64 recovered = entry.readRetries + entry.rereads;
            if (recovered >= 1)
                details << RipReportText::tr("%1 read errors recovered").arg(recovered);
            for (const QString &detail : details)
                line += QStringLiteral(", ") + detail;
            break;
        }
        }
        lines << line;
    }
    // join() puts line feeds between the lines only, so the final one is added separately.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace ripwell
