/*
 * Checks which picture a cover view shows and how the decoding and caching beneath it behave.
 * Helpers build encoded pictures in memory, and the tests hand them to a view or straight to the
 * decoder, then read back the content kind, the decoded size or the shared cache. A view test
 * draws with grab() before it asks for the content, so the answer is the one left after painting.
 * The cache outlives each test, so checks that bytes are absent from it rely on bytes no earlier
 * test has decoded.
 */
#include "support/SolidImage.h"
#include "views/kit/covers/ThumbnailCache.h"
#include "views/kit/covers/CoverView.h"
#include "views/kit/covers/ImageDecoding.h"

#include <QBuffer>
#include <QDataStream>
#include <QImageWriter>
#include <QTest>

using namespace ripwell;
using Content = CoverView::Content;

namespace {

// Each call makes bytes of its own, so one test's cache entries don't answer another's.
QByteArray uniqueImage(int width, int height, const char *format = "PNG")
{
    // The step of 37 shares no factor with 360, so the hues run 37, 74, 111 and so on, and repeat
    // only after 360 calls. A step such as 40 would come round after 9 calls and bring back bytes
    // that are already cached.
    static int hue = 0;
    hue = (hue + 37) % 360;
    return testsupport::solidImage(width, height, format, QColor::fromHsv(hue, 200, 200));
}

// A JPEG stored lying on its side with an orientation tag that turns it upright.
QByteArray turnedJPEG(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // The writer records the turn as a tag and leaves the pixels as they lie: 1600 × 800 is
    // stored, and a reader that applies the tag gets 800 × 1600.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    // Empty bytes stand for a failed write; the size test checks for them before it decodes.
    if (!writer.write(image))
        return {};
    return bytes;
}

// A BMP header that claims a 30000 × 30000 picture, followed by a few bytes of pixels.
QByteArray hugeClaimBMP()
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // BMP fields are little-endian, while QDataStream writes big-endian unless told otherwise.
    stream.setByteOrder(QDataStream::LittleEndian);
    const qint32 side = 30000;
    stream.writeRawData("BM", 2);
    // The pixels start at byte 54, after a 14-byte file header and the 40-byte picture header. The
    // file size counts just the 64 bytes that follow, though 30000 × 30000 is 900 million pixels,
    // or 2.7 billion bytes at 24 bits each.
    stream << quint32(54 + 64) << quint32(0) << quint32(54);
    stream << quint32(40) << side << side << quint16(1) << quint16(24) << quint32(0) << quint32(0) << qint32(2835)
           << qint32(2835) << quint32(0) << quint32(0);
    bytes.append(64, '\x7f');
    return bytes;
}

QImage readyImage()
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image;
}

} // namespace

class TestCoverView : public QObject {
    Q_OBJECT

private slots:
    // The rows fix an order of precedence: a ready image, then bytes that decode, then waiting,
    // then the placeholder. Bytes that fail to decode count as no bytes at all, so waiting still
    // decides between the last two.
    void shows_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<Content>("content");

        const QByteArray garbage = QByteArrayLiteral("certainly not a picture");
        QTest::newRow("image wins over bytes") << readyImage() << uniqueImage(40, 40) << false << Content::Image;
        QTest::newRow("image wins over waiting") << readyImage() << QByteArray() << true << Content::Image;
        QTest::newRow("bytes decoded") << QImage() << uniqueImage(40, 40) << false << Content::Decoded;
        QTest::newRow("bytes decoded while waiting") << QImage() << uniqueImage(40, 40) << true << Content::Decoded;
        QTest::newRow("nothing") << QImage() << QByteArray() << false << Content::Placeholder;
        QTest::newRow("nothing while waiting") << QImage() << QByteArray() << true << Content::Waiting;
        QTest::newRow("undecodable bytes") << QImage() << garbage << false << Content::Placeholder;
        QTest::newRow("undecodable bytes while waiting") << QImage() << garbage << true << Content::Waiting;
        // A PNG's signature and header chunk take 33 bytes, so a cut at 30 leaves even the header
        // incomplete.
        QTest::newRow("truncated image") << QImage() << uniqueImage(60, 60).left(30) << false << Content::Placeholder;
    }

    void shows()
    {
        QFETCH(QImage, image);
        QFETCH(QByteArray, data);
        QFETCH(bool, waiting);
        QFETCH(Content, content);

        CoverView view;
        view.resize(120, 90);
        view.setImage(image);
        view.setData(data);
        view.setWaiting(waiting);
        // Drawing goes through the same decision; it must not fail for any case or shape.
        QVERIFY(!view.grab().isNull());
        QCOMPARE(view.content(), content);
    }

    void readyImageNeverDecodesBytes()
    {
        const QByteArray data = uniqueImage(50, 50);
        CoverView view;
        view.resize(100, 100);
        view.setImage(readyImage());
        view.setData(data);
        view.grab();
        QCOMPARE(view.content(), Content::Image);
        // The cache is the witness here: decoded bytes would be found in it, as the next test
        // shows for a whole picture.
        QVERIFY(!ThumbnailCache::shared().contains(data));
    }

    void failedDecodingIsTriedAgain()
    {
        // Bytes that fail are not remembered: once they are whole, the same view shows them.
        const QByteArray whole = uniqueImage(64, 64);
        CoverView view;
        view.resize(100, 100);
        // Forty bytes keep the 33-byte PNG start but lose the pixels, so decoding begins on a
        // plausible header and still has to fail.
        view.setData(whole.left(40));
        view.grab();
        QCOMPARE(view.content(), Content::Placeholder);
        QVERIFY(!ThumbnailCache::shared().contains(whole.left(40)));
        view.setData(whole);
        view.grab();
        QCOMPARE(view.content(), Content::Decoded);
        QVERIFY(ThumbnailCache::shared().contains(whole));
    }

    void equalBytesShareOneImage()
    {
        const QByteArray first = uniqueImage(80, 80);
        const QByteArray second(first.constData(), first.size()); // equal bytes, another buffer
        const QImage a = CoverView::decodeImage(first);
        const QImage b = CoverView::decodeImage(second);
        QVERIFY(!a.isNull());
        // Two separately decoded images have different cache keys even when their pixels match.
        // Equal keys mean the second call returned the first image, found by the content of the
        // bytes and not by their address.
        QCOMPARE(a.cacheKey(), b.cacheKey());
    }

    void decodesAtMost800Pixels_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        // The longer side is brought down to 800 and the other follows in proportion: 2400 × 1200
        // is divided by 3 to give 800 × 400.
        QTest::newRow("large JPEG") << uniqueImage(2400, 1200, "JPEG") << QSize(800, 400);
        QTest::newRow("large PNG, portrait") << uniqueImage(500, 1000, "PNG") << QSize(400, 800);
        QTest::newRow("small stays") << uniqueImage(300, 200, "PNG") << QSize(300, 200);
        QTest::newRow("exactly the limit") << uniqueImage(800, 800, "PNG") << QSize(800, 800);
        // The turn gives 800 × 1600 and halving gives 400 × 800; with the tag ignored the result
        // would be 800 × 400.
        QTest::newRow("orientation applied") << turnedJPEG(1600, 800) << QSize(400, 800);
    }

    void decodesAtMost800Pixels()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QVERIFY(!bytes.isEmpty());
        QCOMPARE(CoverView::decodeImage(bytes).size(), size);
    }

    void cacheDropsOldestBeyondItsLimit()
    {
        // 40 covers of 800 × 800 pixels hold about 100 MiB decoded, more than the cache keeps;
        // the oldest leave, the newest stay.
        QList<QByteArray> covers;
        for (int i = 0; i < 40; ++i) {
            // Each cover needs bytes of its own, since equal ones would share a single entry and
            // never fill the cache.
            covers << uniqueImage(800, 800);
            QVERIFY(!CoverView::decodeImage(covers.last()).isNull());
        }
        QVERIFY(!ThumbnailCache::shared().contains(covers.first()));
        QVERIFY(ThumbnailCache::shared().contains(covers.last()));
    }

    void refusesPicturesTooLargeToHold()
    {
        // A few bytes that claim billions of pixels must not make the program allocate them.
        QVERIFY(decodeThumbnail(hugeClaimBMP()).isNull());
        CoverView view;
        view.resize(100, 100);
        view.setData(hugeClaimBMP());
        view.grab();
        QCOMPARE(view.content(), Content::Placeholder);
    }

    void keepsItsSquare()
    {
        CoverView view;
        QVERIFY(view.hasHeightForWidth());
        QCOMPARE(view.heightForWidth(150), 150);
        QVERIFY(!view.accessibleName().isEmpty());
    }
};

QTEST_MAIN(TestCoverView)
#include "tst_coverview.moc"
