#include "library/LibraryScanner.h"
#include "support/EncodedFileFixture.h"
#include "support/FileBytes.h"
#include "support/StreamValues.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QCoroTask>

using namespace ripwell;
using namespace ripwell::LibraryScanner;
using ripwell::testsupport::EncodedFileFixture;
using ripwell::testsupport::readFileBytes;
using ripwell::testsupport::writeFileBytes;

namespace {

// What a first scan of the fixture library wrote before: the index with the library folder as
// "@ROOT@", and each thumbnail's name with the SHA-256 of its bytes.
const QString kExpectedFolder = QStringLiteral(RIPWELL_TEST_FIXTURES_DIR "/library-scan/");

// A fixed modification time for every file, so that the index does not depend on when the
// fixture was made.
const QDateTime kModified = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);

QByteArray pngWithAlpha(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 255 / width, 200, y * 255 / height, (x + y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray palettePng(int width, int height)
{
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorCount(4);
    const QRgb colors[] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200), qRgb(240, 240, 240)};
    for (int i = 0; i < 4; ++i)
        image.setColor(i, colors[i]);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint((x / 40 + y / 40) % 4));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void makeAlbum(const QString &root, const QString &relative, AudioFormat format, const QString &artist,
               const QString &title, const QStringList &songs, const std::optional<QByteArray> &artwork)
{
    QDir folder(root + QLatin1Char('/') + relative);
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    AlbumInfo album;
    album.title = title;
    album.artist = artist;
    for (qsizetype i = 0; i < songs.size(); ++i)
        album.tracks.append(TrackInfo{i + 1, songs.at(i), {}});
    for (qsizetype i = 0; i < songs.size(); ++i)
        EncodedFileFixture::make(folder, format, album, i + 1, artwork, {}, 0.25);
}

// Every file below `folder` (relative path) with the SHA-256 of its bytes, in name order.
QStringList digests(const QString &folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        lines << QDir(folder).relativeFilePath(path) + QLatin1Char(' ')
                + QString::fromLatin1(
                     QCryptographicHash::hash(readFileBytes(path), QCryptographicHash::Sha256).toHex());
    }
    lines.sort();
    return lines;
}

} // namespace

class TestLibraryScanOutput : public QObject {
    Q_OBJECT

private slots:
    void firstScanWritesWhatItAlwaysWrote();
};

// The scan has been made faster more than once; what it leaves behind must not change with it:
// the same index text, the same thumbnails under the same names, the music untouched.
void TestLibraryScanOutput::firstScanWritesWhatItAlwaysWrote()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + QStringLiteral("/Music");
    const QByteArray photo = EncodedFileFixture::photoArtwork(1400, 1400, 1);
    const QStringList songs{QStringLiteral("Morning"), QStringLiteral("Noon"), QStringLiteral("Night")};

    // A large photo decoded at a fraction of its size, shared by two albums of two formats.
    makeAlbum(root, QStringLiteral("Alpha Artist/First Light"), AudioFormat::mp3, QStringLiteral("Alpha Artist"),
              QStringLiteral("First Light"), songs, photo);
    makeAlbum(root, QStringLiteral("Alpha Artist/Second Light"), AudioFormat::flac, QStringLiteral("Alpha Artist"),
              QStringLiteral("Second Light"), songs.mid(0, 2), photo);
    // A see-through PNG, a palette PNG, a cover of another shape.
    makeAlbum(root, QStringLiteral("Beta Band/Glass"), AudioFormat::aac, QStringLiteral("Beta Band"),
              QStringLiteral("Glass"), songs.mid(1), pngWithAlpha(600, 400));
    makeAlbum(root, QStringLiteral("Beta Band/Tiles"), AudioFormat::mp3, QStringLiteral("Beta Band"),
              QStringLiteral("Tiles"), songs.mid(0, 1), palettePng(500, 500));
    makeAlbum(root, QStringLiteral("Beta Band/Wide"), AudioFormat::flac, QStringLiteral("Beta Band"),
              QStringLiteral("Wide"), songs.mid(2), EncodedFileFixture::photoArtwork(900, 500, 2));
    // No embedded picture: a small cover.jpg, kept at its size; and no cover at all.
    makeAlbum(root, QStringLiteral("Gamma/Paper"), AudioFormat::mp3, QStringLiteral("Gamma"), QStringLiteral("Paper"),
              songs, std::nullopt);
    writeFileBytes(root + QStringLiteral("/Gamma/Paper/cover.jpg"), EncodedFileFixture::photoArtwork(300, 300, 3));
    makeAlbum(root, QStringLiteral("Gamma/Plain"), AudioFormat::aac, QStringLiteral("Gamma"), QStringLiteral("Plain"),
              songs.mid(0, 2), std::nullopt);

    QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(kModified, QFileDevice::FileModificationTime));
    }
    const QStringList musicBefore = digests(root);

    const LibraryStore store{QUrl::fromLocalFile(dir.path() + QStringLiteral("/Store"))};
    AsyncStream<Event> stream = scan(QUrl::fromLocalFile(root), store, Scope::everything, {}, defaultTimeout);
    std::optional<Event> last;
    QCoro::Task<> scanning = forEachValue(stream, [&](Event event) { last = std::move(event); });
    QCoro::waitFor(std::move(scanning));
    QVERIFY(last);
    QCOMPARE(*last, Event::makeFinished(false));

    QByteArray index = readFileBytes(store.indexFilePath());
    index.replace(QString(root).replace(QLatin1Char('/'), QStringLiteral("\\/")).toUtf8(), "@ROOT@");
    const QStringList thumbnails = digests(store.coversFolder().toLocalFile());
    if (qEnvironmentVariableIsSet("RIPWELL_RECORD_SCAN_OUTPUT")) {
        // How the expected files were made: once, by the scan as it was.
        writeFileBytes(kExpectedFolder + QStringLiteral("index.json"), index);
        writeFileBytes(kExpectedFolder + QStringLiteral("thumbnails.txt"),
                       thumbnails.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    QCOMPARE(QString::fromUtf8(index),
             QString::fromUtf8(readFileBytes(kExpectedFolder + QStringLiteral("index.json"))));
    QCOMPARE(thumbnails.join(QLatin1Char('\n')) + QLatin1Char('\n'),
             QString::fromUtf8(readFileBytes(kExpectedFolder + QStringLiteral("thumbnails.txt"))));
    QCOMPARE(thumbnails.size(), 5); // the two albums of the same photo share one
    QCOMPARE(digests(root), musicBefore);
}

QTEST_GUILESS_MAIN(TestLibraryScanOutput)
#include "tst_libraryscanoutput.moc"
