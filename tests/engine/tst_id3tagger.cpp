/*
 * Pins the bytes the tagger writes for ID3v2.4, ID3v2.3 and ID3v1 tags, along with genre lookup
 * and the stored form of the options. The full-tag tests build the expected frames by hand in the
 * order they must appear, put the ten-byte header in front and compare everything as hex, so a
 * change in size, text encoding or frame order shows up. Other tests look for single frames or
 * fields within a tag.
 */
#include "engine/AppName.h"
#include "engine/ID3Tagger.h"
#include "support/ByteFields.h"
#include "support/SmallAlbum.h"

#include <QJsonObject>
#include <QtTest>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

QByteArray bytes(const char *literal, int size)
{
    // The explicit size keeps NUL bytes inside the literal; without it the array would end at the
    // first one.
    return QByteArray(literal, size);
}

// UTF-16 little-endian with its byte-order mark, written out by hand for ASCII text.
QByteArray utf16(const QByteArray &ascii)
{
    QByteArray out("\xFF\xFE", 2);
    for (char c : ascii) {
        // An ASCII character has a zero high byte, so "Song" gives 2 + 4 × 2 = 10 bytes. Other
        // text would come out wrong here.
        out += c;
        out += '\0';
    }
    return out;
}

const QByteArray kArtwork = bytes("\xFF\xD8\xFF\xE0JPEG", 8);

} // namespace

class TestID3Tagger : public QObject {
    Q_OBJECT
private slots:
    // The expected tags below spell out this name and its length by hand, 0x08 in v2.4 for an
    // encoding byte and seven letters, so another name means other sizes there too.
    void appNameIsTheEncoder() { QCOMPARE(appDisplayName(), QStringLiteral("Ripwell")); }

    void v24TagOfSmallAlbum()
    {
        const AlbumInfo album = smallAlbum();
        const QByteArray tag = ID3Tagger::makeV2Tag(album, album.tracks[1], kArtwork, ID3v2Version::v2_4);

        QByteArray frames;
        // A frame is a four-letter id, a four-byte size, two flag bytes and the payload. The size
        // counts the payload only: 0x03 for UTF-8 plus "Song" is 5 bytes, or 15 with the frame's
        // own header.
        frames += bytes("TIT2\0\0\0\x05\0\0\x03Song", 15);
        // The literal is split because a hex escape takes in every hex digit after it: joined up,
        // \x03 would swallow the "Ba" of "Band".
        frames += bytes("TPE1\0\0\0\x05\0\0\x03"
                        "Band",
                        15);
        frames += bytes("TPE2\0\0\0\x05\0\0\x03"
                        "Band",
                        15);
        frames += bytes("TALB\0\0\0\x06\0\0\x03"
                        "Album",
                        16);
        frames += bytes("TRCK\0\0\0\x04\0\0\x03"
                        "2/3",
                        14);
        frames += bytes("TPOS\0\0\0\x04\0\0\x03"
                        "2/2",
                        14);
        frames += bytes("TDRC\0\0\0\x05\0\0\x03"
                        "1999",
                        15);
        frames += bytes("TCON\0\0\0\x05\0\0\x03"
                        "Rock",
                        15);
        frames += bytes("TCMP\0\0\0\x02\0\0\x03"
                        "1",
                        12);
        frames += bytes("TSSE\0\0\0\x08\0\0\x03"
                        "Ripwell",
                        18);
        frames += bytes("TENC\0\0\0\x08\0\0\x03"
                        "Ripwell",
                        18);
        // A description and a value share this payload with a NUL between them: 1 + 20 + 1 + 3 =
        // 25, or 0x19.
        frames += bytes("TXXX\0\0\0\x19\0\0\x03MusicBrainz Album Id\0abc", 35);
        // Before the image come the encoding byte, the NUL-ended MIME type, picture type 3 and an
        // empty description: 1 + 11 + 1 + 1 = 14. With 8 bytes of artwork that makes 22, or 0x16.
        frames += bytes("APIC\0\0\0\x16\0\0\0image/jpeg\0\x03\0", 24) + kArtwork;
        QCOMPARE(frames.size(), 234); // 0x01 0x6A as a syncsafe integer
        const QByteArray expected = bytes("ID3\x04\0\0\0\0\x01\x6A", 10) + frames;
        QCOMPARE(tag.toHex(' '), expected.toHex(' '));
    }

    void v23TagOfSmallAlbum()
    {
        const AlbumInfo album = smallAlbum();
        const QByteArray tag = ID3Tagger::makeV2Tag(album, album.tracks[1], kArtwork, ID3v2Version::v2_3);

        // Builds a v2.3 text frame: a plain big-endian size, two zero flag bytes, then 0x01 to
        // announce UTF-16 with a byte-order mark. The size is taken from the finished payload, not
        // from the text: "Song" becomes 1 + 2 + 8 = 11.
        const auto text = [](const char *id, const QByteArray &value) {
            const QByteArray payload = QByteArray(1, '\x01') + utf16(value);
            return QByteArray(id) + be32(quint32(payload.size())) + QByteArray(2, '\0') + payload;
        };
        QByteArray frames;
        frames += text("TIT2", "Song");
        frames += text("TPE1", "Band");
        frames += text("TPE2", "Band");
        frames += text("TALB", "Album");
        frames += text("TRCK", "2/3");
        frames += text("TPOS", "2/2");
        frames += text("TYER", "1999");
        frames += text("TCON", "Rock");
        frames += text("TCMP", "1");
        frames += text("TSSE", "Ripwell");
        frames += text("TENC", "Ripwell");
        // Each of the two strings carries its own byte-order mark, and the NUL between them is two
        // bytes wide, as UTF-16 needs.
        const QByteArray txxx =
            QByteArray(1, '\x01') + utf16("MusicBrainz Album Id") + QByteArray(2, '\0') + utf16("abc");
        frames += QByteArray("TXXX") + be32(quint32(txxx.size())) + QByteArray(2, '\0') + txxx;
        // The same bytes as in v2.4: the encoding byte stays 0, and a size below 128 looks alike
        // in plain and syncsafe form.
        frames += bytes("APIC\0\0\0\x16\0\0\0image/jpeg\0\x03\0", 24) + kArtwork;
        QCOMPARE(frames.size(), 330); // 0x02 0x4A as a syncsafe integer
        const QByteArray expected = bytes("ID3\x03\0\0\0\0\x02\x4A", 10) + frames;
        QCOMPARE(tag.toHex(' '), expected.toHex(' '));
        // One frame typed out in full also checks the helpers that built the expected text above.
        QVERIFY(tag.contains(bytes("TIT2\0\0\0\x0B\0\0\x01\xFF\xFES\0o\0n\0g\0", 21)));
    }

    void emptyAlbumStillHasTrackAndEncoder_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("expected");
        // An album without tracks gives a total of 0, and the track number is written all the
        // same. The three frames take 14 + 18 + 18 = 50 bytes, or 0x32.
        QTest::newRow("v2.4") << int(ID3v2Version::v2_4)
                              << bytes("ID3\x04\0\0\0\0\0\x32"
                                       "TRCK\0\0\0\x04\0\0\x03"
                                       "1/0"
                                       "TSSE\0\0\0\x08\0\0\x03"
                                       "Ripwell"
                                       "TENC\0\0\0\x08\0\0\x03"
                                       "Ripwell",
                                       60);
        // The "0" has a literal of its own, since \0 followed by 0 would be read as a single octal
        // escape and the digit would be lost. Here the frames take 19 + 27 + 27 = 73 bytes, or
        // 0x49.
        QTest::newRow("v2.3") << int(ID3v2Version::v2_3)
                              << bytes("ID3\x03\0\0\0\0\0\x49"
                                       "TRCK\0\0\0\x09\0\0\x01\xFF\xFE"
                                       "1\0/\0"
                                       "0\0"
                                       "TSSE\0\0\0\x11\0\0\x01\xFF\xFE"
                                       "R\0i\0p\0w\0e\0l\0l\0"
                                       "TENC\0\0\0\x11\0\0\x01\xFF\xFE"
                                       "R\0i\0p\0w\0e\0l\0l\0",
                                       83);
    }
    void emptyAlbumStillHasTrackAndEncoder()
    {
        QFETCH(int, version);
        QFETCH(QByteArray, expected);
        AlbumInfo album;
        const QByteArray tag = ID3Tagger::makeV2Tag(album, TrackInfo{1, {}, {}}, std::nullopt, ID3v2Version(version));
        QCOMPARE(tag.toHex(' '), expected.toHex(' '));
    }

    void sizesFollowTheVersion()
    {
        // 300 bytes of artwork make an APIC payload of 314 bytes: plain 0x013A in v2.3,
        // syncsafe 0x02 0x3A in v2.4; the header's size is syncsafe in both.
        AlbumInfo album;
        const QByteArray art(300, 'x');
        const QByteArray v23 = ID3Tagger::makeV2Tag(album, TrackInfo{1, {}, {}}, art, ID3v2Version::v2_3);
        const QByteArray v24 = ID3Tagger::makeV2Tag(album, TrackInfo{1, {}, {}}, art, ID3v2Version::v2_4);
        QVERIFY(v23.contains(bytes("APIC\0\0\x01\x3A\0\0", 10)));
        QVERIFY(v24.contains(bytes("APIC\0\0\x02\x3A\0\0", 10)));
        for (const QByteArray &tag : {v23, v24}) {
            // Puts the four groups of seven bits back together. The casts to quint8 come first
            // because char may be signed, and a byte with its top bit set would then fill the
            // higher bits with ones.
            const quint32 size = (quint32(quint8(tag[6])) << 21) | (quint32(quint8(tag[7])) << 14)
                | (quint32(quint8(tag[8])) << 7) | quint32(quint8(tag[9]));
            QCOMPARE(qsizetype(size), tag.size() - 10);
            // The v2.3 frames take 19 + 27 + 27 + 324 = 397 bytes. As a plain number that is
            // 0x018D, whose last byte would fail here; the syncsafe form is 0x03 0x0D.
            for (int i = 6; i < 10; ++i)
                QVERIFY(quint8(tag[i]) < 0x80);
        }
    }

    void nonLatinTextKeptInV2()
    {
        AlbumInfo album;
        album.tracks = {TrackInfo{1, QStringLiteral("夜に駆ける"), {}}};
        const QByteArray v24 = ID3Tagger::makeV2Tag(album, album.tracks[0], std::nullopt, ID3v2Version::v2_4);
        QVERIFY(v24.contains(QByteArray("\x03") + QStringLiteral("夜に駆ける").toUtf8()));
        const QByteArray v23 = ID3Tagger::makeV2Tag(album, album.tracks[0], std::nullopt, ID3v2Version::v2_3);
        QVERIFY(v23.contains(bytes("\x01\xFF\xFE\x1C\x59\x6B\x30", 7))); // 夜 U+591C, に U+306B
    }

    void trackArtistWins()
    {
        AlbumInfo album = smallAlbum();
        // The track's own artist belongs in TPE1, while TPE2 keeps the album's.
        const TrackInfo guest{2, QStringLiteral("Song"), QStringLiteral("Guest")};
        const QByteArray tag = ID3Tagger::makeV2Tag(album, guest, std::nullopt, ID3v2Version::v2_4);
        QVERIFY(tag.contains(bytes("TPE1\0\0\0\x06\0\0\x03Guest", 16)));
        QVERIFY(tag.contains(bytes("TPE2\0\0\0\x05\0\0\x03"
                                   "Band",
                                   15)));
        // Each change takes away the ground for one frame: a single disc drops TPOS, no
        // compilation drops TCMP and no release id drops TXXX. APIC is absent because no artwork
        // is passed.
        album.discCount = 1;
        album.isCompilation = false;
        album.releaseID.reset();
        const QByteArray single = ID3Tagger::makeV2Tag(album, guest, std::nullopt, ID3v2Version::v2_4);
        QVERIFY(!single.contains("TPOS"));
        QVERIFY(!single.contains("TCMP"));
        QVERIFY(!single.contains("TXXX"));
        QVERIFY(!single.contains("APIC"));
    }

    void v1Tag()
    {
        AlbumInfo album = smallAlbum();
        album.year = QStringLiteral("1999-05-01");
        // Curly quotes, the long dash and the ellipsis have no place in Latin-1, so they are
        // spelled in ASCII rather than turned into question marks.
        const QByteArray tag = ID3Tagger::makeV1Tag(album, TrackInfo{7, QStringLiteral("It’s “Live” – Now…"), {}});
        QByteArray expected("TAG");
        expected += QByteArray("It's \"Live\" - Now...").leftJustified(30, '\0');
        expected += QByteArray("Band").leftJustified(30, '\0');
        expected += QByteArray("Album").leftJustified(30, '\0');
        expected += "1999";
        // The comment gets 28 of its 30 bytes, because the zero byte after it tells readers that a
        // track number follows. In all, 3 + 3 × 30 + 4 + 28 + 3 = 128 bytes.
        expected += QByteArray(28, '\0');
        expected += '\0';
        expected += '\x07';
        expected += char(17); // Rock
        QCOMPARE(tag.toHex(' '), expected.toHex(' '));
    }

    void v1Fields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("cut to width") << QString(40, QLatin1Char('a')) << 30 << QByteArray(30, 'a');
        QTest::newRow("padded") << QStringLiteral("ab") << 4 << bytes("ab\0\0", 4);
        QTest::newRow("short year") << QStringLiteral("99") << 4 << bytes("99\0\0", 4);
        QTest::newRow("latin-1 kept") << QStringLiteral("Björk") << 6 << bytes("Bj\xF6rk\0", 6);
        QTest::newRow("others substituted") << QStringLiteral("夜に") << 3 << bytes("??\0", 3);
        QTest::newRow("empty") << QString() << 3 << QByteArray(3, '\0');
    }
    void v1Fields()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QByteArray, expected);
        QCOMPARE(ID3Tagger::latin1Field(text, width), expected);
    }

    void v1TrackNumberClamped_data()
    {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<int>("stored");
        // Numbers out of range go to the nearest end. Keeping only the low byte would turn -4 into
        // 252 and 300 into 44.
        QTest::newRow("negative") << qint64(-4) << 0;
        QTest::newRow("in range") << qint64(12) << 12;
        QTest::newRow("above 255") << qint64(300) << 255;
    }
    void v1TrackNumberClamped()
    {
        QFETCH(qint64, number);
        QFETCH(int, stored);
        const QByteArray tag = ID3Tagger::makeV1Tag(AlbumInfo{}, TrackInfo{number, {}, {}});
        QCOMPARE(tag.size(), 128);
        QCOMPARE(int(quint8(tag[126])), stored);
        QCOMPARE(int(quint8(tag[127])), 255);
    }

    void genreIndex_data()
    {
        QTest::addColumn<QString>("genre");
        QTest::addColumn<int>("index");
        // Names are matched loosely but as a whole: "BLUES" finds entry 0, while "Rhythm and
        // Blues" does not match on its last word and gives 255. An ID3v1 tag stores nothing but
        // the index, so an entry that moved in the table would give files another genre.
        QTest::newRow("hyphen ignored") << "Hip Hop" << 7;
        QTest::newRow("and becomes &") << "Drum and Bass" << 127;
        QTest::newRow("plus kept") << "jazz+funk" << 29;
        QTest::newRow("Rock And Roll") << "Rock And Roll" << 78;
        QTest::newRow("not listed") << "Rhythm and Blues" << 255;
        QTest::newRow("empty") << "" << 255;
        QTest::newRow("only punctuation") << " - " << 255;
        QTest::newRow("last entry") << "psybient" << 191;
        QTest::newRow("first entry") << "BLUES" << 0;
        QTest::newRow("A Cappella") << "a cappella" << 123;
        QTest::newRow("Alternative Rock") << "Alternative Rock" << 40;
        QTest::newRow("Native American") << "Native American" << 64;
        QTest::newRow("Humour") << "Humour" << 100;
        QTest::newRow("Afro-Punk") << "Afro Punk" << 133;
        QTest::newRow("Audio Theatre") << "Audio Theatre" << 184;
        QTest::newRow("Hardcore") << "Hardcore" << 129;
    }
    void genreIndex()
    {
        QFETCH(QString, genre);
        QFETCH(int, index);
        QCOMPARE(ID3Tagger::genreIndex(genre), index);
    }

    void genreTableSize()
    {
        // The indices run from 0 to 191, so 255 for "no genre" can't clash with an entry.
        QCOMPARE(ID3Tagger::genreTable().size(), 192);
        QCOMPARE(ID3Tagger::genreTable().first(), QStringLiteral("Blues"));
        QCOMPARE(ID3Tagger::genreTable().last(), QStringLiteral("Psybient"));
    }

    void optionsStoredForm()
    {
        const ID3Options defaults;
        QVERIFY(defaults.version == ID3v2Version::v2_3);
        QVERIFY(defaults.writesID3v1);
        const ID3Options options{ID3v2Version::v2_4, false};
        const QJsonObject json = options.toJson();
        QCOMPARE(json, (QJsonObject{{"version", "v2_4"}, {"writesID3v1", false}}));
        QVERIFY(ID3Options::fromJson(json) == std::optional(options));
        // A missing key or an unknown version name rejects the whole object; the defaults are not
        // used to fill the gap.
        QVERIFY(!ID3Options::fromJson(QJsonObject{{"version", "v2_4"}}).has_value());
        QVERIFY(!ID3Options::fromJson(QJsonObject{{"version", "v2.4"}, {"writesID3v1", true}}).has_value());
    }
};

QTEST_GUILESS_MAIN(TestID3Tagger)
#include "tst_id3tagger.moc"
