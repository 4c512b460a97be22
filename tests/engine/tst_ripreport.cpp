/*
 * Builds rip reports by hand and checks the totals, the headline and the plain text computed from
 * them, along with the formatting of file sizes. Two helpers make a track entry and a report with
 * fixed album data; a test then sets the fields it cares about and compares exact strings or
 * numbers. The default locale is state shared by the whole process, and the expected decimals
 * depend on it, so it is pinned before the first test and put back by the one test that changes
 * it.
 */
#include "engine/RipReport.h"

#include <QtTest>

using namespace ripwell;
using Outcome = RipReport::Outcome;

namespace {

// Sizes, rip times and retry counts keep the defaults of Entry, so a test sets them itself when
// its result depends on them.
RipReport::Entry entry(qint64 number, const QString &title, double duration, Outcome outcome)
{
    RipReport::Entry e;
    e.number = number;
    e.title = title;
    e.duration = duration;
    e.outcome = std::move(outcome);
    return e;
}

RipReport report(QList<RipReport::Entry> entries)
{
    RipReport r;
    r.albumTitle = QStringLiteral("Blue Train");
    r.artist = QStringLiteral("John Coltrane");
    r.formatSummary = QStringLiteral("MP3 · VBR V0");
    // Tests that check the time taken or the average speed overwrite this value.
    r.elapsed = 100;
    r.entries = std::move(entries);
    return r;
}

} // namespace

class TestRipReport : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots. Expected strings such as 9.8 MB need a decimal point,
    // whatever locale the machine uses.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void title_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QList<RipReport::Entry>>("entries");
        QTest::addColumn<QString>("title");

        // The argument of ripped() is the verdict: true for verified, false for reads that
        // differed, and std::nullopt in later tests for no verdict. Differing reads leave the
        // headline alone; a failed track changes it, unless the rip was cancelled.
        const auto ok = entry(1, QStringLiteral("A"), 60, Outcome::ripped(true));
        const auto differed = entry(2, QStringLiteral("B"), 60, Outcome::ripped(false));
        const auto failed = entry(3, QStringLiteral("C"), 60, Outcome::failed(QStringLiteral("x")));
        QTest::newRow("all ripped") << false << QList{ok} << QStringLiteral("Rip Complete");
        QTest::newRow("only reads differed") << false << QList{ok, differed} << QStringLiteral("Rip Complete");
        QTest::newRow("a track failed") << false << QList{ok, failed} << QStringLiteral("Rip Finished with Problems");
        QTest::newRow("cancelled beats failures") << true << QList{failed} << QStringLiteral("Rip Cancelled");
        QTest::newRow("cancelled, nothing ripped")
            << true << QList<RipReport::Entry>{} << QStringLiteral("Rip Cancelled");
    }

    void title()
    {
        QFETCH(bool, cancelled);
        QFETCH(QList<RipReport::Entry>, entries);
        QFETCH(QString, title);
        RipReport r = report(entries);
        r.wasCancelled = cancelled;
        QCOMPARE(r.title(), title);
        // The same headline must also be the second line of the text, below artist and album.
        QCOMPARE(r.plainText().split(QLatin1Char('\n')).at(1), title);
    }

    void summariesCountEveryOutcomeAsTheyShould()
    {
        auto verified = entry(1, QStringLiteral("A"), 100.5, Outcome::ripped(true));
        verified.bytes = 1000;
        verified.readRetries = 1;
        auto unverified = entry(2, QStringLiteral("B"), 50, Outcome::ripped(std::nullopt));
        auto differed = entry(3, QStringLiteral("C"), 30, Outcome::ripped(false));
        differed.bytes = 500;
        differed.rereads = 2;
        auto failed = entry(4, QStringLiteral("D"), 40, Outcome::failed(QStringLiteral("gone")));
        failed.readRetries = 4; // retries of failed tracks count too
        failed.bytes = 7;       // a failed track's size never counts
        auto notRipped = entry(5, QStringLiteral("E"), 20, Outcome::notRipped());

        // Entries 1, 2 and 3 count as ripped whatever their verdict, and keep their order. Audio
        // is 100.5 + 50 + 30 = 180.5 s and the size 1000 + 500 = 1500 bytes, as entry 2 sets none.
        // Retries and rereads are added together: 1 + 2 + 4 = 7.
        const RipReport r = report({verified, unverified, differed, failed, notRipped});
        QCOMPARE(r.rippedEntries().size(), 3);
        QCOMPARE(r.rippedEntries().at(2).number, 3);
        QCOMPARE(r.failedCount(), 1);
        QCOMPARE(r.differedCount(), 1);
        QCOMPARE(r.totalRetries(), 7);
        QCOMPARE(r.audioSeconds(), 180.5);
        QCOMPARE(r.totalBytes(), 1500);
    }

    void plainTextOfAMixedRip()
    {
        auto verified = entry(3, QStringLiteral("Locomotion"), 245, Outcome::ripped(true));
        verified.artist = QStringLiteral("Guest");
        verified.bytes = 9'800'000;
        verified.ripSeconds = 42;
        auto failed =
            entry(4, QStringLiteral("I'm Old Fashioned"), 192,
                  Outcome::failed(QStringLiteral("The disc couldn’t be read at 1:02. It may be dirty or scratched.")));
        failed.readRetries = 4;
        auto differed = entry(12, QStringLiteral("Lazy Bird"), 421.7, Outcome::ripped(false));
        differed.bytes = 12'345'678;
        // Rip times round up while track lengths are cut: 65.2 s is shown as 1 min 06 s, but 421.7
        // s as 7:01.
        differed.ripSeconds = 65.2;
        differed.rereads = 2;
        differed.readRetries = 1;
        // With no size, rip time or verdict, the line ends after the length instead of showing
        // zeros.
        auto bare = entry(13, QStringLiteral("Bare"), 10, Outcome::ripped(std::nullopt));
        auto notRipped = entry(14, QStringLiteral("Later"), 61, Outcome::notRipped());

        RipReport r = report({verified, failed, differed, bare, notRipped});
        r.elapsed = 200;
        r.folder = QUrl::fromLocalFile(QStringLiteral("/music/John Coltrane/Blue Train"));

        // Audio adds the three ripped tracks: 245 + 421.7 + 10 = 676.7 s, cut to 11:16. The speed
        // is 676.7 / 200 = 3.38, shown as 3.4x. The size is 9,800,000 + 12,345,678 = 22,145,678
        // bytes, shown as 22.1 MB. The 7 recovered errors are 4 from the failed track and 2 + 1
        // from track 12. One-digit track numbers are padded so that the titles line up.
        const QString expected = QStringLiteral(
            "John Coltrane - Blue Train\n"
            "Rip Finished with Problems\n"
            "\n"
            "Format: MP3 · VBR V0\n"
            "Tracks: 3 of 5 ripped, 1 failed\n"
            "Audio: 11:16\n"
            "Time taken: 3 min 20 s\n"
            "Space used: 22.1 MB\n"
            "Average speed: 3.4x\n"
            "Read errors: 1 tracks failed, 1 with reads that differed, 7 recovered\n"
            "Folder: /music/John Coltrane/Blue Train\n"
            "\n"
            " 3. Locomotion (Guest) - 4:05, 9.8 MB, ripped in 42 s, verified\n"
            " 4. I'm Old Fashioned - 3:12 - FAILED: The disc couldn’t be read at 1:02. It may be dirty or scratched.\n"
            "12. Lazy Bird - 7:01, 12.3 MB, ripped in 1 min 06 s, reads differed, 3 read errors recovered\n"
            "13. Bare - 0:10\n"
            "14. Later - 1:01 - not ripped\n");
        QCOMPARE(r.plainText(), expected);
    }

    void plainTextWithNothingRipped()
    {
        // No audio: no average speed, a zero size spelled out, no folder line, and the empty line
        // before the (missing) entries still ends the text.
        RipReport r = report({});
        r.elapsed = 12;
        QCOMPARE(r.plainText(),
                 QStringLiteral("John Coltrane - Blue Train\n"
                                "Rip Complete\n"
                                "\n"
                                "Format: MP3 · VBR V0\n"
                                "Tracks: 0 of 0 ripped, 0 failed\n"
                                "Audio: 0:00\n"
                                "Time taken: 12 s\n"
                                "Space used: Zero bytes\n"
                                "Read errors: none\n"
                                "\n"));

        // Unripped tracks add no audio, so two of 30 s still give 0:00. The line indexes below
        // rely on the speed line being absent; with it, the read errors would move from index 8 to
        // 9.
        r.entries = {entry(1, QStringLiteral("A"), 30, Outcome::notRipped()),
                     entry(2, QStringLiteral("B"), 30, Outcome::notRipped())};
        r.wasCancelled = true;
        const QStringList lines = r.plainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.at(4), QStringLiteral("Tracks: 0 of 2 ripped, 0 failed"));
        QCOMPARE(lines.at(5), QStringLiteral("Audio: 0:00"));
        QCOMPARE(lines.at(7), QStringLiteral("Space used: Zero bytes"));
        QCOMPARE(lines.at(8), QStringLiteral("Read errors: none"));
    }

    void averageSpeedNeedsElapsedTime()
    {
        RipReport r = report({entry(1, QStringLiteral("A"), 60, Outcome::ripped(std::nullopt))});
        // Dividing by an elapsed time of zero gives no usable speed, so the line is left out. With
        // 7 s it is 60 / 7 = 8.57, rounded to 8.6x.
        r.elapsed = 0;
        QVERIFY(!r.plainText().contains(QStringLiteral("Average speed")));
        QVERIFY(r.plainText().contains(QStringLiteral("Time taken: 0 s\n")));
        r.elapsed = 7;
        QVERIFY(r.plainText().contains(QStringLiteral("\nAverage speed: 8.6x\n")));
    }

    void averageSpeedFollowsTheLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        RipReport r = report({entry(1, QStringLiteral("A"), 60, Outcome::ripped(std::nullopt))});
        r.elapsed = 40;
        // The speed is 60 / 40 = 1.5, with a decimal comma in German. The result is stored and the
        // locale put back before QVERIFY, which returns on failure and would leave the German
        // locale to the tests that follow.
        const bool found = r.plainText().contains(QStringLiteral("\nAverage speed: 1,5x\n"));
        QLocale::setDefault(QLocale::c());
        QVERIFY(found);
    }

    void fileSize_data()
    {
        // Units step by 1000, not 1024. Kilobytes show no decimals, megabytes up to one and
        // gigabytes up to two.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("Zero bytes");
        QTest::newRow("one") << qint64(1) << QStringLiteral("1 byte");
        QTest::newRow("bytes") << qint64(999) << QStringLiteral("999 bytes");
        QTest::newRow("kilobyte") << qint64(1000) << QStringLiteral("1 KB");
        QTest::newRow("kilobytes round") << qint64(512'499) << QStringLiteral("512 KB");
        // Rounding can change the unit: 999,999 bytes would round to 1000 KB, so they are shown as
        // 1 MB.
        QTest::newRow("rounds up into megabytes") << qint64(999'999) << QStringLiteral("1 MB");
        QTest::newRow("megabytes") << qint64(9'800'000) << QStringLiteral("9.8 MB");
        QTest::newRow("whole megabytes drop the fraction") << qint64(96'000'000) << QStringLiteral("96 MB");
        // 95.96 MB rounds to 96.0, and the zero is dropped after rounding, not before.
        QTest::newRow("megabytes that round to whole") << qint64(95'960'000) << QStringLiteral("96 MB");
        QTest::newRow("gigabytes") << qint64(1'234'567'890) << QStringLiteral("1.23 GB");
        QTest::newRow("whole gigabytes") << qint64(2'000'000'000) << QStringLiteral("2 GB");
    }

    void fileSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatFileSize(bytes), text);
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included below.
QTEST_GUILESS_MAIN(TestRipReport)
#include "tst_ripreport.moc"
