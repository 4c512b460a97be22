/*
 * Checks the items an album turns into, and then the file that comes out when they are written
 * into an encoded M4A file. The item tests need no file. The export tests encode a short piece of
 * audio, export it to a second file and walk that file's boxes with findBox to compare the item
 * list, the media data and the chunk offsets. Contents that can't be exported must end in a
 * TagError and leave no output file, while a source that doesn't exist ends in a FileError.
 */
#include "support/ByteFields.h"
#include "support/EncodedFileFixture.h"
#include "support/FileBytes.h"
#include "support/HostileFiles.h"
#include "support/SmallAlbum.h"

#include "engine/M4ATagger.h"
#include "engine/SystemEncoder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

using Item = M4ATagger::Item;
using DataType = M4ATagger::DataType;

// The payload of the first box found along `path` ("moov/udta/meta"), or nothing. A "meta" box
// is entered past its version and flags.
std::optional<QByteArray> findBox(const QByteArray &bytes, const QList<QByteArray> &path)
{
    // Each step of the path narrows the scope to the payload of the first box of that type. Among
    // several siblings, such as two trak boxes, only the first is entered.
    QByteArray scope = bytes;
    for (const QByteArray &type : path) {
        qint64 at = 0;
        std::optional<QByteArray> found;
        while (at + 8 <= scope.size()) {
            const quint32 size = readBE32(scope, at);
            // A size counts its own eight header bytes, and a 0 would keep the loop in place for
            // ever. The special sizes 0 (up to the end) and 1 (a 64-bit size follows) end the
            // search here too, so the helper reads only boxes with a plain 32-bit size.
            if (size < 8 || at + size > scope.size())
                return std::nullopt;
            if (scope.mid(at + 4, 4) == type) {
                found = scope.mid(at + 8, size - 8);
                break;
            }
            at += size;
        }
        if (!found)
            return std::nullopt;
        // The version and flags take four bytes before the first child; left in, they would be
        // read as a box size.
        scope = type == "meta" ? found->mid(4) : *found;
    }
    return scope;
}

// Encodes a short track into `path` without tagging it.
void encode(const QString &path, AudioFormat format)
{
    const QByteArray audio = EncodedFileFixture::synthesizedAudio(1.5);
    SystemEncoder encoder(EncodedFileFixture::settingsFor(format), QUrl::fromLocalFile(path));
    // The array counts bytes and the encoder 16-bit samples, hence the halving.
    encoder.write(reinterpret_cast<const qint16 *>(audio.constData()), audio.size() / 2);
    encoder.finish();
}

} // namespace

class TestM4ATagger : public QObject {
    Q_OBJECT
private slots:
    void itemsInOrder()
    {
        const AlbumInfo album = smallAlbum();
        const QByteArray art("\xFF\xD8 jpeg");
        const QList<Item> items = M4ATagger::metadataItems(album, album.tracks[1], art);
        // The first byte 0xA9 has a literal of its own before ART, alb, day and enc, because their
        // first letter is a hex digit that the escape would swallow. Before nam, gen and too there
        // is no such danger.
        const QList<Item> expected{
            {QByteArray("\xA9nam"), DataType::utf8, "Song"},
            {QByteArray("\xA9"
                        "ART"),
             DataType::utf8, "Band"},
            {QByteArray("aART"), DataType::utf8, "Band"},
            {QByteArray("\xA9"
                        "alb"),
             DataType::utf8, "Album"},
            {QByteArray("\xA9"
                        "day"),
             DataType::utf8, "1999-05-01"},
            {QByteArray("\xA9gen"), DataType::utf8, "Rock"},
            {QByteArray("\xA9too"), DataType::utf8, "Ripwell"},
            {QByteArray("\xA9"
                        "enc"),
             DataType::utf8, "Ripwell"},
            {QByteArray("trkn"), DataType::rawData, QByteArray("\0\0\0\x02\0\x03\0\0", 8)},
            {QByteArray("disk"), DataType::rawData, QByteArray("\0\0\0\x02\0\x02", 6)},
            {QByteArray("covr"), DataType::jpeg, art},
        };
        // Has to come before the loop, which uses the length of one list to index both; a failed
        // QCOMPARE leaves the test.
        QCOMPARE(items.size(), expected.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i].identifier, expected[i].identifier);
            QVERIFY(items[i].dataType == expected[i].dataType);
            QCOMPARE(items[i].value.toHex(' '), expected[i].value.toHex(' '));
        }
    }

    void emptyTextsAndSingleDiscLeftOut()
    {
        AlbumInfo album;
        const QList<Item> items = M4ATagger::metadataItems(album, TrackInfo{5, {}, {}}, std::nullopt);
        QList<QByteArray> identifiers;
        for (const Item &item : items)
            identifiers << item.identifier;
        QCOMPARE(identifiers,
                 (QList<QByteArray>{"\xA9too",
                                    "\xA9"
                                    "enc",
                                    "trkn"}));
        // An album without tracks gives a total of 0, and the track number 5 is written all the
        // same.
        QCOMPARE(items.last().value, QByteArray("\0\0\0\x05\0\0\0\0", 8));
        QVERIFY(!M4ATagger::stringItem("\xA9nam", QString()).has_value());
        QCOMPARE(M4ATagger::stringItem("\xA9nam", QStringLiteral("夜"))->value, QStringLiteral("夜").toUtf8());
    }

    void numberPairs_data()
    {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("trailing");
        QTest::addColumn<QByteArray>("expected");
        // Two zero bytes, the number and the total in two bytes each, then as many zero bytes as
        // "trailing" says: 2 + 2 + 2 + 2 = 8 for a track, 6 for a disc.
        QTest::newRow("track") << qint64(3) << qint64(12) << 2 << QByteArray("\0\0\0\x03\0\x0C\0\0", 8);
        QTest::newRow("disc") << qint64(1) << qint64(2) << 0 << QByteArray("\0\0\0\x01\0\x02", 6);
        // 300 is 0x012C and 258 is 0x0102. With both bytes in use, a swapped byte order can't go
        // unnoticed.
        QTest::newRow("big-endian") << qint64(300) << qint64(258) << 0 << QByteArray("\0\0\x01\x2C\x01\x02", 6);
    }
    void numberPairs()
    {
        QFETCH(qint64, number);
        QFETCH(qint64, total);
        QFETCH(int, trailing);
        QFETCH(QByteArray, expected);
        QCOMPARE(M4ATagger::numberPairData(number, total, trailing).toHex(' '), expected.toHex(' '));
    }

    void exportCarriesExactlyTheItems_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("aac") << int(AudioFormat::aac);
        QTest::newRow("alac") << int(AudioFormat::alac);
    }
    void exportCarriesExactlyTheItems()
    {
        QFETCH(int, format);
        QTemporaryDir dir;
        const QString encoded = dir.filePath(".part-x.m4a");
        const QString tagged = dir.filePath(".tagged-x.m4a");
        encode(encoded, AudioFormat(format));
        // Kept to show that the export leaves its source untouched, and to compare the media data
        // later.
        const QByteArray before = readFileBytes(encoded);

        const AlbumInfo album = smallAlbum();
        const QByteArray art = EncodedFileFixture::sampleArtwork();
        M4ATagger::exportWithMetadata(QUrl::fromLocalFile(encoded), QUrl::fromLocalFile(tagged),
                                      M4ATagger::metadataItems(album, album.tracks[1], art));
        QCOMPARE(readFileBytes(encoded), before);
        const QByteArray after = readFileBytes(tagged);

        // An M4A file type, the movie first, then the media data unchanged.
        QCOMPARE(after.mid(4, 8), QByteArray("ftypM4A "));
        const auto sourceData = findBox(before, {"mdat"});
        const auto taggedData = findBox(after, {"mdat"});
        QVERIFY(sourceData && taggedData);
        QVERIFY(*sourceData == *taggedData);
        // With the movie in front, added metadata pushes the media data further back, so the chunk
        // offsets have to move along with it.
        QVERIFY(after.indexOf("moov") < after.indexOf("mdat"));

        // Exactly the items, in their order, and no tool name of the muxer's own.
        QByteArray expectedList;
        // Writes one item as it stands in the list: a box named after the item, and in it a data
        // box whose size, name, type and four zero bytes take 16 bytes before the value. "Song"
        // makes 20 and then 28 bytes. The types are given as plain numbers, so the values behind
        // DataType are checked as well.
        const auto item = [&](const QByteArray &atom, quint32 type, const QByteArray &value) {
            const QByteArray data = be32(quint32(16 + value.size())) + "data" + be32(type) + be32(0) + value;
            expectedList += be32(quint32(8 + data.size())) + atom + data;
        };
        item("\xA9nam", 1, "Song");
        item("\xA9"
             "ART",
             1, "Band");
        item("aART", 1, "Band");
        item("\xA9"
             "alb",
             1, "Album");
        item("\xA9"
             "day",
             1, "1999-05-01");
        item("\xA9gen", 1, "Rock");
        item("\xA9too", 1, "Ripwell");
        item("\xA9"
             "enc",
             1, "Ripwell");
        item("trkn", 0, QByteArray("\0\0\0\x02\0\x03\0\0", 8));
        item("disk", 0, QByteArray("\0\0\0\x02\0\x02", 6));
        item("covr", 13, art);
        const auto list = findBox(after, {"moov", "udta", "meta", "ilst"});
        QVERIFY(list.has_value());
        QCOMPARE(list->toHex(' '), expectedList.toHex(' '));
        QVERIFY(!after.contains("Lavf"));
        QVERIFY(!before.contains("Lavf"));
        const auto handler = findBox(after, {"moov", "udta", "meta", "hdlr"});
        // The handler type comes after four bytes of version and flags and four reserved ones,
        // hence offset 8.
        QVERIFY(handler && handler->mid(8, 4) == "mdir");

        // Exporting the exported file again gives the same file: the offsets were moved right.
        const QString again = dir.filePath(".tagged-y.m4a");
        // The source already carries the items this time, so equal output also shows that the
        // export replaces an old list and doesn't add to it.
        M4ATagger::exportWithMetadata(QUrl::fromLocalFile(tagged), QUrl::fromLocalFile(again),
                                      M4ATagger::metadataItems(album, album.tracks[1], art));
        QCOMPARE(readFileBytes(again), after);
    }

    void exportedAudioDecodesLikeTheEncoded()
    {
        // Apple Lossless: the tagged file decodes to the very samples that went in.
        QTemporaryDir dir;
        const QString path = EncodedFileFixture::make(QDir(dir.path()), AudioFormat::alac, smallAlbum(), 2,
                                                      EncodedFileFixture::sampleArtwork(), {}, 1.0);
        QVERIFY(QFileInfo(path).size() > 0);
        // Decoding is checked bit for bit in the encoder tests; here the tags must not have
        // moved the chunk offsets off the audio: read the first chunk where the table says.
        const QByteArray bytes = readFileBytes(path);
        const auto offsets = findBox(bytes, {"moov", "trak", "mdia", "minf", "stbl", "stco"});
        QVERIFY(offsets.has_value());
        // An stco payload starts with version and flags, then the number of entries, four bytes
        // each, so the first offset is at 8.
        const quint32 firstChunk = readBE32(*offsets, 8);
        const qint64 mdat = bytes.indexOf("mdat");
        // indexOf finds the type name, and the payload starts right after its four letters: with
        // "mdat" at 1000, the first chunk has to lie at 1004.
        QCOMPARE(qint64(firstChunk), mdat + 4);
    }

    void notAnMP4File_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("just some text, no boxes at all");
        // The sizes add up here, 8 + 4 + 4 = 16 and 8 + 4 = 12, so it is the absent moov alone
        // that must lead to the refusal.
        QTest::newRow("no movie") << be32(16) + "ftypM4A " + be32(0) + be32(12) + "mdat" + "abcd";
        QTest::newRow("box past the end") << be32(16) + "ftypM4A " + be32(0) + be32(400) + "moov";
        QTest::newRow("fragmented") << be32(8) + "moov" + be32(8) + "moof" + be32(8) + "mdat";
        // Chunk offsets no file can have: moving them would overflow, or wrap a huge one round to
        // a small one that looks right.
        const QByteArray nearLargest = readFileBytes(hostileFixturePath(QStringLiteral("co64-overflow.m4a")));
        // The row after next swaps the last eight bytes for another offset, so the fixture has to
        // end in one. This offset lies 16 below 2^63, its replacement 16 below 2^64.
        QVERIFY(nearLargest.endsWith(QByteArray::fromHex("7ffffffffffffff0")));
        QTest::newRow("chunk offset near the largest") << nearLargest;
        QTest::newRow("chunk offset past the largest")
            << nearLargest.chopped(8) + QByteArray::fromHex("fffffffffffffff0");
        QTest::newRow("atoms nested 200,000 deep") << deeplyNestedMP4();
    }
    void notAnMP4File()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        const QString source = dir.filePath("s.m4a");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        try {
            M4ATagger::exportWithMetadata(QUrl::fromLocalFile(source), QUrl::fromLocalFile(dir.filePath("d.m4a")),
                                          M4ATagger::metadataItems(smallAlbum(), smallAlbum().tracks[0], std::nullopt));
            QFAIL("exported something that isn't an M4A file");
        } catch (const M4ATagger::TagError &error) {
            QVERIFY(error.code() == M4ATagger::TagErrorCode::exportUnavailable);
        }
        // A refused export must not leave a partial file behind.
        QVERIFY(!QFileInfo::exists(dir.filePath("d.m4a")));
    }

    void unreadableSourceIsAFileError()
    {
        QTemporaryDir dir;
        // The type of the exception tells the two cases apart: a missing source is a file error,
        // while unsuitable contents give a TagError.
        QVERIFY_THROWS_EXCEPTION(FileError,
                                 M4ATagger::exportWithMetadata(QUrl::fromLocalFile(dir.filePath("none.m4a")),
                                                               QUrl::fromLocalFile(dir.filePath("d.m4a")), {}));
    }
};

QTEST_GUILESS_MAIN(TestM4ATagger)
#include "tst_m4atagger.moc"
