/*
 * Tests loading and reading disc images as if they were drives. A typical test writes a fixture
 * disc or a handmade CUE sheet into a fresh folder, loads the sheet with AudioDisc::load, and
 * compares the table and titles with the fixture or with a volume folder of the same disc. The
 * audio is read through makeTrackReader, or through a DriveReader built from a track address, and
 * compared byte for byte. Faulty sheets and images must be refused with the right exception and
 * message, and several tests check that a reader opened directly on a track refuses them too.
 */
#include "engine/AIFFReader.h"
#include "engine/AudioDisc.h"
#include "engine/Cancellation.h"
#include "engine/DiscAccess.h"
#include "platform/LocalPaths.h"
#include "engine/DriveReader.h"
#include "support/CDVolumeFixture.h"
#include "support/CueBinFixture.h"
#include "support/CueSheetVariants.h"
#include "support/DiscLayoutRows.h"
#include "support/TrackReading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ripwell;
using namespace ripwell::testsupport;
using ReadErrorCode = TrackReader::ReadErrorCode;

class TestDriveReader : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_count = 0;

    // Gives a path not used before in this run: 1, 2, 3 and so on. It creates nothing, so a test
    // that writes into the folder itself has to call mkpath first.
    QString freshFolder() { return m_dir.filePath(QString::number(++m_count)); }

    // The image whose sheet is `cue` loads as `disc`: the same table, and each track's audio
    // sample for sample. Called last, as a failure here ends only this helper.
    static void readsAsTheDisc(const QString &cue, const FixtureDisc &disc)
    {
        AudioDisc loaded;
        // An Error is turned into a test failure that carries its message, so a refused image
        // shows why.
        try {
            loaded = AudioDisc::load(QUrl::fromLocalFile(cue));
        } catch (const Error &e) {
            QFAIL(qPrintable(QStringLiteral("refused: ") + e.message()));
        }
        QCOMPARE(loaded.toc.leadoutSector, disc.leadoutSector);
        QCOMPARE(loaded.tracks.size(), disc.audioTracks().size());
        for (const AudioDisc::Track &track : std::as_const(loaded.tracks)) {
            // toc.tracks is indexed by number - 1, which holds as the tracks are numbered from 1
            // without gaps and data tracks have entries too. loaded.tracks has the audio tracks
            // alone, so its index would not do on a data-first disc.
            QCOMPARE(loaded.toc.tracks[track.number - 1].startSector, disc.track(track.number)->startSector);
            const auto reader = makeTrackReader(track);
            QCOMPARE(readWholeTrack(*reader), disc.track(track.number)->pcm);
        }
    }

private slots:
    // A disc image read like a drive gives the disc the volume folder of the same layout gives:
    // the same table of contents, disc ID, tracks, lengths and titles.
    void imageLoadsLikeTheVolume_data() { addDiscLayoutRows(); }
    void imageLoadsLikeTheVolume()
    {
        QFETCH(DiscLayout, layout);
        const FixtureDisc disc = makeDisc(layout);
        // Volume and image go into folders of their own, so neither load can find the other's
        // files.
        const CDVolume volume = writeCDVolume(freshFolder(), disc);
        const CueBinImage image = writeCueBin(freshFolder(), disc);

        const AudioDisc fromVolume = AudioDisc::load(volume.url);
        const AudioDisc fromImage = AudioDisc::load(QUrl::fromLocalFile(image.cuePath));

        QCOMPARE(fromImage.toc, fromVolume.toc);
        QCOMPARE(fromImage.id(), fromVolume.id());
        QCOMPARE(fromImage.toc.musicBrainzTOC(), fromVolume.toc.musicBrainzTOC());
        // Compared with the fixture's own figure and not only with the volume: two loads sharing
        // one mistake would still agree with each other.
        QCOMPARE(fromImage.toc.discIDLeadout(), disc.discIDLeadout());
        QCOMPARE(fromImage.tracks.size(), disc.audioTracks().size());
        for (qsizetype i = 0; i < fromImage.tracks.size(); ++i) {
            const AudioDisc::Track &a = fromImage.tracks[i];
            const AudioDisc::Track &b = fromVolume.tracks[i];
            QCOMPARE(a.number, b.number);
            QCOMPARE(a.duration, b.duration);
            QCOMPARE(a.fileTitle, b.fileTitle);
            // The track number survives in the cdda URL, which is what a reader gets to open the
            // track with.
            QCOMPARE(DriveTrackAddress::fromURL(a.fileURL)->number, a.number);
        }
        QCOMPARE(fromImage.volumeName, disc.albumTitle);
        QCOMPARE(fromImage.volumeURL, QUrl::fromLocalFile(image.cuePath));
    }

    // The reader chosen by each track's URL gives the very bytes on the disc, from the drive's
    // sectors as from the volume's track files.
    void readsBackByteExact_data() { addDiscLayoutRows(); }
    void readsBackByteExact()
    {
        QFETCH(DiscLayout, layout);
        // Lengths in sectors, each different, so a reader that took a neighbour's start or length
        // would not match. Track 1 holds 165 * 2352 = 388,080 bytes.
        const FixtureDisc disc = makeDisc(layout, {165, 190, 227});
        const CDVolume volume =
            writeCDVolume(freshFolder(), disc, {TOCForm::raw, PlistEncoding::xml, TrackFileFormat::aiff});
        const CueBinImage image = writeCueBin(freshFolder(), disc);

        const AudioDisc fromImage = AudioDisc::load(QUrl::fromLocalFile(image.cuePath));
        const AudioDisc fromVolume = AudioDisc::load(volume.url);
        for (qsizetype i = 0; i < fromImage.tracks.size(); ++i) {
            const QByteArray expected = disc.track(fromImage.tracks[i].number)->pcm;

            const std::unique_ptr<TrackReader> drive = makeTrackReader(fromImage.tracks[i]);
            // The cast proves which reader was chosen; without it a test of the bytes alone would
            // pass whichever class had read them.
            QVERIFY(dynamic_cast<DriveReader *>(drive.get()));
            QCOMPARE(drive->dataLength(), expected.size());
            QCOMPARE(readWholeTrack(*drive), expected);
            QCOMPARE(drive->failedReads(), 0);

            const std::unique_ptr<TrackReader> file = makeTrackReader(fromVolume.tracks[i]);
            QVERIFY(dynamic_cast<AIFFReader *>(file.get()));
            QCOMPARE(readWholeTrack(*file), expected);
        }
    }

    void unalignedReads()
    {
        const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {40, 30});
        const CueBinImage image = writeCueBin(freshFolder(), disc);
        DriveReader reader(DriveTrackAddress{image.cuePath, 2}.url());
        const QByteArray pcm = disc.track(2)->pcm;

        struct Case {
            qint64 at;
            qint64 size;
            qint64 expected;
        };
        // Reads start anywhere but return whole 4-byte frames. The first spans bytes 1000 to 5999,
        // crossing sector boundaries at 2352 and 4704. The second asks for 10 bytes and gets 8.
        // Track 2 has 30 sectors, 70,560 bytes: from 70,548 only 12 remain, and from 70,557 the 3
        // left make no frame, so the answer is 0.
        const Case cases[] = {
            {1000, 5000, 5000},         // inside, across a sector boundary
            {2348, 10, 8},              // whole frames only
            {pcm.size() - 12, 100, 12}, // up to the end of the track, not into the next
            {pcm.size() - 3, 100, 0},
        };
        for (const Case &c : cases) {
            QByteArray out(c.size, '\0');
            // The count is checked first and only that many bytes are compared, as the rest of the
            // buffer has no promised content.
            QCOMPARE(reader.read(std::span<char>(out.data(), size_t(out.size())), c.at), c.expected);
            QCOMPARE(out.left(c.expected), pcm.mid(c.at, c.expected));
        }
    }

    void cdText_data()
    {
        QTest::addColumn<bool>("cdText");
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("volumeName");
        QTest::addColumn<QString>("secondTitle");

        QTest::newRow("album and track titles")
            << true << QStringLiteral("Fixture Album") << QStringLiteral("Fixture Album") << QStringLiteral("Song");
        // A CUE sheet's CD-Text is Latin-1; the titles come out as the same text.
        QTest::newRow("accented titles") << true << QStringLiteral("Café Ölmühle") << QStringLiteral("Café Ölmühle")
                                         << QStringLiteral("Song");
        // With no CD-Text the loader falls back to a fixed volume name, and the tracks stay
        // without titles.
        QTest::newRow("no CD-Text") << false << QString() << QStringLiteral("Audio CD") << QString();
    }

    void cdText()
    {
        QFETCH(bool, cdText);
        QFETCH(QString, album);
        FixtureDisc disc = makeDisc(DiscLayout::plainAudio);
        disc.albumTitle = album;
        const CueBinImage image = writeCueBin(freshFolder(), disc, {cdText});

        const AudioDisc loaded = AudioDisc::load(QUrl::fromLocalFile(image.cuePath));
        QTEST(loaded.volumeName, "volumeName");
        // The first track has no title of its own.
        QCOMPARE(loaded.tracks[0].fileTitle, std::nullopt);
        QFETCH(QString, secondTitle);
        // An empty cell in the row means that the track must have no title at all, not an empty
        // one.
        QCOMPARE(loaded.tracks[1].fileTitle,
                 secondTitle.isEmpty() ? std::nullopt : std::optional<QString>(secondTitle));
    }

    // A sheet's text is UTF-8 when it is valid UTF-8, else Latin-1; its PERFORMER lines name the
    // disc's and the tracks' performers.
    void sheetTextAndPerformers_data()
    {
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("performer");

        QTest::newRow("UTF-8") << true << QStringLiteral("Tönende Proben") << QStringLiteral("日本語の歌")
                               << QStringLiteral("Die Ärzte");
        QTest::newRow("Latin-1") << false << QStringLiteral("Tönende Proben") << QStringLiteral("Café")
                                 << QStringLiteral("Die Ärzte");
        QTest::newRow("plain ASCII") << true << QStringLiteral("Album") << QStringLiteral("Song")
                                     << QStringLiteral("Band");
    }
    void sheetTextAndPerformers()
    {
        QFETCH(bool, utf8);
        QFETCH(QString, album);
        QFETCH(QString, title);
        QFETCH(QString, performer);
        FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {20, 20, 20});
        disc.albumTitle = album;
        disc.albumPerformer = performer;
        disc.tracks[1].title = title;
        disc.tracks[1].performer = performer;
        // Track 3 loses its performer while the disc keeps one. The expected result is none, so
        // the disc's performer is not passed down to a track that lacks its own.
        disc.tracks[2].performer.clear();
        const CueBinImage image = writeCueBin(freshFolder(), disc, {true, utf8});

        const AudioDisc loaded = AudioDisc::load(QUrl::fromLocalFile(image.cuePath));
        QCOMPARE(loaded.volumeName, album);
        QCOMPARE(loaded.tracks[1].fileTitle, std::optional<QString>(title));
        QCOMPARE(loaded.performer, std::optional<QString>(performer));
        QCOMPARE(loaded.tracks[0].performer, std::optional<QString>(QStringLiteral("Performer 1")));
        QCOMPARE(loaded.tracks[1].performer, std::optional<QString>(performer));
        QCOMPARE(loaded.tracks[2].performer, std::nullopt);
    }

    void sheetNamesItsImage_data()
    {
        QTest::addColumn<QString>("sheetName");
        QTest::addColumn<QString>("imageName");
        QTest::newRow("another base name") << QStringLiteral("Album.cue") << QStringLiteral("disc.bin");
        QTest::newRow("image in a subfolder") << QStringLiteral("Album.cue") << QStringLiteral("audio/disc image.bin");
        QTest::newRow("sheet's own base name") << QStringLiteral("disc.cue") << QStringLiteral("disc.bin");
    }

    // The sheet's FILE line names the image, relative to the sheet's folder, whatever the sheet
    // itself is called.
    void sheetNamesItsImage()
    {
        QFETCH(QString, sheetName);
        QFETCH(QString, imageName);
        const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {40, 30});
        const QString folder = freshFolder();
        // The image is written by the fixture in a folder apart, then moved to where the row wants
        // it. The sheet left behind still names the old file, so a new one is written with the
        // row's name in its FILE line.
        const CueBinImage written = writeCueBin(folder + QStringLiteral("/written"), disc);
        const QString image = folder + QLatin1Char('/') + imageName;
        QVERIFY(QDir().mkpath(QFileInfo(image).absolutePath()));
        QVERIFY(QFile::rename(written.binPath, image));
        const QString sheet = folder + QLatin1Char('/') + sheetName;
        QVERIFY(writeFile(sheet, cueSheet(disc, imageName).toLatin1()));

        const AudioDisc loaded = AudioDisc::load(QUrl::fromLocalFile(sheet));
        QCOMPARE(loaded.tracks.size(), 2);
        QCOMPARE(loaded.toc.leadoutSector, disc.leadoutSector);
        for (const AudioDisc::Track &track : loaded.tracks) {
            const auto reader = makeTrackReader(track);
            QCOMPARE(readWholeTrack(*reader), disc.track(track.number)->pcm);
        }
    }

    void sheetsAsTheyAreWritten_data()
    {
        // A row holds only an index, and the test builds the list again to look it up.
        // cueSheetVariants must therefore return the same entries in the same order each time.
        QTest::addColumn<int>("row");
        const QList<CueSheetVariant> variants = cueSheetVariants();
        for (qsizetype i = 0; i < variants.size(); ++i)
            QTest::newRow(variants[i].name.toUtf8().constData()) << int(i);
    }

    // Whatever the spelling of a sheet (TABs, CRLF, quotes or none, Latin-1 or UTF-8, text far too
    // long), the disc reads with its text and the image its FILE line names.
    void sheetsAsTheyAreWritten()
    {
        QFETCH(int, row);
        const CueSheetVariant variant = cueSheetVariants().at(row);
        const FixtureDisc disc = cueVariantDisc();
        const QString folder = freshFolder();
        const CueBinImage written = writeCueBin(folder, disc);
        // The image name is kept as bytes, and the move is done with the system's rename(), so the
        // name on disk is exactly the one the variant gives, whether or not it is valid UTF-8.
        const QByteArray image = QFile::encodeName(folder) + '/' + variant.imageName;
        QCOMPARE(::rename(QFile::encodeName(written.binPath).constData(), image.constData()), 0);
        // Removed so that the variant is the only sheet in the folder.
        QVERIFY(QFile::remove(written.cuePath));
        const QString sheet = folder + QLatin1Char('/') + variant.sheetName;
        QVERIFY(writeFile(sheet, variant.sheet));

        AudioDisc loaded;
        try {
            loaded = AudioDisc::load(QUrl::fromLocalFile(sheet));
        } catch (const Error &e) {
            QFAIL(qPrintable(QStringLiteral("refused: ") + e.message()));
        }
        QCOMPARE(loaded.volumeName, variant.album);
        QCOMPARE(loaded.performer, std::optional<QString>(variant.performer));
        QCOMPARE(loaded.tracks.size(), 3);
        for (const AudioDisc::Track &track : loaded.tracks)
            QCOMPARE(track.fileTitle, std::optional<QString>(variant.titles.value(track.number - 1)));
        QCOMPARE(loaded.toc.leadoutSector, disc.leadoutSector);
        const auto reader = makeTrackReader(loaded.tracks[1]);
        QCOMPARE(readWholeTrack(*reader), disc.track(2)->pcm);
    }

    void pathsNotInUtf8_data()
    {
        QTest::addColumn<QByteArray>("folderName");
        QTest::addColumn<QByteArray>("sheetName");
        // 0xF6 and 0xE9 are ö and é in Latin-1. Followed by a plain ASCII character or the end,
        // neither is valid UTF-8, so these names do not survive a conversion through UTF-8 text.
        QTest::newRow("folder") << QByteArray("Bj\xf6rk") << QByteArray("disc.cue");
        QTest::newRow("sheet") << QByteArray("Plain") << QByteArray("Bj\xf6rk.cue");
        QTest::newRow("both, sheet beside the .bin it names") << QByteArray("Caf\xe9") << QByteArray("Caf\xe9.cue");
    }

    // A disc image in a folder, or of a name, that is not UTF-8 opens and rips: its path is carried
    // by its bytes, also in the addresses of its tracks; a chosen .bin finds its sheet.
    void pathsNotInUtf8()
    {
        QFETCH(QByteArray, folderName);
        QFETCH(QByteArray, sheetName);
        const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {40, 30});
        const QString written = freshFolder();
        const CueBinImage image = writeCueBin(written, disc);
        const QByteArray folder = QFile::encodeName(written) + '/' + folderName;
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        // The image takes the sheet's name with the 4 bytes of .cue cut off, so disc.cue gives
        // disc.bin.
        const QByteArray binName = sheetName.left(sheetName.size() - 4) + ".bin";
        QCOMPARE(::rename(QFile::encodeName(image.binPath).constData(), (folder + '/' + binName).constData()), 0);
        // Written under a plain name, then given its own.
        const QString plain = written + QStringLiteral("/sheet.tmp");
        // fromLatin1 and toLatin1 map each byte to one character and back, so the FILE line ends
        // up with the very bytes of the image's name.
        QVERIFY(writeFile(plain, cueSheet(disc, QString::fromLatin1(binName)).toLatin1()));
        QCOMPARE(::rename(QFile::encodeName(plain).constData(), (folder + '/' + sheetName).constData()), 0);

        // From here on the path is a QString again, made by decodedPath so that it can be turned
        // back into the same bytes; the load below reaches the file only if that holds.
        const QString sheet = decodedPath(folder + '/' + sheetName);
        QCOMPARE(DiscAccess::discSourceFor(decodedPath(folder + '/' + binName)), sheet);
        AudioDisc loaded;
        try {
            loaded = AudioDisc::load(fileUrl(sheet));
        } catch (const Error &e) {
            QFAIL(qPrintable(QStringLiteral("refused: ") + e.message()));
        }
        QCOMPARE(loaded.tracks.size(), 2);
        QCOMPARE(loaded.toc.leadoutSector, disc.leadoutSector);
        const auto reader = makeTrackReader(loaded.tracks[1]);
        QCOMPARE(readWholeTrack(*reader), disc.track(2)->pcm);
    }

    // A FILE line in Latin-1 whose image is gone is told by the name the sheet means.
    void missingImageOfALatin1SheetIsNamedAsMeant()
    {
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        // The sheet is stored in Latin-1, where å is the single byte 0xE5 and ö is 0xF6. The
        // message has to show the letters, though the file's bytes are not valid UTF-8.
        const QString sheet = folder + QStringLiteral("/disc.cue");
        QVERIFY(writeFile(sheet,
                          QStringLiteral("FILE \"Sörgården Året Runt.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                         "    INDEX 01 00:00:00\n")
                              .toLatin1()));
        try {
            AudioDisc::load(QUrl::fromLocalFile(sheet));
            QFAIL("the image loaded");
        } catch (const Error &e) {
            QCOMPARE(e.message(),
                     QStringLiteral("The image file “Sörgården Året Runt.bin” that “disc.cue” names is missing."));
        }
    }

    void tracksOfNoLength_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        // A sheet kept among the test fixtures. The macro expands to a string literal and is
        // joined with the rest of the path by the compiler.
        QFile hostile(QStringLiteral(RIPWELL_TEST_FIXTURES_DIR "/hostile/track-past-leadout.cue"));
        QVERIFY(hostile.open(QIODevice::ReadOnly));
        QTest::newRow("last track past the image's end") << hostile.readAll();
        // Track 2 starts at 40 s (sector 3000) and track 3 at 20 s (sector 1500), so track 2 would
        // be -1500 sectors long.
        QTest::newRow("tracks out of order") << QByteArray("FILE \"disc.bin\" BINARY\n"
                                                           "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                                           "  TRACK 02 AUDIO\n    INDEX 01 00:40:00\n"
                                                           "  TRACK 03 AUDIO\n    INDEX 01 00:20:00\n");
        // Track 2 has no start of its own, so neither its length nor the end of track 1 can be
        // worked out.
        QTest::newRow("track without INDEX") << QByteArray("FILE \"disc.bin\" BINARY\n"
                                                           "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                                           "  TRACK 02 AUDIO\n"
                                                           "  TRACK 03 AUDIO\n    INDEX 01 00:20:00\n");
    }

    // A sheet whose track starts do not rise below the image's end would rip tracks of no audio
    // as if they were fine.
    void tracksOfNoLength()
    {
        QFETCH(QByteArray, sheet);
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        // Six minutes of silence, without taking the room.
        QFile bin(folder + QStringLiteral("/disc.bin"));
        QVERIFY(bin.open(QIODevice::WriteOnly));
        // 6 * 60 * 75 = 27,000 sectors, 63,504,000 bytes. The starts at 20 and 40 s lie well
        // inside, so only their order or absence is at fault in those rows.
        QVERIFY(bin.resize(6 * 60 * 75 * 2352));
        bin.close();
        const QString cue = folder + QStringLiteral("/disc.cue");
        QVERIFY(writeFile(cue, sheet));
        QVERIFY_THROWS_EXCEPTION(TOC::ParseError, AudioDisc::load(QUrl::fromLocalFile(cue)));
        // A reader asked for a track of it directly refuses it too.
        try {
            // Track 1 is asked for in every row, though the fault may lie in a later track: the
            // sheet is judged as a whole.
            DriveReader reader(DriveTrackAddress{cue, 1}.url());
            QFAIL("a track of the sheet opened");
        } catch (const TrackReader::ReadError &error) {
            QCOMPARE(error.code(), ReadErrorCode::openFailed);
        }
    }

    void misnumberedTracks_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::newRow("first track 69") << QByteArray("FILE \"disc.bin\" BINARY\n"
                                                      "  TRACK 69 AUDIO\n    INDEX 01 00:00:00\n");
        QTest::newRow("a number left out") << QByteArray("FILE \"disc.bin\" BINARY\n"
                                                         "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                                         "  TRACK 03 AUDIO\n    INDEX 01 00:20:00\n");
        QTest::newRow("no number") << QByteArray("FILE \"disc.bin\" BINARY\n  TRACK AUDIO\n    INDEX 01 00:00:00\n");
    }

    // Tracks not numbered from 1 up are refused before the sheet reaches libcdio, which reads out
    // of bounds on some of them.
    void misnumberedTracks()
    {
        QFETCH(QByteArray, sheet);
        const QString folder = freshFolder();
        QVERIFY(QDir().mkpath(folder));
        QFile bin(folder + QStringLiteral("/disc.bin"));
        QVERIFY(bin.open(QIODevice::WriteOnly));
        // One minute, 4500 sectors. Track 3 at 20 s (sector 1500) is inside it, so in that row the
        // numbering is the only thing wrong.
        QVERIFY(bin.resize(60 * 75 * 2352));
        bin.close();
        const QString cue = folder + QStringLiteral("/disc.cue");
        QVERIFY(writeFile(cue, sheet));
        QVERIFY_THROWS_EXCEPTION(TOC::ParseError, AudioDisc::load(QUrl::fromLocalFile(cue)));
    }

    void loadErrors()
    {
        // A sheet that names no readable image is no table of contents.
        const QString broken = m_dir.filePath(QStringLiteral("broken.cue"));
        QVERIFY(writeFile(broken, "FILE \"nothing.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
        // The sheet is there but its image is not: a ParseError. A sheet that is itself missing
        // gives a FileError with ENOENT, so the two cases can be told apart by type.
        QVERIFY_THROWS_EXCEPTION(TOC::ParseError, AudioDisc::load(QUrl::fromLocalFile(broken)));

        try {
            AudioDisc::load(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.cue"))));
            QFAIL("a missing sheet loaded");
        } catch (const FileError &e) {
            QCOMPARE(e.errnoValue(), ENOENT);
        }

        // Only data tracks: nothing to rip.
        FixtureDisc data = makeDisc(DiscLayout::dataFirst, {});
        const CueBinImage image = writeCueBin(freshFolder(), data);
        try {
            AudioDisc::load(QUrl::fromLocalFile(image.cuePath));
            QFAIL("a data disc loaded");
        } catch (const AudioDisc::LoadError &e) {
            QCOMPARE(e.code(), AudioDisc::LoadErrorCode::noAudioTracks);
        }
    }

    // Whatever keeps a disc image from being read, the message names the file and says why.
    void imageErrorsNameTheFile_data()
    {
        QTest::addColumn<QString>("open"); // the file handed to the load
        QTest::addColumn<QString>("message");
        QTest::newRow("image file missing")
            << QStringLiteral("missing.cue")
            << QStringLiteral("The image file “gone.bin” that “missing.cue” names is missing.");
        QTest::newRow("image cut short") << QStringLiteral("short.cue")
                                         << QStringLiteral("“short.bin” doesn’t hold the audio CD that “short.cue” "
                                                           "describes: the image may be cut short, or its tracks may "
                                                           "be out of order.");
        QTest::newRow("the image instead of its sheet")
            << QStringLiteral("short.bin")
            << QStringLiteral("“short.bin” needs its CUE sheet. Open the .cue file that names this image.");
        QTest::newRow("no image named") << QStringLiteral("nofile.cue")
                                        << QStringLiteral("“nofile.cue” names no image file to read the audio from.");
        // What is no regular file is refused at once: reading a named pipe would wait for ever.
        QTest::newRow("sheet is a named pipe")
            << QStringLiteral("pipe.cue")
            << QStringLiteral("“pipe.cue” isn’t a file that can be read as part of a disc image: it is a named "
                              "pipe, a device or a folder.");
        QTest::newRow("image is a named pipe")
            << QStringLiteral("piped.cue")
            << QStringLiteral("“piped.bin” isn’t a file that can be read as part of a disc image: it is a named "
                              "pipe, a device or a folder.");
        // A sheet at fault is named, with what is wrong with it, never its image.
        QTest::newRow("more than 99 tracks")
            << QStringLiteral("hundred.cue")
            << QStringLiteral("“hundred.cue” lists more than 99 tracks, more than a CD can hold.");
        QTest::newRow("sheet too large") << QStringLiteral("huge.cue")
                                         << QStringLiteral("“huge.cue” is too large to be a CUE sheet.");
        QTest::newRow("sheet of binary data")
            << QStringLiteral("binary.cue")
            << QStringLiteral("“binary.cue” isn’t a CUE sheet: it holds binary data, not text.");
        QTest::newRow("a track number left out")
            << QStringLiteral("skip.cue")
            << QStringLiteral("“skip.cue” doesn’t number its tracks 1, 2, 3 … as a CD does: “TRACK 03 AUDIO”.");
        // A second has 75 frames, numbered 0 to 74, so 80 is out of range.
        QTest::newRow("INDEX of 80 frames") << QStringLiteral("frames.cue")
                                            << QStringLiteral("“frames.cue” gives a track position no CD can have: "
                                                              "“INDEX 01 00:00:80”.");
        QTest::newRow("image name matched by two files but for case")
            << QStringLiteral("twins.cue")
            << QStringLiteral("“twins.cue” names the image file “Twin.bin”, which several files in its folder match "
                              "but for letter case: “TWIN.bin”, “twin.bin”. Rename all but one of them.");
        QTest::newRow("one of its track files missing")
            << QStringLiteral("tracks.cue")
            << QStringLiteral("The image file “02.bin” that “tracks.cue” names is missing.");
        QTest::newRow("another kind of file")
            << QStringLiteral("notes.txt")
            << QStringLiteral("“notes.txt” isn’t an audio CD. Choose the CUE sheet (.cue) "
                              "of a disc image, a CD drive or a folder laid out as an "
                              "audio CD.");
    }
    void imageErrorsNameTheFile()
    {
        QFETCH(QString, open);
        QFETCH(QString, message);
        // The same set of files is written for each row; only the one opened and the message
        // expected differ. Sheets may therefore share an image, and the faults must not disturb
        // each other.
        const QDir folder(freshFolder());
        QVERIFY(QDir().mkpath(folder.path()));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("missing.cue")),
                          "FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
        // Two tracks, the second 40 seconds in, on an image of ten seconds.
        QVERIFY(writeFile(folder.filePath(QStringLiteral("short.cue")),
                          "FILE \"short.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    INDEX 01 00:40:00\n"));
        QFile bin(folder.filePath(QStringLiteral("short.bin")));
        QVERIFY(bin.open(QIODevice::WriteOnly));
        // 10 * 75 = 750 sectors, while track 2 of short.cue would start at sector 40 * 75 = 3000.
        // The other sheets that use this file stay below 750, so each fails for its own reason.
        QVERIFY(bin.resize(10 * 75 * 2352));
        bin.close();
        QVERIFY(writeFile(folder.filePath(QStringLiteral("nofile.cue")), "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("notes.txt")), "not a disc"));
        // The length is given because the data has zero bytes in it: taken as a C string it would
        // end after the first 8 of its 16 bytes.
        QVERIFY(
            writeFile(folder.filePath(QStringLiteral("binary.cue")), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("skip.cue")),
                          "FILE \"short.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n"));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("frames.cue")),
                          "FILE \"short.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:80\n"));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("twins.cue")),
                          "FILE \"Twin.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
        // Both names exist only on a file system that tells upper from lower case. Neither is
        // spelled Twin.bin, so no exact match can settle the choice.
        QVERIFY(writeFile(folder.filePath(QStringLiteral("twin.bin")), QByteArray(2352 * 10, '\0')));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("TWIN.bin")), QByteArray(2352 * 10, '\0')));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("tracks.cue")),
                          "FILE \"01.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "FILE \"02.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"));
        // 02.bin is left out, so the first file of tracks.cue is found and the message has to name
        // the second.
        QVERIFY(writeFile(folder.filePath(QStringLiteral("01.bin")), QByteArray(2352 * 10, '\0')));
        QCOMPARE(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("pipe.cue"))).constData(), 0600), 0);
        QVERIFY(writeFile(folder.filePath(QStringLiteral("piped.cue")),
                          "FILE \"piped.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
        QCOMPARE(::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("piped.bin"))).constData(), 0600), 0);
        QByteArray hundred = "FILE \"short.bin\" BINARY\n";
        // The remainder keeps the frame field within 0 to 74: track 74 gets :74, track 75 :00 and
        // track 100 :25. The starts thus go back at track 75 as well, yet the message expected is
        // the one about the number of tracks.
        for (int number = 1; number <= 100; ++number)
            hundred += QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 00:00:%2\n")
                           .arg(number, 2, 10, QLatin1Char('0'))
                           .arg(number % 75, 2, 10, QLatin1Char('0'))
                           .toLatin1();
        QVERIFY(writeFile(folder.filePath(QStringLiteral("hundred.cue")), hundred));
        // A sheet past 16 MiB, its FILE line first.
        QFile huge(folder.filePath(QStringLiteral("huge.cue")));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.write("FILE \"short.bin\" BINARY\n") > 0);
        // One byte more than 16,777,216. The added bytes are zeros, yet the message expected is
        // about the size, not about binary data.
        QVERIFY(huge.resize(16 * 1024 * 1024 + 1));
        huge.close();
        try {
            AudioDisc::load(QUrl::fromLocalFile(folder.filePath(open)));
            QFAIL("the image loaded");
        } catch (const Error &e) {
            QCOMPARE(e.message(), message);
        }
    }

    // However a sheet's audio is held (raw, big-endian, a WAVE file, one file per track), its
    // tracks read back sample for sample as the source, at the places of the disc's table.
    void imageFilesOfEveryForm_data()
    {
        QTest::addColumn<ImageForm>("form");
        QTest::newRow("raw") << ImageForm::raw;
        QTest::newRow("big-endian") << ImageForm::bigEndian;
        QTest::newRow("WAVE") << ImageForm::wave;
        QTest::newRow("WAVE extensible, chunks around its audio") << ImageForm::waveExtensibleWithChunks;
        QTest::newRow("WAVE given as BINARY") << ImageForm::waveGivenAsBinary;
        QTest::newRow("WAVE of a length its writer didn't know") << ImageForm::waveOfUnknownLength;
        QTest::newRow("WAVE per track") << ImageForm::wavePerTrack;
        QTest::newRow("BIN per track, gaps at the end of the file before") << ImageForm::binPerTrackGapsBefore;
    }
    void imageFilesOfEveryForm()
    {
        QFETCH(ImageForm, form);
        // Three lengths that differ, so in the forms with one file per track a mix-up of files or
        // of their gaps shows as a wrong start or wrong audio.
        const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {40, 30, 20});
        readsAsTheDisc(writeImageOfForm(freshFolder(), disc, form), disc);
    }

    // A PREGAP or POSTGAP line gives silence the image file doesn't hold. The table counts no
    // sector for it, so each track starts where its INDEX 01 lies in the file, and its audio is
    // its own part of the file, sample for sample, never the file shifted by the gap.
    void gapsTheFileDoesNotHold_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("gapLine");
        QTest::newRow("BINARY, PREGAP before track 2") << QByteArray("BINARY") << QByteArray("PREGAP 00:02:00");
        QTest::newRow("WAVE, PREGAP before track 2") << QByteArray("WAVE") << QByteArray("PREGAP 00:02:00");
        QTest::newRow("BINARY, POSTGAP after track 2") << QByteArray("BINARY") << QByteArray("POSTGAP 00:02:00");
    }
    void gapsTheFileDoesNotHold()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, gapLine);
        const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {40, 30, 200});
        const QDir dir(freshFolder());
        QDir().mkpath(dir.path());
        QByteArray all;
        for (const FixtureTrack &track : disc.tracks)
            all += track.pcm;
        // The file holds the three tracks back to back, with no sector for the gap. Its name ends
        // in .img for both types, so WAVE is known by the FILE line and the contents, not by the
        // extension.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("disc.img")), type == "WAVE" ? waveFile(all) : all));
        QByteArray sheet = "FILE \"disc.img\" " + type + "\n";
        for (const FixtureTrack &track : disc.tracks) {
            const qint64 at = track.startSector - kMSFOffset;
            sheet += QString::asprintf("  TRACK %02lld AUDIO\n", track.number).toLatin1();
            // PREGAP has to stand before the track's INDEX 01 and POSTGAP after its last INDEX,
            // hence the two separate places.
            if (track.number == 2 && gapLine.startsWith("PREGAP"))
                sheet += "    " + gapLine + "\n";
            // A sheet's positions are minutes:seconds:frames from the start of the file, without
            // the 150 sectors that startSector counts. Track 3 starts at 150 + 40 + 30 = 220, so
            // at is 70 and the line reads 00:00:70. A minute has 4500 frames.
            sheet +=
                QString::asprintf("    INDEX 01 %02lld:%02lld:%02lld\n", at / 4500, at / 75 % 60, at % 75).toLatin1();
            if (track.number == 2 && gapLine.startsWith("POSTGAP"))
                sheet += "    " + gapLine + "\n";
        }
        const QString cue = dir.filePath(QStringLiteral("disc.cue"));
        QVERIFY(writeFile(cue, sheet));
        readsAsTheDisc(cue, disc);
    }

    // An image of an enhanced CD reads as the pressed disc, however it holds the gap between its
    // audio and its data track: every audio track whole, read from where it lies in the files, the
    // data track 11,400 sectors after the audio, and the pressed disc's table and disc ID.
    void enhancedImagesAsThePressedDisc_data()
    {
        QTest::addColumn<DataTrackForm>("form");
        QTest::addColumn<QList<qint64>>("audio");
        const QList<qint64> reported{1500, 1500, 15000}; // 20 s, 20 s, 200 s
        // The gap of 11,400 sectors lasts 152 s, 2:32. The last track of the first list is longer
        // than that, 15,000 sectors; here it is 900. Were the gap taken out of the audio, this
        // track would have a negative length.
        const QList<qint64> lastUnderTheGap{150, 225, 900};
        QTest::newRow("no gap") << DataTrackForm{} << reported;
        QTest::newRow("no gap, last audio track under 2:32") << DataTrackForm{} << lastUnderTheGap;
        // The form gives the data track's mode, its bytes per sector, how the gap is held, and
        // last whether each track has its own file.
        QTest::newRow("PREGAP line") << DataTrackForm{"MODE1/2352", 2352, DataGap::pregapLine} << lastUnderTheGap;
        QTest::newRow("data pregap in the file")
            << DataTrackForm{"MODE1/2352", 2352, DataGap::pregapHeld} << lastUnderTheGap;
        QTest::newRow("one FILE per track")
            << DataTrackForm{"MODE1/2352", 2352, DataGap::none, true} << lastUnderTheGap;
        QTest::newRow("one FILE per track, PREGAP line")
            << DataTrackForm{"MODE1/2352", 2352, DataGap::pregapLine, true} << lastUnderTheGap;
    }
    void enhancedImagesAsThePressedDisc()
    {
        QFETCH(DataTrackForm, form);
        QFETCH(QList<qint64>, audio);
        const FixtureDisc disc = makeDisc(DiscLayout::enhanced, audio, 300);
        const QString cue = writeImageWithDataTrack(freshFolder(), disc, form);
        // The reference is the same disc as a volume folder, whose table comes with it and does
        // not have to be worked out from a sheet.
        const AudioDisc pressed = AudioDisc::load(writeCDVolume(freshFolder(), disc).url);
        AudioDisc loaded;
        try {
            loaded = AudioDisc::load(QUrl::fromLocalFile(cue));
        } catch (const Error &e) {
            QFAIL(qPrintable(QStringLiteral("refused: ") + e.message()));
        }
        QCOMPARE(loaded.toc, pressed.toc);
        QCOMPARE(loaded.id(), pressed.id());
        // First track, last track, lead-out, then each start. The lead-out is the end of the
        // audio, 150 + 1500 + 1500 + 15,000 = 18,150, and not that of the data track. Only the
        // list ending in 15,000 has these figures.
        if (audio.constLast() == 15000)
            QCOMPARE(loaded.toc.musicBrainzTOC(), QStringLiteral("1+3+18150+150+1650+3150"));
        readsAsTheDisc(cue, disc);
    }

    // Each track's sectors count at the size its mode gives them in the files: a data track of
    // 2,048-byte sectors before the audio moves neither the audio read nor the table, in one image
    // file as in one file per track.
    void mixedSectorSizes_data()
    {
        QTest::addColumn<DiscLayout>("layout");
        QTest::addColumn<DataTrackForm>("form");
        // Each mode with the bytes a sector takes in the file. Audio takes 2352, so 100 data
        // sectors of 2048 put the next track at byte 204,800, where counting 2352 throughout would
        // look at 235,200.
        const std::pair<QByteArray, qint64> modes[] = {
            {"MODE1/2048", 2048}, {"MODE1/2352", 2352}, {"MODE2/2336", 2336}, {"MODE2/2352", 2352}};
        for (const auto &[mode, bytes] : modes) {
            // Each of the four modes is tried both ways, giving eight data-first rows. In one file
            // the audio's place depends on the size of the data before it; with one file per track
            // it does not.
            for (const bool perTrack : {false, true}) {
                const QString files = perTrack ? QStringLiteral("one FILE per track") : QStringLiteral("one file");
                QTest::addRow("data first, %s, %s", mode.constData(), qPrintable(files))
                    << DiscLayout::dataFirst << DataTrackForm{mode, bytes, DataGap::none, perTrack};
            }
        }
        QTest::newRow("enhanced, MODE1/2048, one file")
            << DiscLayout::enhanced << DataTrackForm{"MODE1/2048", 2048, DataGap::none, false};
        QTest::newRow("enhanced, MODE2/2336, data pregap in the file")
            << DiscLayout::enhanced << DataTrackForm{"MODE2/2336", 2336, DataGap::pregapHeld, false};
    }
    void mixedSectorSizes()
    {
        QFETCH(DiscLayout, layout);
        QFETCH(DataTrackForm, form);
        const FixtureDisc disc = makeDisc(layout, {150, 225, 300}, 400);
        const QString cue = writeImageWithDataTrack(freshFolder(), disc, form);
        const AudioDisc pressed = AudioDisc::load(writeCDVolume(freshFolder(), disc).url);
        AudioDisc loaded;
        try {
            loaded = AudioDisc::load(QUrl::fromLocalFile(cue));
        } catch (const Error &e) {
            QFAIL(qPrintable(QStringLiteral("refused: ") + e.message()));
        }
        QCOMPARE(loaded.toc, pressed.toc);
        QCOMPARE(loaded.id(), pressed.id());
        // The table is settled by now, so this checks that the audio is found at the right byte.
        readsAsTheDisc(cue, disc);
    }

    // A file that holds no CD audio is refused, whatever type its FILE line gives, by what it is.
    void filesThatHoldNoCDAudio_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("message");
        const QByteArray audio(2352 * 20, '\x11');
        const QString uncompressed =
            QStringLiteral("Ripwell reads a disc image whose audio is uncompressed: a raw image (BIN) or a WAVE file.");
        // The explicit lengths keep the zero bytes: without one, the array would end at the first
        // of them and the header would be cut.
        QTest::newRow("FLAC given as WAVE")
            << QByteArray("disc.flac") << QByteArray("WAVE") << QByteArray("fLaC\0\0\0\x22", 8) + audio
            << QStringLiteral("“disc.flac” is a FLAC file. ") + uncompressed;
        QTest::newRow("MP3 with a tag") << QByteArray("disc.mp3") << QByteArray("MP3")
                                        << QByteArray("ID3\x04\0\0\0\0\0\0", 10) + audio
                                        << QStringLiteral("“disc.mp3” is an MP3 file. ") + uncompressed;
        // No tag at the front: the file is known as MP3 by the frame header, whose first 11 bits
        // are all set.
        QTest::newRow("MP3 of bare frames")
            << QByteArray("disc.mp3") << QByteArray("MP3") << QByteArray("\xFF\xFB\x90\x64", 4) + audio
            << QStringLiteral("“disc.mp3” is an MP3 file. ") + uncompressed;
        QTest::newRow("Ogg") << QByteArray("disc.ogg") << QByteArray("WAVE") << QByteArray("OggS\0\x02", 6) + audio
                             << QStringLiteral("“disc.ogg” is an Ogg file. ") + uncompressed;
        // The literal is split after \x10 because A is a hexadecimal digit: written in one piece,
        // the escape would run on and swallow the first letter of AIFF.
        QTest::newRow("AIFF") << QByteArray("disc.aiff") << QByteArray("AIFF")
                              << QByteArray("FORM\0\0\0\x10"
                                            "AIFF",
                                            12)
                + audio
                              << QStringLiteral(
                                     "“disc.aiff” is an AIFF file. Ripwell reads a disc image whose audio is "
                                     "a raw image (BIN) or a WAVE file.");
        QTest::newRow("WAVE of 24-bit 96 kHz")
            << QByteArray("hires.wav") << QByteArray("WAVE") << waveFile(audio, {1, 2, 96000, 24, false, 0})
            << QStringLiteral("“hires.wav” is a WAVE file of 24-bit, 96000 Hz audio in 2 "
                              "channels; a disc image holds CD audio: 16-bit, 44100 "
                              "Hz, 2 channels.");
        QTest::newRow("WAVE of mono") << QByteArray("mono.wav") << QByteArray("WAVE")
                                      << waveFile(audio, {1, 1, 44100, 16, false, 0})
                                      << QStringLiteral("“mono.wav” is a WAVE file of 16-bit, 44100 Hz mono audio; a "
                                                        "disc image holds CD audio: 16-bit, 44100 Hz, 2 channels.");
        // 0x55 is 85 in decimal, the format number the message shows. The other fields are those
        // of CD audio, so the format alone gives it away.
        QTest::newRow("WAVE of MP3 audio")
            << QByteArray("packed.wav") << QByteArray("WAVE") << waveFile(audio, {0x55, 2, 44100, 16, false, 0})
            << QStringLiteral("“packed.wav” is a WAVE file of compressed audio (format "
                              "85); a disc image holds uncompressed CD audio.");
        // 36 bytes are the 12 of the RIFF header and the 24 of the fmt chunk, so the file ends
        // just where the data chunk would begin.
        QTest::newRow("WAVE without its data chunk")
            << QByteArray("empty.wav") << QByteArray("WAVE") << waveFile({}).left(36)
            << QStringLiteral("“empty.wav” is a WAVE file whose audio can’t be found: its chunks are damaged or cut "
                              "short.");
        // Given as BINARY, for which any bytes could be samples; it is refused because the
        // contents are looked at whatever the type says.
        QTest::newRow("a RIFF video") << QByteArray("film.avi") << QByteArray("BINARY")
                                      << QByteArray("RIFF\0\0\0\0AVI LIST", 16) + audio
                                      << QStringLiteral("“film.avi” is a RIFF file but not a WAVE file, so it holds no "
                                                        "CD audio.");
        // Twenty sectors of plain samples with no header. They are not read as raw audio when the
        // FILE line promises a WAVE file.
        QTest::newRow("raw audio given as WAVE")
            << QByteArray("disc.bin") << QByteArray("WAVE") << audio
            << QStringLiteral("“disc.bin” is given as a WAVE file, but it isn’t one, nor a file Ripwell knows. Ripwell "
                              "reads a raw image (BIN) or a WAVE file.");
    }
    void filesThatHoldNoCDAudio()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, contents);
        const QDir folder(freshFolder());
        QVERIFY(QDir().mkpath(folder.path()));
        QVERIFY(writeFile(folder.filePath(QString::fromLatin1(name)), contents));
        const QString cue = folder.filePath(QStringLiteral("disc.cue"));
        QVERIFY(writeFile(cue, "FILE \"" + name + "\" " + type + "\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
        try {
            AudioDisc::load(QUrl::fromLocalFile(cue));
            QFAIL("the image loaded");
        } catch (const Error &e) {
            QTEST(e.message(), "message");
        }
        // A reader asked for its track directly refuses it too.
        QVERIFY_THROWS_EXCEPTION(TrackReader::ReadError, DriveReader(DriveTrackAddress{cue, 1}.url()));
    }

    // Every fault of a disc image's files is told by the file's name and what is wrong with it,
    // never blamed on a drive or a disc, and a fault that is no fault reads. `entries` are the
    // files beside the sheet "disc.cue": a name ending in "/" is a folder, a value "@link:x" a
    // link to x. An empty message means the sheet loads and its track 1 is `audio`.
    void imageFaultsSayWhatIsWrong_data()
    {
        using Entries = QMap<QString, QByteArray>;
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QString>("message");
        const QByteArray audio = QByteArray(2352 * 20, '\x5a');
        // Builds a sheet of one track that starts at 0. The defaults make it raw audio, so a row
        // spells out only what it changes.
        auto sheet = [](const QByteArray &name, const QByteArray &mode = "AUDIO", const QByteArray &type = "BINARY") {
            return "FILE \"" + name + "\" " + type + "\n  TRACK 01 " + mode + "\n    INDEX 01 00:00:00\n";
        };
        // The walk to a WAVE file's audio is bounded by the chunks before it, not by the file's size.
        QTest::newRow("WAVE with 100000 chunks before its audio")
            << Entries{{"disc.cue", sheet("many.wav", "AUDIO", "WAVE")},
                       {"many.wav", waveFile(audio, {1, 2, 44100, 16, false, 0, 0, 100000})}}
            << QStringLiteral("“many.wav” is a WAVE file with more than 1000 chunks before its audio, where a WAVE "
                              "file of audio has a few: the file is damaged.");
        // A tenth of the 1000 chunks allowed, so the file loads. Beside the row above it shows
        // that the limit, not extra chunks as such, leads to a refusal.
        QTest::newRow("WAVE with 100 chunks before its audio")
            << Entries{{"disc.cue", sheet("some.wav", "AUDIO", "WAVE")},
                       {"some.wav", waveFile(audio, {1, 2, 44100, 16, false, 0, 0, 100})}}
            << QString();
        // An RF64 file made from a WAVE file: the 16 bytes of RIFF, size, WAVE and the first
        // chunk's name are replaced by RF64, a size of all ones, WAVE and ds64.
        QTest::newRow("RF64") << Entries{{"disc.cue", sheet("big.wav", "AUDIO", "WAVE")},
                                         {"big.wav", "RF64\xff\xff\xff\xffWAVEds64" + waveFile(audio).mid(16)}}
                              << QStringLiteral("“big.wav” is an RF64 file, the form of WAVE file made for audio "
                                                "over 4 GiB, which Ripwell doesn’t read. Ripwell reads a raw image "
                                                "(BIN) or a WAVE file.");
        // Only the first four bytes change the form; the samples are swapped to match it, the
        // other header fields are left as they were.
        QTest::newRow("RIFX") << Entries{{"disc.cue", sheet("be.wav", "AUDIO", "WAVE")},
                                         {"be.wav", "RIFX" + waveFile(swappedSamples(audio)).mid(4)}}
                              << QStringLiteral("“be.wav” is a big-endian WAVE file (RIFX), which Ripwell doesn’t "
                                                "read. Ripwell reads a raw image (BIN) or a WAVE file.");
        // Two channels of 16 bits make 4 bytes a frame. The header says 2, against its own other
        // fields.
        QTest::newRow("WAVE whose frames it gives as 2 bytes")
            << Entries{{"disc.cue", sheet("odd.wav", "AUDIO", "WAVE")},
                       {"odd.wav", waveFile(audio, {1, 2, 44100, 16, false, 0, 2})}}
            << QStringLiteral("“odd.wav” is a WAVE file of 16-bit, 44100 Hz stereo audio, but its header gives "
                              "each sample frame 2 bytes where that audio takes 4: the header is damaged.");
        // 0xFFFE marks the extensible form, which gives the bits used apart from the bits stored:
        // 12 used in 16 here. The stored size alone would pass for CD audio.
        QTest::newRow("WAVE of 12 bits in 16")
            << Entries{{"disc.cue", sheet("twelve.wav", "AUDIO", "WAVE")},
                       {"twelve.wav", waveFile(audio, {0xFFFE, 2, 44100, 16, false, 0, 0, 0, 12})}}
            << QStringLiteral("“twelve.wav” is a WAVE file of 12-bit, 44100 Hz audio in 2 channels; a disc image "
                              "holds CD audio: 16-bit, 44100 Hz, 2 channels.");
        // The link points to itself, so following it never ends at a file; the system gives up on
        // it with ELOOP.
        QTest::newRow("image file a link in a loop")
            << Entries{{"disc.cue", sheet("loop.bin")}, {"loop.bin", "@link:loop.bin"}}
            << QStringLiteral("The image file “loop.bin” that “disc.cue” names is a link that leads round in a "
                              "loop, never to a file.");
        QTest::newRow("sheet a link in a loop")
            << Entries{{"disc.cue", "@link:disc.cue"}}
            << QStringLiteral("“disc.cue” is a link that leads round in a loop, never to a file.");
        QTest::newRow("image file a link to nothing")
            << Entries{{"disc.cue", sheet("moved.bin")}, {"moved.bin", "@link:elsewhere.bin"}}
            << QStringLiteral("The image file “moved.bin” that “disc.cue” names is a link to “elsewhere.bin”, "
                              "which is missing.");
        // Disc.bin has no exact match. Of the two names that differ by case one is a folder, so a
        // single file is left and the choice is clear.
        QTest::newRow("a folder alike but for case beside the one file")
            << Entries{{"disc.cue", sheet("Disc.bin")}, {"disc.bin/", {}}, {"DISC.BIN", audio}} << QString();
        QTest::newRow("two files and a folder alike but for case")
            << Entries{{"disc.cue", sheet("Twin.bin")}, {"twin.bin", audio}, {"TWIN.bin", audio}, {"TWIN.BIN/", {}}}
            << QStringLiteral("“disc.cue” names the image file “Twin.bin”, which several files in its folder "
                              "match but for letter case: “TWIN.bin”, “twin.bin”. Rename all but one of them.");
        QTest::newRow("its folder named in another case")
            << Entries{{"disc.cue", sheet("Sub/disc.bin")}, {"sub/", {}}, {"sub/disc.bin", audio}} << QString();
        QTest::newRow("its folder and name in another case")
            << Entries{{"disc.cue", sheet("SUB/Disc.BIN")}, {"sub/", {}}, {"sub/disc.bin", audio}} << QString();
        // The clash is in the folder, so the message names Sub and the two candidates rather than
        // the file, which is spelled alike in both.
        QTest::newRow("its folder matched by two but for case")
            << Entries{{"disc.cue", sheet("Sub/disc.bin")},
                       {"sub/", {}},
                       {"sub/disc.bin", audio},
                       {"SUB/", {}},
                       {"SUB/disc.bin", audio}}
            << QStringLiteral("“disc.cue” names the image file “disc.bin” in the folder “Sub”, which several "
                              "folders match but for letter case: “SUB”, “sub”. Rename all but one of them.");
        // Each sector has 96 bytes of subchannel data after the 2352 of audio, 2448 in all, so
        // reading it as plain audio would drift by 96 bytes a sector.
        QTest::newRow("CD+G") << Entries{{"disc.cue", sheet("karaoke.bin", "CDG")},
                                         {"karaoke.bin", QByteArray(2448 * 20, '\x5a')}}
                              << QStringLiteral("“disc.cue” describes a CD+G disc: its sectors of 2,448 bytes "
                                                "carry graphics beside the audio, and Ripwell doesn’t read CD+G "
                                                "images.");
    }
    void imageFaultsSayWhatIsWrong()
    {
        QFETCH(QString, message);
        using Entries = QMap<QString, QByteArray>;
        // QFETCH is a macro, and a comma inside the angle brackets would split its argument. The
        // alias Entries keeps the type free of one.
        QFETCH(Entries, entries);
        const QDir folder(freshFolder());
        QVERIFY(QDir().mkpath(folder.path()));
        // QMap goes through its keys in order, and "sub/" sorts before "sub/disc.bin" as its
        // prefix. A folder is therefore made before the files in it.
        for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
            const QString path = folder.filePath(entry.key());
            // "@link:" is 6 characters long, hence mid(6). The rest is the link's target as
            // written, relative to the link's own folder, and it need not exist.
            if (entry.key().endsWith(QLatin1Char('/')))
                QVERIFY(QDir().mkpath(path));
            else if (entry.value().startsWith("@link:"))
                QVERIFY(QFile::link(QString::fromUtf8(entry.value().mid(6)), path));
            else
                QVERIFY(writeFile(path, entry.value()));
        }
        const QString cue = folder.filePath(QStringLiteral("disc.cue"));
        // An empty message marks a file that must load. This branch returns, as the checks after
        // it expect a refusal.
        if (message.isEmpty()) {
            AudioDisc disc;
            try {
                disc = AudioDisc::load(QUrl::fromLocalFile(cue));
            } catch (const Error &e) {
                QFAIL(qPrintable(QStringLiteral("refused: ") + e.message()));
            }
            QCOMPARE(disc.tracks.size(), 1);
            const auto reader = makeTrackReader(disc.tracks.first());
            // The bytes of audio from the data function, spelled again because a row does not
            // carry them.
            QCOMPARE(readWholeTrack(*reader), QByteArray(2352 * 20, '\x5a'));
            return;
        }
        try {
            AudioDisc::load(QUrl::fromLocalFile(cue));
            QFAIL("the image loaded");
        } catch (const Error &e) {
            QCOMPARE(e.message(), message);
        }
        // A rip of it says the same of each track.
        try {
            DriveReader reader(DriveTrackAddress{cue, 1}.url());
            QFAIL("the track opened");
        } catch (const TrackReader::ReadError &e) {
            QCOMPARE(e.code(), ReadErrorCode::openFailed);
            // The same text as from the load, though the exception is of another type.
            QCOMPARE(e.message(), message);
        }
    }

    // An image file that loses its end while a track is read: the file is at fault, not a disc.
    void imageCutShortWhileRead()
    {
        const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {40, 300});
        const CueBinImage image = writeCueBin(freshFolder(), disc);
        DriveReader reader(DriveTrackAddress{image.cuePath, 2}.url());
        // Cut only after the reader has opened the track, so the checks at opening have passed.
        // Track 1's 40 sectors and 100 of track 2 remain, and 100 / 75 = 1.33 s gives the 0:01 of
        // the message.
        QVERIFY(QFile::resize(image.binPath, (40 + 100) * kBytesPerSector));
        try {
            readWholeTrack(reader);
            QFAIL("the track read to its end");
        } catch (const TrackReader::ReadError &e) {
            QCOMPARE(e.code(), ReadErrorCode::truncated);
            QCOMPARE(e.message(),
                     QStringLiteral("The image file “disc.bin” ends at 0:01 of this track, before the track "
                                    "does: the file is incomplete."));
        }
    }

    void accessDenied()
    {
        const CueBinImage image = writeCueBin(freshFolder(), makeDisc(DiscLayout::plainAudio));
        // The sheet can be seen but not read: the folders above it are open to everyone.
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup;
        QFile::setPermissions(m_dir.path(), open);
        QFile::setPermissions(QFileInfo(image.cuePath).absolutePath(), open);
        QFile::setPermissions(image.cuePath, QFileDevice::WriteOwner);
        // The file has to be visible here, or the test would be about a missing sheet and not
        // about permission.
        QVERIFY(QFileInfo::exists(image.cuePath));
        const QUrl url = QUrl::fromLocalFile(image.cuePath);
        // True only for the right code with the right text. Any other exception ends in false,
        // which also keeps one from leaving the child process below, where it would run on into
        // the rest of the test program.
        auto loadIsDenied = [&url] {
            try {
                AudioDisc::load(url);
            } catch (const AudioDisc::LoadError &e) {
                return e.code() == AudioDisc::LoadErrorCode::accessDenied
                    && e.message() == QStringLiteral("“disc.cue” can’t be read: you don’t have permission to open it.");
            } catch (...) {
            }
            return false;
        };
        if (::geteuid() != 0) {
            QVERIFY(loadIsDenied());
            return;
        }
        // File permissions do not bind the superuser: the load runs in a child that has become
        // an ordinary user.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The group goes first: once the user is changed, the process may no longer change its
            // group. The child leaves by _exit, so the parent's exit handlers and buffered output
            // are not run a second time. Its status is 0 for a refusal as expected, 1 for anything
            // else and 2 if it could not change user.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            ::_exit(loadIsDenied() ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // WEXITSTATUS means something only when the child ended by exiting; a crash shows here.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void trackURLs()
    {
        // The path has spaces and a #, which in a URL would begin the fragment and cut the path
        // off. Going through toString() and back shows that it is escaped.
        const DriveTrackAddress address{QStringLiteral("/home/me/My Album #1.cue"), 12};
        const QUrl url = address.url();
        QCOMPARE(url.scheme(), QStringLiteral("cdda"));
        const auto back = DriveTrackAddress::fromURL(QUrl(url.toString()));
        QVERIFY(back);
        QCOMPARE(back->source, address.source);
        QCOMPARE(back->number, 12);

        // What fromURL refuses: another scheme, a missing track number, and numbers outside 1 to
        // 99, tried at 0 and 100.
        QVERIFY(!DriveTrackAddress::fromURL(QUrl::fromLocalFile(QStringLiteral("/dev/sr0"))));
        QVERIFY(!DriveTrackAddress::fromURL(QUrl(QStringLiteral("cdda:/dev/sr0"))));
        QVERIFY(!DriveTrackAddress::fromURL(QUrl(QStringLiteral("cdda:/dev/sr0?track=0"))));
        QVERIFY(!DriveTrackAddress::fromURL(QUrl(QStringLiteral("cdda:/dev/sr0?track=100"))));
    }

    void openErrors_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<int>("errnoValue");

        QTest::newRow("missing image") << QStringLiteral("missing.cue") << qint64(1) << ENOENT;
        // The word "data" is replaced in the test by an image whose track 1 is the data track.
        // Asking for it, or for a track 9 the disc lacks, gives the same ENOENT as a missing file.
        QTest::newRow("data track") << QStringLiteral("data") << qint64(1) << ENOENT;
        QTest::newRow("no such track") << QStringLiteral("data") << qint64(9) << ENOENT;
    }

    void openErrors()
    {
        QFETCH(QString, source);
        QFETCH(qint64, number);
        QString path = m_dir.filePath(source);
        if (source == QLatin1String("data"))
            path = writeCueBin(freshFolder(), makeDisc(DiscLayout::dataFirst)).cuePath;
        try {
            DriveReader reader(DriveTrackAddress{path, number}.url());
            QFAIL("the track opened");
        } catch (const TrackReader::ReadError &e) {
            QCOMPARE(e.code(), ReadErrorCode::openFailed);
            QTEST(e.errnoValue(), "errnoValue");
        }
    }

    // The drive reader keeps the reader's contract for failing and hanging reads.
    void retriesAndTimeOut()
    {
        const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {800});
        const CueBinImage image = writeCueBin(freshFolder(), disc);
        const QUrl url = DriveTrackAddress{image.cuePath, 1}.url();

        auto calls = std::make_shared<std::atomic<int>>(0);
        // A sector read function returns the bytes read, or a negated errno. Calls 0 and 1 fail
        // with EIO, and call 2 does the real read, so the reader has to try again twice.
        DriveReader flaky(url, [calls](CdDrive &drive, void *dest, qint64 n, qint64 off) {
            return (*calls)++ < 2 ? -qint64(EIO) : DriveReader::sectorReadFunction(drive, dest, n, off);
        });
        QByteArray out(4000, '\0');
        // Bytes 8000 to 11,999 lie in sectors 3 to 5. The count of 3 calls means that they came in
        // one call after the two failures, and not one call for each sector.
        QCOMPARE(flaky.read(std::span<char>(out.data(), size_t(out.size())), 8000), 4000);
        QCOMPARE(out, disc.track(1)->pcm.mid(8000, 4000));
        QCOMPARE(flaky.failedReads(), 2);
        QCOMPARE(calls->load(), 3);

        // An image file that keeps failing is named with the system's reason, never a disc's dirt.
        DriveReader failing(url, [](CdDrive &, void *, qint64, qint64) { return -qint64(EIO); });
        try {
            // 1,764,000 bytes are 10 s of audio at 44,100 frames of 4 bytes a second, which the
            // message shows as 0:10. The track has 800 sectors, 1,881,600 bytes, so the position
            // is inside it.
            failing.read(std::span<char>(out.data(), size_t(out.size())), 1764000);
            QFAIL("the failing read returned");
        } catch (const TrackReader::ReadError &e) {
            QCOMPARE(e.code(), ReadErrorCode::readFailed);
            QCOMPARE(e.message(),
                     QStringLiteral("The image file “disc.bin” couldn’t be read at 0:10 of this track (%1).")
                         .arg(QString::fromLocal8Bit(std::strerror(EIO))));
        }

        // Kept by shared pointer, because the blocked read goes on after hung.read has given up
        // and may still be using it when the test's locals are gone.
        struct Gate {
            std::mutex mutex;
            std::condition_variable cv;
            bool open = false;
        };
        auto gate = std::make_shared<Gate>();
        // The third argument is the time limit, 0.3 s here. The function blocks until the gate
        // opens, so the limit is what ends the first read.
        DriveReader hung(
            url,
            [gate](CdDrive &, void *, qint64 n, qint64) {
                std::unique_lock lock(gate->mutex);
                gate->cv.wait(lock, [&] { return gate->open; });
                return n;
            },
            0.3);
        try {
            hung.read(std::span<char>(out.data(), size_t(out.size())), 1764000);
            QFAIL("the hung read returned");
        } catch (const TrackReader::ReadError &e) {
            QCOMPARE(e.code(), ReadErrorCode::timedOut);
            QCOMPARE(e.message(),
                     QStringLiteral("The image file “disc.bin” stopped answering at 0:10 of this track: "
                                    "reading it took too long."));
        }

        // Stopped before the read begins, and the gate is still shut: the reader has to answer
        // with a cancellation rather than another time-out.
        std::stop_source stop;
        stop.request_stop();
        QVERIFY_THROWS_EXCEPTION(CancellationError, hung.read(std::span<char>(out.data(), 4), 0, stop.get_token()));
        {
            // Opened under the mutex, so a thread between its check and its wait does not miss the
            // notification. This ends the read abandoned above.
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->cv.notify_all();
    }
};

QTEST_GUILESS_MAIN(TestDriveReader)
#include "tst_drivereader.moc"
