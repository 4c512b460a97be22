#include "engine/AudioDisc.h"
#include "platform/LocalPaths.h"
#include "platform/MediaPlayerBackend.h"
#include "playback/DriveTrackDevice.h"
#include "playback/PlayerModel.h"
#include "support/CueBinFixture.h"
#include "support/EncodedFileFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

// Files are a few seconds long and play in real time on the silent output; a report that does
// not come within this long is not coming.
constexpr int reportWaitMilliseconds = 20000;

// QMediaPlayer needs GStreamer's base plugins even to be created.
bool gstreamerIsInstalled()
{
    const QStringList folders = {QStringLiteral("/usr/lib/x86_64-linux-gnu/gstreamer-1.0"),
                                 QStringLiteral("/usr/lib/aarch64-linux-gnu/gstreamer-1.0"),
                                 QStringLiteral("/usr/lib/gstreamer-1.0"), QStringLiteral("/usr/lib64/gstreamer-1.0")};
    for (const QString &folder : folders) {
        if (QFileInfo::exists(folder + QStringLiteral("/libgstplayback.so")))
            return true;
    }
    return false;
}

} // namespace

class TestMediaPlayerBackend : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Plays the loaded item: it starts moving, a seek lands where asked, and it reaches its end.
    void playThrough(MediaPlayerBackend &backend, quint64 generation, double length)
    {
        QSignalSpy finished(&backend, &AudioBackend::itemFinished);
        QSignalSpy failed(&backend, &AudioBackend::itemFailed);
        backend.play();
        QTRY_VERIFY_WITH_TIMEOUT(backend.position().value_or(0) > 0.2, reportWaitMilliseconds);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(1).toString()));
        QTRY_VERIFY_WITH_TIMEOUT(backend.duration().has_value(), reportWaitMilliseconds);
        QVERIFY(std::abs(*backend.duration() - length) < 0.2);

        backend.pause();
        backend.seek(length - 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(backend.position().value_or(0) - (length - 1.0)) < 0.1,
                                 reportWaitMilliseconds);
        backend.play();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), reportWaitMilliseconds);
        QCOMPARE(finished.first().first().toULongLong(), generation);
        QVERIFY(failed.isEmpty());
        QVERIFY(!backend.position());
    }

private slots:
    void initTestCase()
    {
        if (!gstreamerIsInstalled())
            QSKIP("GStreamer's base plugins are not installed (gstreamer1.0-plugins-base): nothing can play.");
    }

    void playsEncodedFiles_data()
    {
        QTest::addColumn<AudioFormat>("format");
        QTest::newRow("MP3") << AudioFormat::mp3;
        QTest::newRow("AAC in M4A") << AudioFormat::aac;
        QTest::newRow("Apple Lossless in M4A") << AudioFormat::alac;
        QTest::newRow("FLAC") << AudioFormat::flac;
    }
    void playsEncodedFiles()
    {
        QFETCH(AudioFormat, format);
        const AlbumInfo album = EncodedFileFixture::sampleAlbum();
        const QDir folder(m_dir.filePath(EncodedFileFixture::extensionFor(format) + QString::number(int(format))));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString path = EncodedFileFixture::make(folder, format, album, 1, std::nullopt, {}, 3.0);

        MediaPlayerBackend backend;
        backend.setVolume(0.5f);
        const quint64 generation = backend.load(QUrl::fromLocalFile(path));
        playThrough(backend, generation, 3.0);
    }

    // The output made ready ahead (once the program is idle) plays the first item; each load takes
    // the player made ahead and the next one is made after it, which plays the next item.
    void anOutputMadeReadyAheadPlays()
    {
        const QDir folder(m_dir.filePath(QStringLiteral("ahead")));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const AlbumInfo album = EncodedFileFixture::sampleAlbum();
        const QString first = EncodedFileFixture::make(folder, AudioFormat::flac, album, 1, std::nullopt, {}, 3.0);
        const QString second = EncodedFileFixture::make(folder, AudioFormat::mp3, album, 2, std::nullopt, {}, 3.0);

        MediaPlayerBackend backend;
        QVERIFY(!backend.isPrepared());
        backend.prepare();
        QTRY_VERIFY_WITH_TIMEOUT(backend.isPrepared(), reportWaitMilliseconds);

        const quint64 generation = backend.load(QUrl::fromLocalFile(first));
        QVERIFY(!backend.isPrepared());
        playThrough(backend, generation, 3.0);
        QVERIFY(backend.isPrepared());

        const quint64 next = backend.load(QUrl::fromLocalFile(second));
        QVERIFY(next > generation);
        playThrough(backend, next, 3.0);
    }

    // Names as an old drive holds them, a Latin-1 byte that is not UTF-8 ("Cr\xe8me").
    void playsAFileWhoseNameIsNotUtf8_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("file") << QByteArray("latin1-file") << QByteArray("01 Cr\xe8me.mp3");
        QTest::newRow("folder") << QByteArray("Cr\xe8me") << QByteArray("01 Song.flac");
    }
    void playsAFileWhoseNameIsNotUtf8()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        const QDir made(m_dir.filePath(QStringLiteral("made")));
        QVERIFY(made.mkpath(QStringLiteral(".")));
        const AudioFormat format = name.endsWith(".mp3") ? AudioFormat::mp3 : AudioFormat::flac;
        const QString path =
            EncodedFileFixture::make(made, format, EncodedFileFixture::sampleAlbum(), 1, std::nullopt, {}, 3.0);
        const QByteArray folderBytes = QFile::encodeName(m_dir.path()) + '/' + folder;
        QCOMPARE(::mkdir(folderBytes.constData(), 0755), 0);
        QCOMPARE(::rename(QFile::encodeName(path).constData(), (folderBytes + '/' + name).constData()), 0);

        MediaPlayerBackend backend;
        const quint64 generation = backend.load(fileUrl(decodedPath(folderBytes + '/' + name)));
        playThrough(backend, generation, 3.0);
    }

    // A track file of an audio-CD volume folder plays as a file.
    void playsAVolumeTrackFile()
    {
        const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {75 * 3, 75 * 2});
        const CDVolume volume = writeCDVolume(m_dir.filePath(QStringLiteral("volume")), disc);

        MediaPlayerBackend backend;
        const quint64 generation = backend.load(QUrl::fromLocalFile(volume.trackFiles.value(1)));
        playThrough(backend, generation, 3.0);
    }

    // A disc image's track plays from the image through the track reader, seeking included.
    void playsADiscImageTrack()
    {
        const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {75 * 3, 75 * 2});
        const CueBinImage image = writeCueBin(m_dir.filePath(QStringLiteral("image")), disc);
        const AudioDisc loaded = AudioDisc::load(QUrl::fromLocalFile(image.cuePath));
        const QUrl track = loaded.tracks.first().fileURL;

        MediaPlayerBackend backend;
        const quint64 generation = backend.loadDevice(std::make_unique<DriveTrackDevice>(track), track);
        playThrough(backend, generation, 3.0);
    }

    void failuresAreReported_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("missing file") << QUrl::fromLocalFile(QStringLiteral("/nonexistent/track.flac"));
        QTest::newRow("not audio") << QUrl::fromLocalFile(QFINDTESTDATA("tst_mediaplayerbackend.cpp"));
        QTest::newRow("no such disc track") << QUrl(QStringLiteral("cdda:/nonexistent/disc.cue?track=1"));
        QTest::newRow("empty file") << QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("empty.mp3")));
    }
    void failuresAreReported()
    {
        QFETCH(QUrl, url);
        if (url.fileName() == QLatin1String("empty.mp3"))
            QVERIFY(QFile(url.toLocalFile()).open(QIODevice::WriteOnly));
        MediaPlayerBackend backend;
        QSignalSpy failed(&backend, &AudioBackend::itemFailed);
        QSignalSpy finished(&backend, &AudioBackend::itemFinished);
        const quint64 generation = url.scheme() == QLatin1String("cdda")
            ? backend.loadDevice(std::make_unique<DriveTrackDevice>(url), url)
            : backend.load(url);
        backend.play();
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), reportWaitMilliseconds);
        QCOMPARE(failed.first().first().toULongLong(), generation);
        QVERIFY(!backend.position());
        // A file that can't be played never counts as played to its end.
        QVERIFY(finished.isEmpty());
    }

    // The whole player over the real output: a failing item is skipped and the next plays to
    // its end.
    void playerSkipsAFailureAndPlaysOn()
    {
        const AlbumInfo album = EncodedFileFixture::sampleAlbum();
        const QDir folder(m_dir.filePath(QStringLiteral("player")));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString path = EncodedFileFixture::make(folder, AudioFormat::flac, album, 1, std::nullopt, {}, 1.0);

        QSettings settings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // The machines the tests run on often have no sound device at all; GStreamer then plays
        // into a silent sink in real time, which is all this test needs.
        struct AnyOutputBackend : MediaPlayerBackend {
            bool hasOutput() const override { return true; }
        };
        PlayerModel player(settings, std::make_unique<AnyOutputBackend>());
        player.setArtworkFolder(m_dir.filePath(QStringLiteral("art")));
        int failures = 0;
        int finished = 0;
        player.onItemFailed = [&](const PlayableItem &) { ++failures; };
        player.onItemFinished = [&](const PlayableItem &) { ++finished; };
        player.play({PlayableItem{.url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.flac")))},
                     PlayableItem{.url = QUrl::fromLocalFile(path), .duration = 1.0}},
                    0);
        QTRY_COMPARE_WITH_TIMEOUT(finished, 1, reportWaitMilliseconds);
        QCOMPARE(failures, 1);
        QCOMPARE(player.index(), 1);
        QVERIFY(!player.isPlaying());
    }
};

QTEST_MAIN(TestMediaPlayerBackend)
#include "tst_mediaplayerbackend.moc"
