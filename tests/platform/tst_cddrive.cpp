#include "platform/CdDrive.h"
#include "platform/UDisksEject.h"
#include "support/CueBinFixture.h"
#include "support/DiscLayoutRows.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using namespace ripwell;
using namespace ripwell::testsupport;

class TestCdDrive : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_count = 0;

    QString freshFolder() { return m_dir.filePath(QString::number(++m_count)); }

private slots:
    void contents_data() { addDiscLayoutRows(); }

    // An image gives its table as numbers on the MSF scale, data tracks marked, the lead-out of
    // the whole disc.
    void contents()
    {
        QFETCH(DiscLayout, layout);
        const FixtureDisc disc = makeDisc(layout);
        const CueBinImage image = writeCueBin(freshFolder(), disc);

        int error = 0;
        const auto drive = CdDrive::open(image.cuePath, &error);
        QVERIFY2(drive, qPrintable(QString::number(error)));
        QVERIFY(drive->contents());
        CdDrive::Contents expected;
        for (const FixtureTrack &t : disc.tracks)
            expected.tracks.append({int(t.number), t.startSector, t.isAudio});
        expected.leadoutSector = disc.leadoutSector;
        QCOMPARE(*drive->contents(), expected);
        QCOMPARE(drive->albumTitle(), std::optional<QString>(disc.albumTitle));
    }

    void readsRawAudio()
    {
        const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {20, 30});
        const CueBinImage image = writeCueBin(freshFolder(), disc);
        QFile bin(image.binPath);
        QVERIFY(bin.open(QIODevice::ReadOnly));
        const QByteArray all = bin.readAll();
        const auto drive = CdDrive::open(image.cuePath);
        QVERIFY(drive);

        struct Case {
            qint64 offset;
            qint64 count;
            qint64 expected;
        };
        const Case cases[] = {
            {0, 2352, 2352},
            {1000, 10000, 10000},          // across sectors and into the second track
            {all.size() - 100, 1000, 100}, // stops at the lead-out
            {all.size(), 1000, 0},
        };
        for (const Case &c : cases) {
            QByteArray out(c.count, '\0');
            QCOMPARE(drive->readAudio(out.data(), c.count, c.offset), c.expected);
            QCOMPARE(out.left(c.expected), all.mid(c.offset, c.expected));
        }
    }

    // Every path to the same image shares one handle, so reads through any of them are serialised.
    void oneHandlePerSource()
    {
        const CueBinImage image = writeCueBin(freshFolder(), makeDisc(DiscLayout::plainAudio));
        const QString link = m_dir.filePath(QStringLiteral("link.cue"));
        QVERIFY(QFile::link(image.cuePath, link));
        const auto first = CdDrive::open(image.cuePath);
        const auto second = CdDrive::open(link);
        QVERIFY(first);
        QCOMPARE(first.get(), second.get());
    }

    void openErrors()
    {
        int error = 0;
        QVERIFY(!CdDrive::open(m_dir.filePath(QStringLiteral("missing.cue")), &error));
        QCOMPARE(error, ENOENT);

        const QString garbage = m_dir.filePath(QStringLiteral("garbage.cue"));
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is no cue sheet\n");
        file.close();
        error = 0;
        const auto drive = CdDrive::open(garbage, &error);
        QVERIFY(!drive || !drive->contents());
    }

    void ejectOfNoDriveFails()
    {
        const QString device = QStringLiteral("/dev/ripwell-no-such-drive");
        QVERIFY(!CdDrive::eject(device));
        QVERIFY(!udisksEjectDrive(device, std::chrono::seconds(5)));
    }
};

QTEST_GUILESS_MAIN(TestCdDrive)
#include "tst_cddrive.moc"
