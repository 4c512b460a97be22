/*
 * Checks makeArtworkJPEG, decodeImageScaled and imagePixelSize against pictures made in memory.
 * Inputs come from gradient and encode, or from helpers that forge a header claiming a huge size.
 * Results are read back with Qt's own reader, so size, format and colours are judged on the
 * finished JPEG. Slots ending in _data supply the rows, and the slot of the same name runs once
 * per row.
 */
#include "engine/Artwork.h"

#include "support/HostileFiles.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtTest>

using namespace ripwell;

namespace {

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A fixture that cannot be encoded says nothing about the code under test, so the whole
    // program is aborted instead of failing one row.
    if (!writer.write(image))
        qFatal("could not encode test image");
    return bytes;
}

QImage decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The stored pixels are wanted as they are: an orientation tag left in the output must show up
    // as a wrong picture, not be corrected while reading.
    reader.setAutoTransform(false);
    return reader.read();
}

// Red grows to the right and green downwards. Integer division keeps both below 255: at width 500
// the last column gets 499 * 255 / 500 = 254.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    return image;
}

// A JPEG whose EXIF data says "rotate 90° clockwise to view" (orientation 6), as cameras write.
QByteArray jpegWithOrientation(const QImage &image, quint16 orientation)
{
    const QByteArray plain = encode(image, "jpeg");
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\x00", 2);                         // one IFD entry
    tiff += QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00", 8); // 0x0112 SHORT, count 1
    // The TIFF header declares little-endian order, so the low byte goes first: orientation 6
    // becomes 06 00, and two zero bytes fill the four-byte value field.
    tiff += char(orientation & 0xff);
    tiff += char(orientation >> 8);
    tiff += QByteArray("\0\0", 2);
    tiff += QByteArray("\0\0\0\0", 4); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment's length counts its own two bytes but not the marker, high byte first. Here 6
    // + 26 bytes of payload give 34, written as 00 22.
    const int length = payload.size() + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += payload;
    // The segment goes straight after the two-byte start-of-image marker, ahead of everything the
    // encoder wrote.
    return plain.left(2) + app1 + plain.mid(2);
}

} // namespace

class TestArtwork : public QObject {
    Q_OBJECT
private slots:
    void scalesToLimit_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("within limit keeps size") << encode(gradient(500, 500), "png") << 1400 << QSize(500, 500);
        QTest::newRow("landscape cut to limit") << encode(gradient(4000, 3000), "jpeg") << 3000 << QSize(3000, 2250);
        // The longer side sets the scale: 300 * 400 / 900 = 133.3, which must come out as 133.
        QTest::newRow("portrait cut to limit") << encode(gradient(300, 900), "png") << 400 << QSize(133, 400);
        QTest::newRow("exactly the limit") << encode(gradient(1400, 700), "png") << 1400 << QSize(1400, 700);
        // Turned first, 800 × 200 becomes 200 × 800 and then 100 × 400. Without the turn the
        // result would be 400 × 100.
        QTest::newRow("orientation applied first")
            << jpegWithOrientation(gradient(800, 200), 6) << 400 << QSize(100, 400);
    }
    void scalesToLimit()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, limit);
        QFETCH(QSize, expected);
        const auto jpeg = makeArtworkJPEG(input, limit);
        QVERIFY(jpeg.has_value());
        QVERIFY(jpeg->startsWith("\xFF\xD8\xFF"));
        QBuffer buffer;
        buffer.setData(*jpeg);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), expected);
    }

    void orientationTurnsThePixels()
    {
        // Left half red, right half blue; turned clockwise the red half ends up on top.
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::blue);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                image.setPixel(x, y, qRgb(255, 0, 0));
        // The limit is above both sides, so the picture is turned but not scaled.
        const auto jpeg = makeArtworkJPEG(jpegWithOrientation(image, 6), 1000);
        QVERIFY(jpeg.has_value());
        const QImage out = decode(*jpeg);
        QCOMPARE(out.size(), QSize(100, 200));
        // JPEG is lossy, so the colours get some tolerance, and both samples lie 80 rows from the
        // edge between the halves at row 100.
        QVERIFY(qRed(out.pixel(50, 20)) > 200 && qBlue(out.pixel(50, 20)) < 60);
        QVERIFY(qBlue(out.pixel(50, 180)) > 200 && qRed(out.pixel(50, 180)) < 60);
    }

    void transparencyLaidOnWhite()
    {
        QImage image(64, 64, QImage::Format_ARGB32);
        // Qt::transparent is black with zero alpha. Simply dropping the alpha channel would give
        // black, not the white expected here.
        image.fill(Qt::transparent);
        const auto jpeg = makeArtworkJPEG(encode(image, "png"), 100);
        QVERIFY(jpeg.has_value());
        const QImage out = decode(*jpeg);
        QVERIFY(qGray(out.pixel(32, 32)) > 245);
    }

    void undecodableGivesNothing_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("this is not an image at all");
        // Twenty bytes keep the JPEG signature but end before the picture's size is stated.
        QTest::newRow("cut-off jpeg header") << encode(gradient(50, 50), "jpeg").left(20);
    }
    void undecodableGivesNothing()
    {
        QFETCH(QByteArray, input);
        QVERIFY(!makeArtworkJPEG(input, 100).has_value());
        QVERIFY(!imagePixelSize(input).has_value());
    }

    void picturesClaimingTooManyPixelsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QSize>("expected"); // invalid: refused
        using testsupport::jpegClaimingSize;
        QTest::newRow("JPEG claiming 30000 × 30000") << jpegClaimingSize(30000, 30000) << QSize();
        QTest::newRow("JPEG claiming 65000 × 1000") << jpegClaimingSize(65000, 1000) << QSize();
        // The limit counts pixels, not side length: 8001 × 8000 is 64,008,000 and refused, 8000 ×
        // 8000 is exactly 64,000,000 and accepted.
        QTest::newRow("JPEG claiming 8001 × 8000") << jpegClaimingSize(8001, 8000) << QSize();
        QTest::newRow("JPEG claiming 8000 × 8000, the limit") << jpegClaimingSize(8000, 8000) << QSize(400, 400);
        QTest::newRow("PNG claiming 30000 × 30000") << testsupport::pngClaimingSize(30000, 30000) << QSize();
    }
    void picturesClaimingTooManyPixelsAreRefused()
    {
        QFETCH(QByteArray, input);
        QFETCH(QSize, expected);
        const std::optional<QImage> decoded = decodeImageScaled(input, 400);
        // A refused picture is turned into an invalid QSize, which equals the empty QSize() in the
        // refused rows.
        QCOMPARE(decoded ? decoded->size() : QSize(), expected);
        const std::optional<QByteArray> jpeg = makeArtworkJPEG(input, 400);
        QCOMPARE(jpeg.has_value(), expected.isValid());
    }

    void pixelSize_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("png") << encode(gradient(321, 123), "png") << QSize(321, 123);
        QTest::newRow("jpeg") << encode(gradient(640, 480), "jpeg") << QSize(640, 480);
        QTest::newRow("bmp") << encode(gradient(17, 9), "bmp") << QSize(17, 9);
        // The stored size, as the file's header gives it.
        QTest::newRow("jpeg with orientation") << jpegWithOrientation(gradient(80, 20), 6) << QSize(80, 20);
    }
    void pixelSize()
    {
        QFETCH(QByteArray, input);
        QFETCH(QSize, expected);
        // Comparing optionals makes a missing size fail the row without being dereferenced.
        QCOMPARE(imagePixelSize(input), std::optional<QSize>(expected));
    }
};

// Runs on QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestArtwork)
#include "tst_artwork.moc"
