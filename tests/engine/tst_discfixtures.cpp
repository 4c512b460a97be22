// The disc fixtures stand in for real discs in the reader tests; these checks keep the CUE/BIN
// image, the volume folder and the table of contents describing the same disc.
#include "engine/TOC.h"
#include "support/CDVolumeFixture.h"
#include "support/CueBinFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

using namespace ripwell;
using namespace ripwell::testsupport;

class TestDiscFixtures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cueBinMatchesTheTable_data();
    void cueBinMatchesTheTable();
    void aiffFilesCarryTheAudio_data();
    void aiffFilesCarryTheAudio();
};

void TestDiscFixtures::initTestCase()
{
    // libcdio's log level is global, so it is set once here, before any test opens an image.
    // Messages below error level are then kept out of the test output.
    cdio_loglevel_default = CDIO_LOG_ERROR;
}

void TestDiscFixtures::cueBinMatchesTheTable_data()
{
    QTest::addColumn<DiscLayout>("layout");
    // This column picks the driver: true leaves libcdio to probe for one, false names its BIN/CUE
    // driver outright.
    QTest::addColumn<bool>("driverUnknown");
    QTest::newRow("plain") << DiscLayout::plainAudio << false;
    QTest::newRow("enhanced") << DiscLayout::enhanced << false;
    QTest::newRow("data-first") << DiscLayout::dataFirst << true;
}

void TestDiscFixtures::cueBinMatchesTheTable()
{
    QFETCH(DiscLayout, layout);
    QFETCH(bool, driverUnknown);
    QTemporaryDir tmp;
    const FixtureDisc disc = makeDisc(layout);
    const CueBinImage image = writeCueBin(tmp.path(), disc);
    const TOC toc = TOC::fromPlistData(tocPlist(disc, TOCForm::raw, PlistEncoding::xml));

    CdIo_t *cdio =
        cdio_open(QFile::encodeName(image.cuePath).constData(), driverUnknown ? DRIVER_UNKNOWN : DRIVER_BINCUE);
    QVERIFY2(cdio, qPrintable(image.cueText));
    // The guard is set only after the null check, and destroys the handle even when a failed
    // QCOMPARE returns early.
    const auto closer = qScopeGuard([cdio] { cdio_destroy(cdio); });

    QCOMPARE(int(cdio_get_first_track_num(cdio)), int(toc.tracks.first().number));
    QCOMPARE(int(cdio_get_num_tracks(cdio)), int(toc.tracks.size()));
    for (const TOC::Track &t : toc.tracks) {
        const track_t n = track_t(t.number);
        // libcdio's LBA counts the 150 sectors before the first track, as startSector does, so the
        // two compare directly. An LSN does not count them, which is why the audio read below
        // subtracts kMSFOffset.
        QCOMPARE(qint64(cdio_get_track_lba(cdio, n)), t.startSector);
        QCOMPARE(cdio_get_track_format(cdio, n) == TRACK_FORMAT_AUDIO, t.isAudio);
    }
    QCOMPARE(qint64(cdio_get_track_lba(cdio, CDIO_CDROM_LEADOUT_TRACK)), toc.leadoutSector);

    // Every audio track reads back byte for byte.
    for (const FixtureTrack &t : disc.audioTracks()) {
        QByteArray read(int(t.sectorCount * kBytesPerSector), '\0');
        const lsn_t first = lsn_t(t.startSector - kMSFOffset);
        QCOMPARE(cdio_read_audio_sectors(cdio, read.data(), first, uint32_t(t.sectorCount)), DRIVER_OP_SUCCESS);
        QVERIFY(read == t.pcm);
    }

    cdtext_t *text = cdio_get_cdtext(cdio);
    QVERIFY(text);
    // Index 0 holds the disc's own fields, an index from 1 up those of that track.
    QCOMPARE(QString::fromLatin1(cdtext_get_const(text, CDTEXT_FIELD_TITLE, 0)), disc.albumTitle);
    // The CD-Text is looked up by track number, not by place among the audio tracks: on a
    // data-first disc the second audio track is not track 2.
    const FixtureTrack &titled = disc.audioTracks().at(1);
    QCOMPARE(QString::fromLatin1(cdtext_get_const(text, CDTEXT_FIELD_TITLE, track_t(titled.number))), titled.title);
    QCOMPARE(QString::fromLatin1(cdtext_get_const(text, CDTEXT_FIELD_PERFORMER, track_t(titled.number))),
             titled.performer);
}

void TestDiscFixtures::aiffFilesCarryTheAudio_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("AIFF") << int(TrackFileFormat::aiff);
    QTest::newRow("AIFC NONE") << int(TrackFileFormat::aifcNone);
    QTest::newRow("AIFC sowt") << int(TrackFileFormat::aifcSowt);
}

void TestDiscFixtures::aiffFilesCarryTheAudio()
{
    QFETCH(int, format);
    const QByteArray pcm = synthesizePCM(2, 3);
    AIFFOptions options;
    options.format = TrackFileFormat(format);
    const QByteArray file = aiffFile(pcm, options);
    QCOMPARE(file.left(4), QByteArray("FORM"));
    // Bytes 0 to 3 hold FORM, 4 to 7 the size and 8 to 11 the form type, which is the same for
    // both AIFC variants.
    QCOMPARE(file.mid(8, 4), QByteArray(options.format == TrackFileFormat::aiff ? "AIFF" : "AIFC"));
    // The samples are the last bytes of the file, big-endian unless "sowt".
    QByteArray samples = file.right(pcm.size());
    // AIFF samples are big-endian 16-bit, pcm is little-endian, so each pair of bytes is swapped:
    // 12 34 becomes 34 12.
    if (options.format != TrackFileFormat::aifcSowt) {
        for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
            std::swap(samples[i], samples[i + 1]);
    }
    QVERIFY(samples == pcm);
    // The generator must be repeatable, or a reader could not be compared with a fresh copy, and
    // must differ with its first argument, or reading the wrong audio could go unnoticed.
    QVERIFY(synthesizePCM(2, 3) == pcm);
    QVERIFY(synthesizePCM(3, 3) != pcm);
}

QTEST_GUILESS_MAIN(TestDiscFixtures)
#include "tst_discfixtures.moc"
