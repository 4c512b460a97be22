/*
 * Checks what DiscImage::open() returns: a fault naming its kind, file and system error, or an
 * image that goes on reading the files it opened. The faults run as a table, in which each row
 * brings its own cue sheet and refers to files that the test lays out beside it. The last test
 * opens a good image, replaces its audio file on disk and reads on through the open image.
 */
#include "platform/DiscImage.h"
#include "support/CDVolumeFixture.h"
#include "support/CueBinFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>

using namespace ripwell;
using namespace ripwell::testsupport;
using Kind = DiscImage::Fault::Kind;

// Lets the kind be a column of the test table. The macro has to stand outside any namespace and
// before the first use of the type in a QVariant.
Q_DECLARE_METATYPE(ripwell::DiscImage::Fault::Kind)

class TestDiscImage : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_count = 0;

    // Creates the folder at once, since the tests put files straight into it. A new number each
    // time keeps leftovers of one row, such as its disc.cue, out of the next.
    QString freshFolder()
    {
        const QString folder = m_dir.filePath(QString::number(++m_count));
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    // Whatever keeps an image from opening comes back as what it is, with the file at fault, so
    // the one who tells the user can name it without reading the image again.
    void faults_data()
    {
        QTest::addColumn<QByteArray>("sheet"); // empty: no sheet at all
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("file"); // the file at fault
        QTest::addColumn<int>("error");
        const QByteArray track = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
        QTest::newRow("no sheet") << QByteArray() << Kind::sheetUnopenable << QStringLiteral("disc.cue") << ENOENT;
        // The length is given because the data contains zero bytes, at which a plain string would
        // end.
        QTest::newRow("sheet of binary data")
            << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << Kind::sheet << QStringLiteral("disc.cue") << 0;
        QTest::newRow("image file missing")
            << "FILE \"gone.bin\" BINARY\n" + track << Kind::missingFile << QStringLiteral("gone.bin") << 0;
        QTest::newRow("image file is a folder")
            << "FILE \"folder.bin\" BINARY\n" + track << Kind::fileUnopenable << QStringLiteral("folder.bin") << EINVAL;
        QTest::newRow("image file holds no CD audio")
            << "FILE \"song.flac\" WAVE\n" + track << Kind::notCDAudio << QStringLiteral("song.flac") << 0;
        QTest::newRow("a track of a mode no image holds")
            << QByteArray("FILE \"disc.bin\" BINARY\n  TRACK 01 MODE3/2352\n    INDEX 01 00:00:00\n")
            << Kind::unknownTrackMode << QStringLiteral("disc.cue") << 0;
        QTest::newRow("INDEX past the end of its file")
            << QByteArray("FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:09:00\n"
                          "FILE \"disc.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:11:00\n")
            << Kind::noAudioCD << QStringLiteral("disc.cue") << 0;
        QTest::newRow("track without INDEX 01")
            << QByteArray("FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n") << Kind::noAudioCD
            << QStringLiteral("disc.cue") << 0;
    }
    void faults()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(Kind, kind);
        QFETCH(QString, file);
        QFETCH(int, error);
        const QDir folder(freshFolder());
        // Ten seconds of silence: 10 * 75 sectors of 2,352 bytes. An INDEX at 9 seconds lies
        // inside the file, one at 11 seconds past its end.
        QVERIFY(writeFile(folder.filePath(QStringLiteral("disc.bin")), QByteArray(10 * 75 * 2352, '\0')));
        // The sheet calls this file WAVE, but it begins with the FLAC marker, so it must be
        // reported as holding no CD audio.
        QVERIFY(writeFile(folder.filePath(QStringLiteral("song.flac")), QByteArray("fLaC\0\0\0\x22", 8)));
        QVERIFY(folder.mkdir(QStringLiteral("folder.bin")));
        // An empty sheet is not written at all, which gives the "no sheet" row its ENOENT.
        if (!sheet.isEmpty())
            QVERIFY(writeFile(folder.filePath(QStringLiteral("disc.cue")), sheet));

        auto opened = DiscImage::open(folder.filePath(QStringLiteral("disc.cue")));
        // Null when the open succeeded, so the next check stops the test before the fault is used.
        const DiscImage::Fault *fault = std::get_if<DiscImage::Fault>(&opened);
        QVERIFY2(fault, "the image opened");
        QCOMPARE(fault->kind, kind);
        QCOMPARE(fault->path, folder.filePath(file));
        // Stays 0 in the rows where the content or the sheet is to blame and not a failed system
        // call.
        QCOMPARE(fault->error, error);
    }

    // The files are opened once and held: what is read is the very file the open checked, even
    // when another file takes its name afterwards.
    void readsTheFilesItOpened()
    {
        const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {40, 30});
        const CueBinImage image = writeCueBin(freshFolder(), disc);
        auto opened = DiscImage::open(image.cuePath);
        QVERIFY(std::holds_alternative<std::unique_ptr<DiscImage>>(opened));
        const DiscImage &read = *std::get<std::unique_ptr<DiscImage>>(opened);

        const QString other = image.binPath + QStringLiteral(".other");
        // As long as the file it replaces, 40 + 30 sectors, so a wrong read shows up in the bytes
        // and not as a short count.
        QVERIFY(writeFile(other, QByteArray(70 * 2352, '\x7f')));
        // std::rename() replaces an existing file on POSIX systems, where QFile::rename() would
        // refuse. The old file lives on without a name for as long as it is held open.
        QCOMPARE(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(image.binPath).constData()), 0);

        const QByteArray second = disc.track(2)->pcm;
        QByteArray out(second.size(), '\0');
        // The second track begins after 40 sectors, at byte 94,080, and its 30 sectors are 70,560
        // bytes.
        QCOMPARE(read.readAudio(out.data(), out.size(), 40 * 2352), second.size());
        QCOMPARE(out, second);
        QCOMPARE(read.contents().tracks.size(), 2);
        QCOMPARE(read.fileAt(40 * 2352), image.binPath);
    }
};

QTEST_GUILESS_MAIN(TestDiscImage)
#include "tst_discimage.moc"
