/*
 * Runs CdDrive over disc images written to a temporary folder and compares its table of contents
 * and audio bytes with the fixture they were made from. Images come from writeCueBin() or are put
 * together by hand, sheet and files, where a special form is needed. Each is then opened by the
 * path of its cue sheet and read by byte offset. The remaining tests cover shared handles, failing
 * opens and ejecting a device that isn't there.
 */
#include "platform/CdDrive.h"
#include "platform/UDisksEject.h"
#include "support/CueBinFixture.h"
#include "support/DiscLayoutRows.h"

#include <QDir>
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

    // Only names a folder, "1", "2" and so on, without creating it. Counting up keeps the images
    // of different rows and tests apart in the one temporary folder.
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
        // QVERIFY leaves the test on failure, so the contents can be dereferenced below.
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
        // Offsets count bytes from the start of the first track, and the 20 + 30 sectors make 50 *
        // 2352 = 117,600 bytes. A read that begins 100 bytes before the end gives 100 of the 1,000
        // asked for; one that begins at the end gives 0 and not an error.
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

    // However the audio is held, it reads as the disc it makes: raw, big-endian samples swapped
    // (from any byte), a WAVE file's data chunk, files of one track each one after another, a
    // file that ends inside its last sector filled out with silence.
    void readsEveryImageForm_data()
    {
        QTest::addColumn<QString>("form");
        for (const char *form : {"raw", "big-endian", "WAVE", "WAVE per track", "BIN per track, not whole sectors"})
            QTest::newRow(form) << QString::fromLatin1(form);
    }
    void readsEveryImageForm()
    {
        QFETCH(QString, form);
        const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {20, 30});
        const QByteArray first = disc.track(1)->pcm;
        const QByteArray second = disc.track(2)->pcm;
        const QDir folder(freshFolder());
        // The files are written here by hand, so the folder must exist first.
        QVERIFY(QDir().mkpath(folder.path()));
        QByteArray disk = first + second; // what the drive is to read
        QByteArray sheet;
        // Writes a sector as minutes, seconds and frames, with 75 frames to a second and 4,500 to
        // a minute: sector 20 becomes 00:00:20.
        auto track = [](int number, qint64 sector) {
            return QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 %2:%3:%4\n")
                .arg(number, 2, 10, QLatin1Char('0'))
                .arg(sector / 4500, 2, 10, QLatin1Char('0'))
                .arg(sector / 75 % 60, 2, 10, QLatin1Char('0'))
                .arg(sector % 75, 2, 10, QLatin1Char('0'))
                .toLatin1();
        };
        if (form.contains(QLatin1String("per track"))) {
            const bool wave = form.startsWith(QLatin1String("WAVE"));
            // Without whole sectors, the first file lacks the last 1,000 bytes of its last sector.
            const QByteArray held = wave ? first : first.left(first.size() - 1000);
            // The first track is 47,040 bytes long but its file holds 46,040. The missing 1,000
            // bytes must read as zeros, so that the second track still begins at byte 47,040.
            if (!wave)
                disk = held + QByteArray(1000, '\0') + second;
            QVERIFY(writeFile(folder.filePath(QStringLiteral("1.x")), wave ? waveFile(held) : held));
            QVERIFY(writeFile(folder.filePath(QStringLiteral("2.x")), wave ? waveFile(second) : second));
            const QByteArray type = wave ? " WAVE\n" : " BINARY\n";
            // INDEX times count from the start of the file they belong to, so both tracks are at 0
            // here. In the single file below, the second track is at sector 20.
            sheet = "FILE \"1.x\"" + type + track(1, 0) + "FILE \"2.x\"" + type + track(2, 0);
        } else {
            // The bytes on disk differ by form while the expected audio in "disk" stays the same;
            // undoing the swap or skipping the WAVE header is left to the drive.
            const QByteArray contents = form == QLatin1String("raw") ? disk
                : form == QLatin1String("big-endian")                ? swappedSamples(disk)
                                                                     : waveFile(disk);
            const QByteArray type = form == QLatin1String("raw") ? "BINARY"
                : form == QLatin1String("WAVE")                  ? "WAVE"
                                                                 : "MOTOROLA";
            QVERIFY(writeFile(folder.filePath(QStringLiteral("disc.img")), contents));
            sheet = "FILE \"disc.img\" " + type + "\n" + track(1, 0) + track(2, 20);
        }
        const QString cue = folder.filePath(QStringLiteral("disc.cue"));
        QVERIFY(writeFile(cue, sheet));
        const auto drive = CdDrive::open(cue);
        QVERIFY(drive);
        QVERIFY(drive->contents());
        // The MSF scale begins 150 sectors (two seconds) before the first track, so 50 sectors of
        // audio put the lead-out at 200 and the second track at 170, in one file or in two.
        QCOMPARE(drive->contents()->leadoutSector, 150 + 50);
        QCOMPARE(drive->contents()->tracks.at(1).startSector, 150 + 20);

        struct Case {
            qint64 offset;
            qint64 count;
            qint64 expected;
        };
        // The second track begins at byte 47,040. The read across it starts at 45,539 and takes
        // 1,501 bytes from before and 1,500 from after. With the shortened first file, those 1,501
        // are 501 bytes of audio and 1,000 of silence.
        const qint64 boundary = 20 * 2352;
        const Case cases[] = {
            {0, 2352, 2352},
            {1001, 10001, 10001},           // from an odd byte, to an even one
            {boundary - 1501, 3001, 3001},  // across the end of the first file
            {disk.size() - 101, 1000, 101}, // stops at the lead-out
            {disk.size(), 1000, 0},
        };
        for (const Case &c : cases) {
            // Filled with a value other than zero, so that silence the drive failed to write would
            // show up as a difference.
            QByteArray out(c.count, '\x55');
            QCOMPARE(drive->readAudio(out.data(), c.count, c.offset), c.expected);
            QCOMPARE(out.left(c.expected), disk.mid(c.offset, c.expected));
        }
        QCOMPARE(drive->imageFileAt(0),
                 folder.filePath(form.contains(QLatin1String("per track")) ? QStringLiteral("1.x")
                                                                           : QStringLiteral("disc.img")));
    }

    // Every path to the same image shares one handle, so reads through any of them are serialised.
    void oneHandlePerSource()
    {
        const CueBinImage image = writeCueBin(freshFolder(), makeDisc(DiscLayout::plainAudio));
        const QString link = m_dir.filePath(QStringLiteral("link.cue"));
        QVERIFY(QFile::link(image.cuePath, link));
        const auto first = CdDrive::open(image.cuePath);
        const auto second = CdDrive::open(link);
        // Without this check, two failed opens would compare as equal null pointers and the test
        // would pass.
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
        // Either outcome is accepted: no drive at all, or a drive without a table of contents.
        QVERIFY(!drive || !drive->contents());
    }

    void ejectOfNoDriveFails()
    {
        const QString device = QStringLiteral("/dev/ripwell-no-such-drive");
        // Both ways of ejecting must report failure for a device path that doesn't exist.
        QVERIFY(!CdDrive::eject(device));
        QVERIFY(!udisksEjectDrive(device, std::chrono::seconds(5)));
    }
};

QTEST_GUILESS_MAIN(TestCdDrive)
#include "tst_cddrive.moc"
