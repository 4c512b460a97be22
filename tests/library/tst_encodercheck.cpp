/*
 * Checks how the encoder name stored in an audio file is read, and when that name marks the file
 * as the application's own. Small helpers put ID3v2 tags together byte by byte, so a row can bend
 * a single rule of the format, and the bytes go to disk because the code under test takes URLs.
 * Other tests encode a real file, rewrite its tags with TagLib and ask again. The files all go
 * into one temporary folder held by the test object.
 */
#include "library/EncoderCheck.h"

#include "engine/AppName.h"
#include "engine/Error.h"
#include "engine/FileHandle.h"
#include "support/ByteFields.h"
#include "support/EncodedFileFixture.h"
#include "support/HostileFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

// A frame is a 10-byte header (a four-character id, a size and two flag bytes) followed by the
// payload. Version 2.4 writes the size syncsafe, with seven bits in each byte; the others get a
// plain big-endian number. The size leaves the header out.
QByteArray frame(int major, const char *id, const QByteArray &payload)
{
    return QByteArray(id, 4) + (major == 4 ? syncsafe32(payload.size()) : be32(payload.size())) + QByteArray(2, '\0')
        + payload;
}

// A text payload starts with a byte naming its encoding: 0 is ISO-8859-1, 1 is UTF-16 with a byte
// order mark, 2 is UTF-16BE and 3, the default here, is UTF-8. That byte counts towards the frame
// size.
QByteArray text(const QByteArray &bytes, char encoding = 3)
{
    return QByteArray(1, encoding) + bytes;
}

// An MP3-like file: the tag, its padding, then bytes standing in for audio.
QByteArray tagFile(int major, const QByteArray &frames, int padding = 16, char flags = 0,
                   const QByteArray &extendedHeader = {})
{
    // The size in the tag header covers the extended header, the frames and the padding, but not
    // the tag header's own 10 bytes, so the body is built first and then measured.
    const QByteArray body = extendedHeader + frames + QByteArray(padding, '\0');
    // This size is syncsafe whatever the version, unlike the size of a frame.
    return QByteArray("ID3") + char(major) + '\0' + flags + syncsafe32(body.size()) + body + QByteArray(400, '\xff');
}

// Each frame takes 12 bytes, 10 of header and 2 of payload, so 512 of them are just 6144 bytes and
// it is their number that matters, not their size.
QByteArray manyFrames(int major, int count)
{
    QByteArray frames;
    for (int i = 0; i < count; ++i)
        frames += frame(major, "TXXX", text("x"));
    return frames;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and feeds a slot with the rows
// of the function that has the same name plus _data. One object serves them all, so files of
// earlier tests are still there for later ones.
class TestEncoderCheck : public QObject {
    Q_OBJECT

private slots:
    void encoderSetting_data();
    void encoderSetting();
    void readExactBytesNeedsAllBytes();
    void openingAMissingFileFails();

    void recognisesItsOwnFiles_data();
    void recognisesItsOwnFiles();
    void otherEncodersAreNotRecognised();
    void anyTextItemMatches();
    void letterCaseMatters();
    void hostileM4AIsNotOwn();

private:
    QString writeTemp(const QByteArray &content);
    QTemporaryDir m_dir;
    // Raised before each use, so writeTemp() never writes over the file of an earlier row.
    int m_counter = 0;
};

void TestEncoderCheck::hostileM4AIsNotOwn()
{
    // Nested far deeper than any real file: the tag library's recursive reader would overflow.
    const QString path = m_dir.filePath(QStringLiteral("deep.m4a"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(deeplyNestedMP4());
    // Closing flushes the buffered bytes; the check opens the file by its path and has to find all
    // of them.
    file.close();
    QVERIFY(!isEncodedByThisAppBlocking(QUrl::fromLocalFile(path)));
}

// The QFile is closed when the function returns, so the content is complete on disk before a
// caller opens the path.
QString TestEncoderCheck::writeTemp(const QByteArray &content)
{
    const QString path = m_dir.filePath(QStringLiteral("f%1.mp3").arg(++m_counter));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

void TestEncoderCheck::encoderSetting_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("setting");

    const QByteArray name = "Ripwell";
    // 300 is 00 00 01 2C as a plain number and 00 00 02 2C in syncsafe form. Taking the plain form
    // for syncsafe gives 172, the other way round 556, and either would miss the TSSE frame behind
    // this one.
    const QByteArray big(300, 'x'); // a size whose syncsafe and plain forms differ

    QTest::newRow("v2.3") << tagFile(3, frame(3, "TIT2", text("Song")) + frame(3, "TSSE", text(name))) << true
                          << "Ripwell";
    QTest::newRow("v2.4") << tagFile(4, frame(4, "TIT2", text("Song")) + frame(4, "TSSE", text(name))) << true
                          << "Ripwell";
    QTest::newRow("v2.3 large frame before")
        << tagFile(3, frame(3, "COMM", big) + frame(3, "TSSE", text(name))) << true << "Ripwell";
    QTest::newRow("v2.4 large frame before")
        << tagFile(4, frame(4, "COMM", big) + frame(4, "TSSE", text(name))) << true << "Ripwell";
    // The explicit length of 15 keeps the two closing NULs, where a plain C string would end at
    // the first.
    QTest::newRow("trimmed") << tagFile(3, frame(3, "TSSE", text(QByteArray(" \n\tRipwell \r\n\0\0", 15)))) << true
                             << "Ripwell";
    QTest::newRow("ISO-8859-1") << tagFile(3, frame(3, "TSSE", text("Caf\xe9", 0))) << true
                                << QStringLiteral("Caf\u00e9");
    // With encoding 1 the mark decides the byte order and is not part of the value, so this row
    // and the next give the same text.
    QTest::newRow("UTF-16 little-endian BOM")
        << tagFile(3, frame(3, "TSSE", text(QByteArray("\xff\xfeR\0i\0p\0", 8), 1))) << true << "Rip";
    QTest::newRow("UTF-16 big-endian BOM")
        << tagFile(3, frame(3, "TSSE", text(QByteArray("\xfe\xff\0R\0i\0p", 8), 1))) << true << "Rip";
    QTest::newRow("UTF-16BE") << tagFile(4, frame(4, "TSSE", text(QByteArray("\0R\0i\0p", 6), 2))) << true << "Rip";
    // Bytes that do not decode give no setting at all, not a text with replacement characters.
    QTest::newRow("invalid UTF-8") << tagFile(4, frame(4, "TSSE", text("\xff\xfe\xfd", 3))) << false << "";
    // In version 2.3 the size of the extended header leaves out its own four bytes: 6 stands for
    // 10 bytes in all.
    QTest::newRow("v2.3 extended header")
        << tagFile(3, frame(3, "TSSE", text(name)), 16, 0x40, be32(6) + QByteArray(6, '\0')) << true << "Ripwell";
    // In version 2.4 the size includes itself: 6 stands for these four bytes and two more.
    QTest::newRow("v2.4 extended header")
        << tagFile(4, frame(4, "TSSE", text(name)), 16, 0x40, syncsafe32(6) + QByteArray(2, '\0')) << true << "Ripwell";
    QTest::newRow("version 2") << tagFile(2, frame(3, "TSSE", text(name))) << false << "";
    QTest::newRow("version 5") << tagFile(5, frame(4, "TSSE", text(name))) << false << "";
    QTest::newRow("no tag") << QByteArray(500, '\xff') << false << "";
    QTest::newRow("truncated header") << QByteArray("ID3\x03", 4) << false << "";
    QTest::newRow("no TSSE") << tagFile(3, frame(3, "TIT2", text("Song"))) << false << "";
    // A zero byte where a frame id should start ends the search, even though a TSSE frame follows.
    QTest::newRow("padding before TSSE") << tagFile(
        3, frame(3, "TIT2", text("Song")) + QByteArray(10, '\0') + frame(3, "TSSE", text(name)))
                                         << false << "";
    QTest::newRow("zero-size frame before TSSE")
        << tagFile(3, frame(3, "TIT2", QByteArray()) + frame(3, "TSSE", text(name))) << false << "";
    // The frame announces 5000 bytes, but the tag ends after 8, the encoding byte and the seven
    // letters.
    QTest::newRow("frame past the tag") << tagFile(
        3, frame(3, "TIT2", text("Song")) + QByteArray("TSSE") + be32(5000) + QByteArray(2, '\0') + text(name), 0)
                                        << false << "";
    // TSSE is the 512th frame here and the 513th in the next row, so the search ends after 512
    // frames.
    QTest::newRow("511 frames before") << tagFile(3, manyFrames(3, 511) + frame(3, "TSSE", text(name))) << true
                                       << "Ripwell";
    QTest::newRow("512 frames before") << tagFile(3, manyFrames(3, 512) + frame(3, "TSSE", text(name))) << false << "";
    // The encoding byte is counted: 1 + 1023 letters are accepted, 1 + 1024 in the next row are
    // not.
    QTest::newRow("1024-byte TSSE") << tagFile(4, frame(4, "TSSE", text(QByteArray(1023, 'a')))) << true
                                    << QString(1023, u'a');
    QTest::newRow("1025-byte TSSE") << tagFile(4, frame(4, "TSSE", text(QByteArray(1024, 'a')))) << false << "";
}

void TestEncoderCheck::encoderSetting()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, found);
    QFETCH(QString, setting);
    const auto result = readID3EncoderSetting(QUrl::fromLocalFile(writeTemp(file)));
    QCOMPARE(result.has_value(), found);
    // An empty optional must not be dereferenced, so the text is compared just for rows that
    // expect one.
    if (found)
        QCOMPARE(*result, setting);
}

void TestEncoderCheck::readExactBytesNeedsAllBytes()
{
    const QString path = writeTemp("0123456789abcdef");
    FileHandle handle = openFileHandleForReading(QUrl::fromLocalFile(path));
    // The count comes first, then the offset. Of the 16 bytes, 4 are left from offset 12 on;
    // asking for 10 there gives nothing, not a shorter result.
    QCOMPARE(readExactBytes(4, 12, handle), std::optional<QByteArray>("cdef"));
    QCOMPARE(readExactBytes(10, 12, handle), std::nullopt);
    QCOMPARE(readExactBytes(10, 100, handle), std::nullopt);
    handle.close();
    QVERIFY(!handle.isOpen());
    QCOMPARE(readExactBytes(1, 0, handle), std::nullopt);
}

void TestEncoderCheck::openingAMissingFileFails()
{
    const QUrl missing = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.mp3")));
    // Opening throws, while the two functions below turn the same failure into an empty optional
    // and false.
    QVERIFY_THROWS_EXCEPTION(FileError, openFileHandleForReading(missing));
    QCOMPARE(readID3EncoderSetting(missing), std::nullopt);
    QVERIFY(!isEncodedByThisAppBlocking(missing));
}

void TestEncoderCheck::recognisesItsOwnFiles_data()
{
    EncodedFileFixture::addFormatRows();
}

void TestEncoderCheck::recognisesItsOwnFiles()
{
    QFETCH(AudioFormat, format);
    QFETCH(ID3v2Version, id3Version);
    const QString path =
        EncodedFileFixture::make(QDir(m_dir.path()), format, EncodedFileFixture::sampleAlbum(), ++m_counter,
                                 EncodedFileFixture::sampleArtwork(), ID3Options{id3Version, true});
    const QUrl url = QUrl::fromLocalFile(path);
    QVERIFY(isEncodedByThisAppBlocking(url));
    // The coroutine must give the same answer as the blocking call; waitFor() holds the test until
    // it has finished.
    QVERIFY(QCoro::waitFor(isEncodedByThisApp(url)));
    if (format == AudioFormat::mp3)
        QCOMPARE(readID3EncoderSetting(url), std::optional<QString>(appDisplayName()));
}

void TestEncoderCheck::otherEncodersAreNotRecognised()
{
    const QDir dir(m_dir.path());
    const AlbumInfo album = EncodedFileFixture::sampleAlbum();

    const QString mp3 = EncodedFileFixture::make(dir, AudioFormat::mp3, album, 1);
    {
        // The inner scope destroys the TagLib object, and so closes the file, before the checks
        // read the same path.
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
        tag->removeFrames("TSSE");
        tag->removeFrames("TENC");
        auto *encoder = new TagLib::ID3v2::TextIdentificationFrame("TSSE", TagLib::String::UTF8);
        encoder->setText("LAME 3.100");
        // The tag owns the frame from here on and deletes it.
        tag->addFrame(encoder);
        QVERIFY(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers));
    }
    QCOMPARE(readID3EncoderSetting(QUrl::fromLocalFile(mp3)), std::optional<QString>(QStringLiteral("LAME 3.100")));
    QVERIFY(!isEncodedByThisAppBlocking(QUrl::fromLocalFile(mp3)));

    const QString m4a = EncodedFileFixture::make(dir, AudioFormat::aac, album, 2);
    {
        TagLib::MP4::File file(QFile::encodeName(m4a).constData());
        file.tag()->setItem("\251too", TagLib::StringList(TagLib::String("Lavf59.27.100")));
        // The octal escape ends after three digits. Written in hex, the e of enc would be read as
        // one more digit.
        file.tag()->removeItem("\251enc");
        QVERIFY(file.save());
    }
    QVERIFY(!isEncodedByThisAppBlocking(QUrl::fromLocalFile(m4a)));

    const QString flac = EncodedFileFixture::make(dir, AudioFormat::flac, album, 3);
    {
        TagLib::FLAC::File file(QFile::encodeName(flac).constData());
        // The last argument replaces fields of that name that are already there, so no earlier
        // ENCODER value stays beside the new one.
        file.xiphComment(true)->addField("ENCODER", "reference libFLAC 1.4.2", true);
        QVERIFY(file.save());
    }
    QVERIFY(!isEncodedByThisAppBlocking(QUrl::fromLocalFile(flac)));

    // An unreadable file of a known extension is simply not ours.
    const QString broken = m_dir.filePath(QStringLiteral("broken.flac"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("fLaC but nothing after it");
    file.close();
    QVERIFY(!isEncodedByThisAppBlocking(QUrl::fromLocalFile(broken)));
}

void TestEncoderCheck::anyTextItemMatches()
{
    // The key of the matching item is not looked at: a title equal to the application name counts.
    AlbumInfo album = EncodedFileFixture::sampleAlbum();
    album.tracks[0].title = appDisplayName();
    const QString m4a = EncodedFileFixture::make(QDir(m_dir.path()), AudioFormat::alac, album, 1);
    {
        TagLib::MP4::File file(QFile::encodeName(m4a).constData());
        // The tool and encoder items are taken out of play, so that the match rests on the title.
        file.tag()->setItem("\251too", TagLib::StringList(TagLib::String("Lavf")));
        file.tag()->removeItem("\251enc");
        QVERIFY(file.save());
    }
    QVERIFY(isEncodedByThisAppBlocking(QUrl::fromLocalFile(m4a)));
}

void TestEncoderCheck::letterCaseMatters()
{
    // The space and the line feed are trimmed but the case is kept: the setting is read correctly
    // and still does not count as the application's name.
    const QString path = writeTemp(tagFile(3, frame(3, "TSSE", text(appDisplayName().toLower().toUtf8() + " \n"))));
    QCOMPARE(readID3EncoderSetting(QUrl::fromLocalFile(path)), std::optional<QString>(appDisplayName().toLower()));
    QVERIFY(!isEncodedByThisAppBlocking(QUrl::fromLocalFile(path)));

    // The explicit length makes an array of one NUL, which is trimmed before the names are
    // compared.
    const QString exact =
        writeTemp(tagFile(4, frame(4, "TSSE", text(appDisplayName().toUtf8() + QByteArray("\0", 1)))));
    QVERIFY(isEncodedByThisAppBlocking(QUrl::fromLocalFile(exact)));
}

// Runs the tests with a QCoreApplication and no GUI. The moc file is included because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEncoderCheck)
#include "tst_encodercheck.moc"
