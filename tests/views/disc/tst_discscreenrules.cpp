/*
 * Checks the disc screen's rules as plain functions, without building the screen: the disc line,
 * the header buttons, the headline for a disc that needs access, and the first track to play. Most
 * inputs are discs made up by discOf; the headline test makes real folders, since it is about
 * their names.
 */
#include "views/disc/DiscScreenRules.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace ripwell;

namespace {

// Numbers the tracks from 1 and gives each a path under /cd that need not exist. An empty list
// makes a disc without tracks, which is not the same as no disc.
std::optional<AudioDisc> discOf(const QList<double> &durations)
{
    QList<AudioDisc::Track> tracks;
    for (int i = 0; i < durations.size(); ++i)
        tracks.append(AudioDisc::Track{i + 1, durations[i],
                                       QUrl::fromLocalFile(QStringLiteral("/cd/%1.aiff").arg(i + 1)), std::nullopt});
    return AudioDisc(QUrl::fromLocalFile(QStringLiteral("/cd")), QStringLiteral("cd"), TOC(), tracks);
}

} // namespace

// Lets an optional disc travel through a QTest data column.
Q_DECLARE_METATYPE(std::optional<ripwell::AudioDisc>)

class TestDiscScreenRules : public QObject {
    Q_OBJECT

private slots:
    void discLine_data()
    {
        QTest::addColumn<std::optional<AudioDisc>>("disc");
        QTest::addColumn<QString>("expected");
        // 12 tracks of 48 min 31 s in all.
        QList<double> twelve(12, 242.0);
        // The last track takes up the remainder: 2911 - 11 × 242 = 249 s, so the sum is 2911 s,
        // which is 48:31.
        twelve[11] = 2911.0 - 11 * 242.0;
        QTest::newRow("twelve tracks") << discOf(twelve) << QStringLiteral("12 tracks · 48:31");
        // 3 × 1500 s is 4500 s; from an hour on, the line shows hours and pads the minutes to two
        // digits.
        QTest::newRow("75 minutes") << discOf({1500, 1500, 1500}) << QStringLiteral("3 tracks · 1:15:00");
        QTest::newRow("no disc") << std::optional<AudioDisc>() << QStringLiteral("0 tracks · 0:00");
    }
    void discLine()
    {
        QFETCH(std::optional<AudioDisc>, disc);
        QFETCH(QString, expected);
        // The namespace is needed, because inside the class the plain name means this test slot.
        QCOMPARE(ripwell::discLine(disc), expected);
    }

    void headerButtons_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("included");
        QTest::addColumn<HeaderButtons>("expected");
        QTest::newRow("ready") << false << true << HeaderButtons{true, true, true};
        QTest::newRow("nothing included: only Rip CD off") << false << false << HeaderButtons{false, true, true};
        QTest::newRow("during a rip: all off") << true << true << HeaderButtons{false, false, false};
    }
    void headerButtons()
    {
        QFETCH(bool, running);
        QFETCH(bool, included);
        QFETCH(HeaderButtons, expected);
        QCOMPARE(ripwell::headerButtons(running, included), expected);
    }

    void needsAccessNamesTheVolume()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("Audio CD")));
        // A name with %1 in it shows whether the headline keeps it, rather than treating it as a
        // place to fill in.
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("Night %1 Drive")));
        QCOMPARE(needsAccessHeadline(QUrl::fromLocalFile(root.filePath(QStringLiteral("Audio CD")))),
                 QStringLiteral("“Audio CD” Is Ready"));
        // The closing slash must not leave the name empty, as taking whatever follows the last
        // slash would.
        QCOMPARE(needsAccessHeadline(
                     QUrl::fromLocalFile(root.filePath(QStringLiteral("Night %1 Drive")) + QLatin1Char('/'))),
                 QStringLiteral("“Night %1 Drive” Is Ready"));
        // A drive is never called by its device name.
        QCOMPARE(needsAccessHeadline(QUrl::fromLocalFile(QStringLiteral("/dev/sr0"))),
                 QStringLiteral("“Audio CD” Is Ready"));
    }

    void playStartsWithTheFirstTrack()
    {
        // The result is the track's number, counted from 1, not its index; a disc without tracks
        // and no disc both give nothing.
        QCOMPARE(firstTrackToPlay(discOf({60, 60})), std::optional<qint64>(1));
        QCOMPARE(firstTrackToPlay(discOf({})), std::nullopt);
        QCOMPARE(firstTrackToPlay(std::nullopt), std::nullopt);
    }
};

QTEST_MAIN(TestDiscScreenRules)
#include "tst_discscreenrules.moc"
