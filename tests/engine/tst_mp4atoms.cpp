/*
 * Runs hasSoundMP4Atoms on files and compares its yes or no. One file comes from the real encoder;
 * most others are put together from atom sizes and names. The answer rests on sizes and nesting
 * depth, so a file without a movie, or with a huge chunk offset, still passes. Paths that aren't
 * regular files must be turned down.
 */
#include "engine/MP4Atoms.h"

#include "support/ByteFields.h"
#include "support/EncodedFileFixture.h"
#include "support/FileBytes.h"
#include "support/HostileFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

// A movie whose atoms nest `levels` deep below it (trak inside trak …), then media data.
QByteArray nested(int levels)
{
    QByteArray inner;
    // Built from the innermost atom outwards, as each size includes all that lies inside: two
    // levels give traks of 8 and 16 bytes in a movie of 24.
    for (int level = 0; level < levels; ++level)
        inner = be32(quint32(8 + inner.size())) + "trak" + inner;
    return be32(16) + "ftypM4A " + be32(0) + be32(quint32(8 + inner.size())) + "moov" + inner + be32(8) + "mdat";
}

} // namespace

class TestMP4Atoms : public QObject {
    Q_OBJECT

private slots:
    void encodedFilePasses()
    {
        QTemporaryDir dir;
        const QString path =
            EncodedFileFixture::make(QDir(dir.path()), AudioFormat::aac, EncodedFileFixture::sampleAlbum(), 1,
                                     EncodedFileFixture::sampleArtwork(64, 64));
        QVERIFY(hasSoundMP4Atoms(path));
    }

    void structures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("sound");
        // The movie counts as one level, so this many traks inside it stay within the limit.
        QTest::newRow("nested to the limit") << nested(kMaxMP4AtomDepth - 2) << true;
        QTest::newRow("nested one past the limit") << nested(kMaxMP4AtomDepth - 1) << false;
        QTest::newRow("nested 200,000 deep") << deeplyNestedMP4() << false;
        QTest::newRow("child larger than its parent")
            << be32(16) + "ftypM4A " + be32(0) + be32(16) + "moov" + be32(64) + "trak" << false;
        // A size of 1 means that the real size follows the name in eight bytes. Here it is 20: 16
        // bytes of header and 4 of "abcd".
        QTest::newRow("64-bit size") << be32(16) + "ftypM4A " + be32(0) + be32(1) + "mdat" + be32(0) + be32(20) + "abcd"
                                     << true;
        QTest::newRow("64-bit size past the end")
            << be32(16) + "ftypM4A " + be32(0) + be32(1) + "mdat" + be32(0x7fffffff) + be32(20) + "abcd" << false;
        QTest::newRow("size smaller than its header") << be32(16) + "ftypM4A " + be32(0) + be32(4) + "moov" << false;
        // A header of 8, a free atom of 8 and 4 bytes left over make 20. The rest is too short for
        // another atom and is let through.
        QTest::newRow("padding after the last child")
            << be32(16) + "ftypM4A " + be32(0) + be32(20) + "udta" + be32(8) + "free" + be32(0) << true;
        QTest::newRow("chunk offset near the largest")
            << readFileBytes(hostileFixturePath("co64-overflow.m4a")) << true;
    }
    void structures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, sound);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file.m4a"));
        writeFileBytes(path, bytes);
        QCOMPARE(hasSoundMP4Atoms(path), sound);
    }

    void onlyRegularFiles()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("fifo.m4a"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        // Nothing writes to the fifo, so an ordinary blocking open for reading would hang the
        // test. The check has to turn it down without waiting.
        QVERIFY(!hasSoundMP4Atoms(fifo));
        QVERIFY(!hasSoundMP4Atoms(dir.path()));
        QVERIFY(!hasSoundMP4Atoms(dir.filePath(QStringLiteral("missing.m4a"))));
    }
};

QTEST_GUILESS_MAIN(TestMP4Atoms)
#include "tst_mp4atoms.moc"
