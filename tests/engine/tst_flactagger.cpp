/*
 * Checks the FLAC tagger byte for byte. Small files are put together from hand-made metadata
 * blocks, or made by the real encoder, then tagged and compared with the expected bytes. Two ways
 * of writing are covered: tag rewrites the file, while tagInPlace fills room the encoder left and
 * must end in the same bytes. Failures matter as much: a file that can't be tagged has to stay as
 * it was, and neither a rewrite nor a refused file may leave anything else in the folder.
 */
#include "support/ByteFields.h"
#include "support/EncodedFileFixture.h"
#include "support/FileBytes.h"
#include "support/SmallAlbum.h"

#include "engine/FLACTagger.h"
#include "engine/SystemEncoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

// Builds the four bytes before a metadata block: the top bit marks the last block, the other seven
// hold the type, and the length follows in 24 bits, high byte first. For example, header(true, 4,
// 20) gives 84 00 00 14. The length leaves out these four bytes.
QByteArray header(bool last, int type, int length)
{
    const char raw[4] = {char((last ? 0x80 : 0) | type), char(length >> 16), char(length >> 8), char(length)};
    // The size is given because the bytes may contain zeros and have no terminator.
    return QByteArray(raw, 4);
}

QByteArray block(bool last, int type, const QByteArray &body)
{
    return header(last, type, int(body.size())) + body;
}

// The comments for the second track of the small album, in the order the tagger must write them.
// Lengths are little-endian here, unlike in the block headers: "TITLE=Song" is preceded by 0A 00
// 00 00.
QByteArray expectedComments()
{
    // The 13 is the number of entries in the list below and has to change with it.
    QByteArray body = le32(7) + "Ripwell" + le32(13);
    for (const char *comment : {"TITLE=Song", "ARTIST=Band", "ALBUMARTIST=Band", "ALBUM=Album", "TRACKNUMBER=2",
                                "TRACKTOTAL=3", "DATE=1999-05-01", "GENRE=Rock", "DISCNUMBER=2", "DISCTOTAL=2",
                                "COMPILATION=1", "ENCODER=Ripwell", "MUSICBRAINZ_ALBUMID=abc"})
        body += le32(quint32(qstrlen(comment))) + comment;
    return body;
}

// A stream info block is 34 bytes long and one seek point takes 18. The contents are filler, so
// the tagger has to copy them without reading sense into them.
const QByteArray kStreamInfo(34, '\x11');
const QByteArray kSeekTable(18, '\x22');
const QByteArray kAudio("\xFF\xF8 the audio frames, left exactly as they were");

} // namespace

// Encodes `pcm` into a new FLAC file at `path`, leaving `metadataRoom` for the tags.
void encodeFLAC(const QString &path, const QByteArray &pcm, qint64 metadataRoom)
{
    SystemEncoder encoder(EncodedFileFixture::settingsFor(AudioFormat::flac), QUrl::fromLocalFile(path), metadataRoom);
    // The second argument counts 16-bit samples, hence half the number of bytes.
    encoder.write(reinterpret_cast<const qint16 *>(pcm.constData()), pcm.size() / 2);
    encoder.finish();
}

class TestFLACTagger : public QObject {
    Q_OBJECT
private slots:
    void inPlaceTagsEqualTheRewrite_data()
    {
        QTest::addColumn<bool>("withArtwork");
        QTest::addColumn<bool>("fewTags");
        QTest::newRow("comments and picture") << true << false;
        QTest::newRow("comments only") << false << false;
        QTest::newRow("the fewest comments") << false << true;
    }

    // Tags written over the room the encoder left give the file the rewrite gives, byte for byte.
    void inPlaceTagsEqualTheRewrite()
    {
        QFETCH(bool, withArtwork);
        QFETCH(bool, fewTags);
        QTemporaryDir dir;
        AlbumInfo album = smallAlbum();
        TrackInfo track = album.tracks[1];
        // The album is replaced as well as the track, and the track is put into it, so the two
        // still belong together.
        if (fewTags) {
            album = AlbumInfo();
            track = TrackInfo{1, QStringLiteral("A"), {}};
            album.tracks = {track};
        }
        const std::optional<QByteArray> artwork =
            withArtwork ? std::optional(EncodedFileFixture::sampleArtwork()) : std::nullopt;
        const QByteArray pcm = EncodedFileFixture::synthesizedAudio(2.0);
        const QString rewritten = dir.filePath(QStringLiteral("rewritten.flac"));
        encodeFLAC(rewritten, pcm, 0);
        FLACTagger::tag(album, track, artwork, QUrl::fromLocalFile(rewritten));

        const QString inPlace = dir.filePath(QStringLiteral("in place.flac"));
        // The blocks are built before encoding because their size is the room to ask for. The
        // other file is encoded with no room and gets its tags through the rewrite.
        const QByteArray blocks = FLACTagger::metadataBlocks(album, track, artwork, QStringLiteral("in place.flac"));
        encodeFLAC(inPlace, pcm, blocks.size());
        QVERIFY(FLACTagger::tagInPlace(blocks, QUrl::fromLocalFile(inPlace)));
        QCOMPARE(readFileBytes(inPlace), readFileBytes(rewritten));
    }

    void inPlaceNeedsTheReplacedBlocksLast()
    {
        // A kept block after the comments would move in the rewrite: nothing is written.
        QTemporaryDir dir;
        // Old and new comments are both 20 bytes, so the refusal can't come from a lack of space.
        // The new block is flagged last: written here, it would end the metadata early and leave
        // the seek table to be read as audio.
        const QByteArray comments = block(false, 4, QByteArray(20, 'c'));
        const QByteArray file = "fLaC" + block(false, 0, kStreamInfo) + comments + block(true, 3, kSeekTable) + kAudio;
        const QString path = dir.filePath(QStringLiteral("a.flac"));
        writeFileBytes(path, file);
        const QByteArray blocks = block(true, 4, QByteArray(20, 'n'));
        QVERIFY(!FLACTagger::tagInPlace(blocks, QUrl::fromLocalFile(path)));
        QCOMPARE(readFileBytes(path), file);
    }

    void commentBlockBytes()
    {
        const AlbumInfo album = smallAlbum();
        // This is the block body alone, without its header. Hex makes a difference readable when
        // the bytes include zeros.
        QCOMPARE(FLACTagger::vorbisCommentBlock(album, album.tracks[1]).toHex(' '), expectedComments().toHex(' '));
    }

    // Empty texts produce no entry at all, not one such as "TITLE=". The numbers do appear, even a
    // track total of 0, so three comments remain of the thirteen.
    void commentBlockLeavesOutEmptyValues()
    {
        AlbumInfo album;
        album.year = QString();
        const QByteArray body = FLACTagger::vorbisCommentBlock(album, TrackInfo{4, {}, {}});
        const QByteArray expected = le32(7) + "Ripwell" + le32(3) + le32(13) + "TRACKNUMBER=4" + le32(12)
            + "TRACKTOTAL=0" + le32(15) + "ENCODER=Ripwell";
        QCOMPARE(body.toHex(' '), expected.toHex(' '));
    }

    void pictureBlockBytes_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("readable") << EncodedFileFixture::sampleArtwork(40, 30) << 40 << 30;
        // Starts like a JPEG but has no readable size. The picture is still stored, with 0 for
        // width and height.
        QTest::newRow("size unknown") << QByteArray("\xFF\xD8 not really a picture") << 0 << 0;
    }
    void pictureBlockBytes()
    {
        QFETCH(QByteArray, image);
        QFETCH(int, width);
        QFETCH(int, height);
        // Fields are big-endian here: picture type 3 (front cover), the MIME type with its length,
        // an empty description, width, height, 24 bits per pixel, 0 palette colours, then the
        // image with its length.
        const QByteArray expected = be32(3) + be32(10) + "image/jpeg" + be32(0) + be32(quint32(width))
            + be32(quint32(height)) + be32(24) + be32(0) + be32(quint32(image.size())) + image;
        QCOMPARE(FLACTagger::pictureBlock(image).toHex(' '), expected.toHex(' '));
    }

    // Block types used: 0 stream info, 1 padding, 2 application, 3 seek table, 4 comments, 6
    // picture. Types 1, 4 and 6 are dropped, the others keep their order, and the new comments and
    // picture go to the end.
    void rewritesBlocks_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<bool>("withArtwork");
        QTest::addColumn<QByteArray>("expectedHead");

        const QByteArray art("\xFF\xD8 jpeg");
        const QByteArray comments = expectedComments();
        const QByteArray picture = FLACTagger::pictureBlock(art);

        QTest::newRow("encoder's blocks, with artwork")
            << QByteArray("fLaC") + block(false, 0, kStreamInfo) + block(false, 3, kSeekTable)
                + block(false, 4, QByteArray("old comments")) + block(true, 1, QByteArray(100, '\0')) + kAudio
            << true
            << QByteArray("fLaC") + block(false, 0, kStreamInfo) + block(false, 3, kSeekTable)
                + block(false, 4, comments) + block(true, 6, picture);
        // Without artwork the comments are the final block, so the last flag moves to them.
        QTest::newRow("encoder's blocks, no artwork")
            << QByteArray("fLaC") + block(false, 0, kStreamInfo) + block(false, 3, kSeekTable)
                + block(false, 4, QByteArray("old comments")) + block(true, 1, QByteArray(100, '\0')) + kAudio
            << false
            << QByteArray("fLaC") + block(false, 0, kStreamInfo) + block(false, 3, kSeekTable)
                + block(true, 4, comments);
        // The flag on the stream info has to be cleared, or a reader would stop there and take the
        // new blocks for audio.
        QTest::newRow("stream info only, flagged last")
            << QByteArray("fLaC") + block(true, 0, kStreamInfo) + kAudio << true
            << QByteArray("fLaC") + block(false, 0, kStreamInfo) + block(false, 4, comments) + block(true, 6, picture);
        QTest::newRow("old picture and application block") << QByteArray("fLaC") + block(false, 0, kStreamInfo)
                + block(false, 6, QByteArray("old picture")) + block(false, 2, QByteArray("appl-data"))
                + block(true, 4, QByteArray("c")) + kAudio << true
                                                           << QByteArray("fLaC") + block(false, 0, kStreamInfo)
                + block(false, 2, QByteArray("appl-data")) + block(false, 4, comments) + block(true, 6, picture);
    }
    void rewritesBlocks()
    {
        QFETCH(QByteArray, original);
        QFETCH(bool, withArtwork);
        QFETCH(QByteArray, expectedHead);
        QTemporaryDir dir;
        const QString path = dir.filePath("t.flac");
        writeFileBytes(path, original);
        const AlbumInfo album = smallAlbum();
        // The artwork bytes must equal those the table used to build its expected picture block.
        FLACTagger::tag(album, album.tracks[1], withArtwork ? std::optional(QByteArray("\xFF\xD8 jpeg")) : std::nullopt,
                        QUrl::fromLocalFile(path));
        QCOMPARE(readFileBytes(path).toHex(' '), (expectedHead + kAudio).toHex(' '));
        // Hidden entries are listed too, so a leftover temporary file would be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"t.flac"});
    }

    void notFLAC_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // The explicit size keeps the zero bytes, which would otherwise end the text after "fLaC".
        QTest::newRow("eight bytes") << QByteArray("fLaC\0\0\0\0", 8);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("an MP3") << QByteArray("ID3\x03\0\0\0\0\0\0 and more bytes", 24);
        // The header announces 34 bytes but only 20 follow.
        QTest::newRow("block runs past the end") << QByteArray("fLaC") + header(true, 0, 34) + QByteArray(20, '\x11');
        // More metadata is promised, but two bytes are too few for another four-byte header.
        QTest::newRow("no block flagged last") << QByteArray("fLaC") + block(false, 0, kStreamInfo) + QByteArray("ab");
        QTest::newRow("last header cut") << QByteArray("fLaC") + block(false, 0, kStreamInfo) + QByteArray("\x84\0", 2);
    }
    void notFLAC()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        const QString path = dir.filePath("t.flac");
        writeFileBytes(path, contents);
        // Caught by hand rather than with the macro used further down, because the error code has
        // to be checked as well as the type.
        try {
            FLACTagger::tag(smallAlbum(), smallAlbum().tracks[0], std::nullopt, QUrl::fromLocalFile(path));
            QFAIL("tagged a file that isn't FLAC");
        } catch (const FLACTagger::TagError &error) {
            QVERIFY(error.code() == FLACTagger::TagErrorCode::notFLAC);
        }
        QCOMPARE(readFileBytes(path), contents);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"t.flac"});
    }

    // A file that can't be opened is reported as a FileError, apart from the TagError for one that
    // opens but isn't FLAC.
    void missingFileIsAFileError()
    {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(FileError,
                                 FLACTagger::tag(smallAlbum(), smallAlbum().tracks[0], std::nullopt,
                                                 QUrl::fromLocalFile(dir.filePath("none.flac"))));
    }

    void readOnlyFolderKeepsTheFile()
    {
        if (geteuid() == 0)
            QSKIP("permissions don't bind the superuser");
        QTemporaryDir dir;
        const QString path = dir.filePath("t.flac");
        const QByteArray original = QByteArray("fLaC") + block(true, 0, kStreamInfo) + kAudio;
        writeFileBytes(path, original);
        // Only the folder loses its write permission, while the file itself stays writable.
        // Tagging must still fail, and the original must survive.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY_THROWS_EXCEPTION(
            FileError, FLACTagger::tag(smallAlbum(), smallAlbum().tracks[0], std::nullopt, QUrl::fromLocalFile(path)));
        // Write permission comes back so that the temporary folder can be removed at the end.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(readFileBytes(path), original);
    }

    void retaggingAnEncodedFileReplacesItsTags()
    {
        QTemporaryDir dir;
        const AlbumInfo album = EncodedFileFixture::sampleAlbum();
        const QString path = EncodedFileFixture::make(QDir(dir.path()), AudioFormat::flac, album, 1,
                                                      EncodedFileFixture::sampleArtwork());
        const QByteArray first = readFileBytes(path);
        // Same album, track and artwork as at encoding, so a second tagging must change nothing.
        // Tags added instead of replaced would make the file grow.
        FLACTagger::tag(album, album.tracks[0], EncodedFileFixture::sampleArtwork(), QUrl::fromLocalFile(path));
        QCOMPARE(readFileBytes(path), first);
        // One comment block and one picture, from the encoder's stream info on.
        QCOMPARE(first.count("ENCODER=Ripwell"), 1);
        QCOMPARE(first.count("image/jpeg"), 1);
        // Byte 4 follows the "fLaC" mark and starts the first block header. The mask removes the
        // last flag and leaves the type, 0 for stream info.
        QCOMPARE(quint8(first[4]) & 0x7F, 0);
    }
};

QTEST_GUILESS_MAIN(TestFLACTagger)
#include "tst_flactagger.moc"
