/*
 * Checks that a disc image's track, opened as a device, reads as one WAV file: a header followed
 * by the track's samples. A cue and bin image is written once from a generated disc, and the tests
 * read its second track through the URL that AudioDisc gives it. What they read is compared with
 * the samples the generated disc still holds in memory.
 */
#include "engine/AudioDisc.h"
#include "playback/DriveTrackDevice.h"
#include "support/CueBinFixture.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace ripwell;
using namespace ripwell::testsupport;

class TestDriveTrackDevice : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The lengths are in sectors of 2352 bytes, so the second track holds 30 * 2352 = 70560 bytes
    // of samples.
    FixtureDisc m_disc = makeDisc(DiscLayout::plainAudio, {40, 30});
    QUrl m_track;

private slots:
    void initTestCase()
    {
        const CueBinImage image = writeCueBin(m_dir.filePath(QStringLiteral("image")), m_disc);
        // The list of tracks counts from zero and the fixture from one, so at(1) here and track(2)
        // in the tests are the same track.
        m_track = AudioDisc::load(QUrl::fromLocalFile(image.cuePath)).tracks.at(1).fileURL;
    }

    void headerDescribesTheTrack()
    {
        DriveTrackDevice device(m_track);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const qint64 audio = m_disc.track(2)->pcm.size();
        QCOMPARE(device.size(), DriveTrackDevice::headerSize + audio);
        const QByteArray header = device.read(DriveTrackDevice::headerSize);
        QCOMPARE(header.left(4), QByteArray("RIFF"));
        QCOMPARE(header.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 22), quint16(2));
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 24), quint32(44100));
        QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 34), quint16(16));
        QCOMPARE(header.mid(36, 4), QByteArray("data"));
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 40), quint32(audio));
        // The RIFF size leaves out its own first 8 bytes: 44 + 70560 - 8 = 70596, which is 36 plus
        // the samples.
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 4), quint32(36 + audio));
    }

    // Any stretch of the file reads as the header followed by the track's samples, wherever it
    // starts and ends, including inside a sample frame.
    void readsAnyStretch_data()
    {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<qint64>("length");
        // Asks for 1048576 bytes where the file has 70604, so the read has to stop at the end by
        // itself.
        QTest::newRow("whole file") << qint64(0) << qint64(1 << 20);
        QTest::newRow("inside the header") << qint64(10) << qint64(20);
        // Bytes 40 to 48 are the last four of the header and the first five of the samples.
        QTest::newRow("across the header's end") << qint64(40) << qint64(9);
        // A frame is 4 bytes, two channels of 16 bits. The start is 3 bytes into frame 1000, and
        // the stretch crosses sector boundaries.
        QTest::newRow("starting inside a frame") << qint64(44 + 4 * 1000 + 3) << qint64(4097);
        QTest::newRow("one byte") << qint64(44 + 4 * 500 + 1) << qint64(1);
        // Starts 5 bytes before the end, so only 5 of the 100 bytes come back; mid cuts the
        // expected bytes the same way.
        QTest::newRow("past the end") << qint64(44 + 30 * 2352 - 5) << qint64(100);
    }
    void readsAnyStretch()
    {
        QFETCH(qint64, at);
        QFETCH(qint64, length);
        DriveTrackDevice device(m_track);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const QByteArray file = DriveTrackDevice::wavHeader(m_disc.track(2)->pcm.size()) + m_disc.track(2)->pcm;

        QVERIFY(device.seek(at));
        QByteArray read;
        // A device may return fewer bytes than asked, so the parts are gathered until the length
        // is reached or an empty part marks the end.
        while (read.size() < length) {
            const QByteArray part = device.read(length - read.size());
            if (part.isEmpty())
                break;
            read += part;
        }
        QCOMPARE(read, file.mid(at, length));
    }

    void aTrackThatIsNotThereDoesNotOpen()
    {
        QUrl missing = m_track;
        // The disc has two tracks, so opening track 9 must fail right away and leave an error
        // text, not wait for the first read.
        missing.setQuery(QStringLiteral("track=9"));
        DriveTrackDevice device(missing);
        QVERIFY(!device.open(QIODevice::ReadOnly));
        QVERIFY(!device.errorString().isEmpty());
        QVERIFY(!device.open(QIODevice::ReadWrite));
    }
};

QTEST_GUILESS_MAIN(TestDriveTrackDevice)
#include "tst_drivetrackdevice.moc"
