/*
 * Runs the MP3 and system encoders on generated audio and checks the files they leave behind.
 * Input comes from EncodedFileFixture as interleaved 16-bit samples, goes through an encoder's
 * constructor, write() and finish(), and lands in a temporary folder. The result is then examined
 * from outside: readBack() fetches tags through TagLib, probe() decodes the audio through FFmpeg,
 * and some tests look at raw bytes. The encoder must be finished before its file is read, because
 * finishing still writes audio, headers and indexes. Other tests cover the failure paths: refused
 * settings, a missing folder, and a file that cannot grow while finishing.
 */
#include "support/EncodedFileFixture.h"
#include "engine/AppName.h"
#include "engine/Artwork.h"
#include "engine/FileHandle.h"
#include "engine/ID3Tagger.h"
#include "engine/MP3Encoder.h"
#include "engine/SystemEncoder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/xiphcomment.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace ripwell;
using ripwell::testsupport::EncodedFileFixture;

namespace {

// Goes through UTF-8 on both sides: to8Bit(true) produces it and fromStdString() expects it. With
// to8Bit(false) TagLib would give Latin-1, and accented text would be garbled.
QString q(const TagLib::String &s)
{
    return QString::fromStdString(s.to8Bit(true));
}

// Makes a deep copy with an explicit length, so zero bytes inside a picture survive and the result
// outlives the TagLib file it came from.
QByteArray qb(const TagLib::ByteVector &v)
{
    return QByteArray(v.data(), int(v.size()));
}

// The encoder a rip writes `settings` with: LAME for MP3 (behind a stand-in tag), the system
// encoder for the rest.
std::unique_ptr<TrackEncoder> encoderFor(const EncodingSettings &settings, const QUrl &url)
{
    // The three bytes "ID3" only fill the place of a tag. That is enough for tests that look at
    // the audio or at errors, but such a file has no ID3v2 tag to read back.
    if (settings.format == AudioFormat::mp3)
        return std::make_unique<MP3Encoder>(settings, url, QByteArray("ID3"), std::nullopt);
    return std::make_unique<SystemEncoder>(settings, url);
}

// Everything a library reads back from a tagged file.
struct ReadBack {
    // Text stays empty and numbers stay 0 for whatever the file lacks, so a missing tag shows up
    // as a failed comparison in the test rather than as a crash here.
    QString title, artist, albumArtist, album, year, genre, encoder, encodedBy;
    int track = 0, trackTotal = 0, disc = 0, discTotal = 0;
    QByteArray cover;
    int seconds = 0;
};

// Returns the text of the first frame with this identifier, or an empty string if there is none.
// Further frames with the same identifier are not looked at.
QString id3Text(TagLib::ID3v2::Tag *tag, const char *id)
{
    const auto list = tag->frameListMap()[id];
    return list.isEmpty() ? QString() : q(list.front()->toString());
}

// Splits ID3's "number/total" text: "2/3" gives {2, 3}, a bare "2" gives {2, 0} and empty text
// gives {0, 0}, since value() returns an empty string past the end of the list and toInt() turns
// that into 0.
std::pair<int, int> pair(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    return {parts.value(0).toInt(), parts.value(1).toInt()};
}

// Chooses the TagLib class by the file name's ending, case-sensitively, and treats whatever is
// neither .mp3 nor .flac as MP4. All values are copied out before the local TagLib file, which
// owns the tags, is destroyed.
ReadBack readBack(const QString &path)
{
    ReadBack r;
    const QByteArray name = QFile::encodeName(path);
    if (path.endsWith(".mp3")) {
        TagLib::MPEG::File file(name.constData());
        auto *tag = file.ID3v2Tag();
        if (!tag)
            return r;
        r.title = id3Text(tag, "TIT2");
        r.artist = id3Text(tag, "TPE1");
        r.albumArtist = id3Text(tag, "TPE2");
        r.album = id3Text(tag, "TALB");
        std::tie(r.track, r.trackTotal) = pair(id3Text(tag, "TRCK"));
        std::tie(r.disc, r.discTotal) = pair(id3Text(tag, "TPOS"));
        // TagLib reads a version 2.3 TYER frame as TDRC.
        r.year = id3Text(tag, "TDRC");
        r.genre = id3Text(tag, "TCON");
        r.encoder = id3Text(tag, "TSSE");
        r.encodedBy = id3Text(tag, "TENC");
        const auto pictures = tag->frameListMap()["APIC"];
        if (!pictures.isEmpty())
            r.cover = qb(static_cast<TagLib::ID3v2::AttachedPictureFrame *>(pictures.front())->picture());
        // Whole seconds with the fraction cut off, so a little encoder padding doesn't matter:
        // 3.05 seconds still reads as 3.
        r.seconds = file.audioProperties() ? file.audioProperties()->lengthInSeconds() : 0;
    } else if (path.endsWith(".flac")) {
        TagLib::FLAC::File file(name.constData());
        auto *comment = file.xiphComment();
        if (!comment)
            return r;
        // Looks the key up before calling front(), which must not be called on an empty list. A
        // field that occurs several times yields its first value.
        const auto field = [&](const char *key) {
            const auto map = comment->fieldListMap();
            return map.contains(key) ? q(map[key].front()) : QString();
        };
        r.title = field("TITLE");
        r.artist = field("ARTIST");
        r.albumArtist = field("ALBUMARTIST");
        r.album = field("ALBUM");
        r.track = field("TRACKNUMBER").toInt();
        r.trackTotal = field("TRACKTOTAL").toInt();
        r.disc = field("DISCNUMBER").toInt();
        r.discTotal = field("DISCTOTAL").toInt();
        r.year = field("DATE");
        r.genre = field("GENRE");
        r.encoder = field("ENCODER");
        // A Xiph comment stores the vendor string apart from its named fields, so field() can't
        // fetch it.
        r.encodedBy = q(comment->vendorID());
        if (!file.pictureList().isEmpty())
            r.cover = qb(file.pictureList().front()->data());
        r.seconds = file.audioProperties() ? file.audioProperties()->lengthInSeconds() : 0;
    } else {
        TagLib::MP4::File file(name.constData());
        auto *tag = file.tag();
        if (!tag)
            return r;
        // In the keys below, \251 is octal for byte 0xA9, the first byte of many MP4 text atom
        // names. Octal escapes stop after three digits, whereas a hexadecimal one would swallow
        // the A of "ART" or the a of "alb" as further digits.
        const auto text = [&](const char *key) {
            return tag->contains(key) ? q(tag->item(key).toStringList().front()) : QString();
        };
        r.title = text("\251nam");
        r.artist = text("\251ART");
        r.albumArtist = text("aART");
        r.album = text("\251alb");
        r.year = text("\251day");
        r.genre = text("\251gen");
        r.encoder = text("\251too");
        r.encodedBy = text("\251enc");
        // The number and its total are stored as one integer pair, so no text needs splitting.
        // Without the atom both stay 0.
        if (tag->contains("trkn"))
            std::tie(r.track, r.trackTotal) =
                std::pair(tag->item("trkn").toIntPair().first, tag->item("trkn").toIntPair().second);
        if (tag->contains("disk"))
            std::tie(r.disc, r.discTotal) =
                std::pair(tag->item("disk").toIntPair().first, tag->item("disk").toIntPair().second);
        if (tag->contains("covr"))
            r.cover = qb(tag->item("covr").toCoverArtList().front().data());
        r.seconds = file.audioProperties() ? file.audioProperties()->lengthInSeconds() : 0;
    }
    return r;
}

// The codec FFmpeg finds in the file, its sample rate, channel count and the number of samples
// that decode from it.
struct Probe {
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    qint64 samples = 0;
    QByteArray pcm; // decoded interleaved 16-bit, for lossless comparisons
};

// Decodes the whole file instead of trusting its header, so the sample count is what a player
// would get. If the file can't be opened, the result keeps its defaults and the caller's
// comparisons fail.
Probe probe(const QString &path)
{
    Probe p;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return p;
    // Reads ahead to fill in stream parameters that the container's header may not state; the
    // codec, rate and channel count below are taken from them.
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index >= 0) {
        const AVCodecParameters *par = format->streams[index]->codecpar;
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        p.codec = QString::fromLatin1(avcodec_get_name(par->codec_id));
        p.sampleRate = par->sample_rate;
        p.channels = par->ch_layout.nb_channels;
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, par);
        avcodec_open2(ctx, codec, nullptr);
        AVPacket *packet = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        // Takes out all the frames the decoder has ready. One packet may yield no frame or
        // several, so this loops until the decoder asks for more input or reports its end, and it
        // has to run again after the final flush.
        const auto take = [&] {
            while (avcodec_receive_frame(ctx, frame) == 0) {
                p.samples += frame->nb_samples;
                // Only 16-bit output is collected. Frames in another format, such as planar float,
                // still count towards the samples but leave pcm empty, which is why only the
                // lossless test compares it.
                if (frame->format == AV_SAMPLE_FMT_S16P || frame->format == AV_SAMPLE_FMT_S16) {
                    for (int i = 0; i < frame->nb_samples; ++i) {
                        for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
                            // Planar frames keep one array per channel, interleaved ones a single
                            // array. For stereo, sample 3 of channel 1 is data[1][3] in the first
                            // case and data[0][3 * 2 + 1], index 7, in the second. Both end up
                            // interleaved in pcm.
                            const qint16 s = frame->format == AV_SAMPLE_FMT_S16P
                                ? reinterpret_cast<qint16 *>(frame->data[c])[i]
                                : reinterpret_cast<qint16 *>(frame->data[0])[i * frame->ch_layout.nb_channels + c];
                            p.pcm.append(reinterpret_cast<const char *>(&s), 2);
                        }
                    }
                }
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            // A file may hold other streams, such as cover art, whose packets mustn't reach the
            // audio decoder.
            if (packet->stream_index == index && avcodec_send_packet(ctx, packet) >= 0)
                take();
            // Releases the packet's data on each pass, also for packets that were skipped, because
            // av_read_frame() hands over a new reference every time.
            av_packet_unref(packet);
        }
        // A null packet tells the decoder that the input is over, so it releases the frames it
        // still holds back. Without this and the last take(), the count could fall short at the
        // end.
        avcodec_send_packet(ctx, nullptr);
        take();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }
    avformat_close_input(&format);
    return p;
}

// Lowers the process's file-size limit for its lifetime; writes past it fail with EFBIG (the
// signal that would otherwise end the process is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        // The limit belongs to the whole process, so while this object lives it also applies to
        // files other than the one under test.
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // Ignoring the signal has to come before lowering the limit; the other way round, a write
        // in between could end the process.
        m_handler = signal(SIGXFSZ, SIG_IGN);
        // Starting from the saved values keeps the hard limit as it was. Only the soft limit
        // drops, so an unprivileged process may raise it again afterwards.
        rlimit limit = m_saved;
        limit.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse: the limit goes back up first, while the signal is still
    // ignored, and only then does the old handler return.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    sighandler_t m_handler;
};

} // namespace

// QtTest runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data, running it once per row. Each test works in its own QTemporaryDir, so no files carry over
// from one to the next.
class TestEncoders : public QObject {
    Q_OBJECT
private slots:
    void encodesTagsAndReadsBack_data()
    {
        QTest::addColumn<int>("format");
        // Distinguishes the two MP3 rows; the other formats just pass 0.
        QTest::addColumn<int>("id3Version");
        QTest::addColumn<QString>("codec");
        QTest::newRow("mp3 v2.3") << int(AudioFormat::mp3) << int(ID3v2Version::v2_3) << "mp3";
        QTest::newRow("mp3 v2.4") << int(AudioFormat::mp3) << int(ID3v2Version::v2_4) << "mp3";
        QTest::newRow("aac") << int(AudioFormat::aac) << 0 << "aac";
        QTest::newRow("alac") << int(AudioFormat::alac) << 0 << "alac";
        QTest::newRow("flac") << int(AudioFormat::flac) << 0 << "flac";
    }
    // Encodes and tags the second track of the sample album, then checks the result with two
    // independent libraries: TagLib for the tags and length, FFmpeg for the codec, rate and
    // channels.
    void encodesTagsAndReadsBack()
    {
        QFETCH(int, format);
        QFETCH(int, id3Version);
        QFETCH(QString, codec);
        QTemporaryDir dir;
        const AlbumInfo album = EncodedFileFixture::sampleAlbum();
        const QByteArray cover = EncodedFileFixture::sampleArtwork();
        const QString path = EncodedFileFixture::make(QDir(dir.path()), AudioFormat(format), album, 2, cover,
                                                      ID3Options{ID3v2Version(id3Version), true}, 3.0);
        // The name carries the disc number, a two-digit track number and the title. Ending the
        // prefix with the dot proves that nothing follows the title but the extension.
        QVERIFY(QFileInfo(path).fileName().startsWith("1-02 Second Song."));

        const ReadBack r = readBack(path);
        QCOMPARE(r.title, QStringLiteral("Second Song"));
        QCOMPARE(r.artist, QStringLiteral("Guest Artist"));
        QCOMPARE(r.albumArtist, QStringLiteral("Fixture Artist"));
        QCOMPARE(r.album, QStringLiteral("Fixture Album"));
        QCOMPARE(r.track, 2);
        QCOMPARE(r.trackTotal, 3);
        QCOMPARE(r.disc, 1);
        QCOMPARE(r.discTotal, 2);
        // ID3v2 keeps the first four characters of the year; FLAC and M4A the whole text.
        QCOMPARE(r.year,
                 AudioFormat(format) == AudioFormat::mp3 ? QStringLiteral("1999") : QStringLiteral("1999-05-01"));
        QCOMPARE(r.genre, QStringLiteral("Rock"));
        QCOMPARE(r.encoder, appDisplayName());
        QCOMPARE(r.encodedBy, appDisplayName());
        QCOMPARE(r.cover, cover);
        QCOMPARE(r.seconds, 3);

        const Probe p = probe(path);
        QCOMPARE(p.codec, codec);
        QCOMPARE(p.sampleRate, 44100);
        QCOMPARE(p.channels, 2);
    }

    void losslessFormatsAreBitPerfect_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("alac") << int(AudioFormat::alac);
        QTest::newRow("flac") << int(AudioFormat::flac);
    }
    // The input is generated a second time for the comparison, so synthesizedAudio() must return
    // the same bytes for the same length.
    void losslessFormatsAreBitPerfect()
    {
        QFETCH(int, format);
        QTemporaryDir dir;
        const QString path = EncodedFileFixture::make(QDir(dir.path()), AudioFormat(format),
                                                      EncodedFileFixture::sampleAlbum(), 1, std::nullopt, {}, 1.3);
        const Probe p = probe(path);
        const QByteArray original = EncodedFileFixture::synthesizedAudio(1.3);
        // One sample takes 4 bytes, two channels of 2 bytes each, so 1.3 seconds at 44100 Hz are
        // 57330 samples. Checking the count first shows padding or a lost tail before the bytes
        // are compared.
        QCOMPARE(p.samples, qint64(original.size() / 4));
        QVERIFY(p.pcm == original);
    }

    void mp3Layout_data()
    {
        QTest::addColumn<bool>("withV1");
        QTest::newRow("with ID3v1") << true;
        QTest::newRow("without ID3v1") << false;
    }
    // Checks the order of the parts in the file: the ID3v2 tag, LAME's information frame, the
    // audio, and the ID3v1 tag last if there is one.
    void mp3Layout()
    {
        QFETCH(bool, withV1);
        QTemporaryDir dir;
        const AlbumInfo album = EncodedFileFixture::sampleAlbum();
        const QByteArray v2 = ID3Tagger::makeV2Tag(album, album.tracks[0], std::nullopt, ID3v2Version::v2_3);
        const QByteArray v1 = ID3Tagger::makeV1Tag(album, album.tracks[0]);
        const QString path = dir.filePath("a.mp3");
        const QByteArray audio = EncodedFileFixture::synthesizedAudio(2.0);
        quint64 audioStart = 0;
        {
            MP3Encoder encoder(EncodingSettings{}, QUrl::fromLocalFile(path), v2,
                               withV1 ? std::optional(v1) : std::nullopt);
            // Asked before any audio is written: the position must already lie right behind the
            // ID3v2 tag.
            audioStart = encoder.audioStart();
            // The count is in 16-bit values, not bytes or stereo pairs: 2 seconds of stereo at
            // 44100 Hz are 352800 bytes, hence 176400 values.
            encoder.write(reinterpret_cast<const qint16 *>(audio.constData()), audio.size() / 2);
            encoder.finish();
        }
        QCOMPARE(audioStart, quint64(v2.size()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith(v2));
        // The first audio frame is LAME's information frame, rewritten at the end ("Xing" for VBR,
        // "LAME" naming the encoder inside it).
        const QByteArray first = bytes.mid(v2.size(), 400);
        // An MPEG frame begins with a byte of all ones. The cast is needed because char may be
        // signed, where 0xFF would compare as -1.
        QCOMPARE(quint8(first[0]), quint8(0xFF));
        QVERIFY(first.contains("Xing"));
        QVERIFY(first.contains("LAME"));
        if (withV1) {
            QVERIFY(bytes.endsWith(v1));
        } else {
            // An ID3v1 tag is exactly the last 128 bytes of a file and begins with "TAG", so this
            // is the one place to look.
            QVERIFY(!bytes.right(128).startsWith("TAG"));
        }
        // Only a lower bound, since MP3 works in frames of 1152 samples and may decode to more
        // than went in.
        QCOMPARE(probe(path).samples >= audio.size() / 4, true);
    }

    void mp3ModesPassTheirValues_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<int>("channelMode");
        // LAME marks its information frame "Info" for a constant bitrate and "Xing" for a varying
        // one, which includes the average bitrate mode.
        QTest::addColumn<QByteArray>("infoTag");
        QTest::addColumn<int>("channels");
        QTest::newRow("vbr") << int(MP3Mode::vbr) << 64 << int(ChannelMode::jointStereo) << QByteArray("Xing") << 2;
        QTest::newRow("cbr 128") << int(MP3Mode::cbr) << 128 << int(ChannelMode::stereo) << QByteArray("Info") << 2;
        QTest::newRow("abr 160") << int(MP3Mode::abr) << 160 << int(ChannelMode::jointStereo) << QByteArray("Xing")
                                 << 2;
        QTest::newRow("mono") << int(MP3Mode::cbr) << 96 << int(ChannelMode::mono) << QByteArray("Info") << 1;
    }
    // The input is stereo in each row, so the mono row also shows that the encoder mixes down to
    // one channel.
    void mp3ModesPassTheirValues()
    {
        QFETCH(int, mode);
        QFETCH(int, bitrate);
        QFETCH(int, channelMode);
        QFETCH(QByteArray, infoTag);
        QFETCH(int, channels);
        QTemporaryDir dir;
        EncodingSettings settings;
        settings.mp3Mode = MP3Mode(mode);
        settings.mp3Bitrate = bitrate;
        settings.channelMode = ChannelMode(channelMode);
        const QString path = dir.filePath("m.mp3");
        const QByteArray audio = EncodedFileFixture::synthesizedAudio(2.0);
        {
            // With an empty tag the information frame sits at the very start of the file, where
            // the read of 200 bytes below finds its marker.
            MP3Encoder encoder(settings, QUrl::fromLocalFile(path), QByteArray(), std::nullopt);
            encoder.write(reinterpret_cast<const qint16 *>(audio.constData()), audio.size() / 2);
            encoder.finish();
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(200).contains(infoTag));
        TagLib::MPEG::File mpeg(QFile::encodeName(path).constData());
        QVERIFY(mpeg.audioProperties());
        QCOMPARE(mpeg.audioProperties()->channels(), channels);
        // TagLib averages over the whole file, information frame included.
        if (MP3Mode(mode) == MP3Mode::cbr)
            QVERIFY(qAbs(mpeg.audioProperties()->bitrate() - bitrate) <= 3);
    }

    void mp3ModesIgnoreOtherFields_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("vbr ignores the bitrate") << int(MP3Mode::vbr);
        QTest::newRow("cbr ignores the VBR level") << int(MP3Mode::cbr);
        QTest::newRow("abr ignores the VBR level") << int(MP3Mode::abr);
    }
    // Encodes the same audio twice, changing only a field that the mode has no use for: the
    // bitrate (320, then 64) for VBR, the VBR level (0, then 9) for the others. The files must
    // match byte for byte.
    void mp3ModesIgnoreOtherFields()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QByteArray audio = EncodedFileFixture::synthesizedAudio(1.0);
        QByteArray files[2];
        for (int i = 0; i < 2; ++i) {
            EncodingSettings settings;
            settings.mp3Mode = MP3Mode(mode);
            if (settings.mp3Mode == MP3Mode::vbr)
                settings.mp3Bitrate = i == 0 ? 320 : 64;
            else
                settings.mp3VBRLevel = i == 0 ? 0 : 9;
            const QString path = dir.filePath(QStringLiteral("m%1.mp3").arg(i));
            MP3Encoder encoder(settings, QUrl::fromLocalFile(path), QByteArray(), std::nullopt);
            encoder.write(reinterpret_cast<const qint16 *>(audio.constData()), audio.size() / 2);
            // The encoder is still alive when the file is read below, so finish() itself must have
            // put everything on disk, without help from the destructor.
            encoder.finish();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            files[i] = file.readAll();
        }
        QVERIFY(!files[0].isEmpty());
        QVERIFY(files[0] == files[1]);
    }

    void smallAndOddBlocks()
    {
        // A block of one value writes nothing, an odd count drops its last value: five values
        // and four values give the same file.
        QTemporaryDir dir;
        const qint16 samples[5] = {100, -100, 200, -200, 300};
        QByteArray files[2];
        for (int i = 0; i < 2; ++i) {
            const QString path = dir.filePath(QStringLiteral("s%1.flac").arg(i));
            SystemEncoder encoder(EncodedFileFixture::settingsFor(AudioFormat::flac), QUrl::fromLocalFile(path));
            // One value is half a stereo pair. It must be dropped, not kept for the next block, or
            // left and right would trade places from there on.
            encoder.write(samples, 1);
            // A null pointer is ignored even though the count claims four values.
            encoder.write(nullptr, 4);
            encoder.write(samples, i == 0 ? 5 : 4);
            encoder.finish();
            encoder.write(samples, 4); // after finishing: ignored
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            files[i] = file.readAll();
        }
        QCOMPARE(files[0], files[1]);
        // Four values are two stereo samples, and none of the ignored calls may add to them.
        QCOMPARE(probe(dir.filePath("s0.flac")).samples, qint64(2));
    }

    void reEncodingReplacesTheFile_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("extension");
        QTest::newRow("mp3") << int(AudioFormat::mp3) << "mp3";
        QTest::newRow("aac") << int(AudioFormat::aac) << "m4a";
        QTest::newRow("flac") << int(AudioFormat::flac) << "flac";
    }
    // Puts 1 MiB of junk under the target name first. Half a second of raw stereo audio is only
    // 88200 bytes, so a result of 512 KiB or more means that the old contents weren't cut off.
    void reEncodingReplacesTheFile()
    {
        QFETCH(int, format);
        QFETCH(QString, extension);
        QTemporaryDir dir;
        const QString path = dir.filePath("t." + extension);
        {
            QFile junk(path);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write(QByteArray(1 << 20, 'j'));
        }
        const QByteArray audio = EncodedFileFixture::synthesizedAudio(0.5);
        const EncodingSettings settings = EncodedFileFixture::settingsFor(AudioFormat(format));
        const std::unique_ptr<TrackEncoder> encoder = encoderFor(settings, QUrl::fromLocalFile(path));
        encoder->write(reinterpret_cast<const qint16 *>(audio.constData()), audio.size() / 2);
        encoder->finish();
        QVERIFY(QFileInfo(path).size() < (1 << 19));
        QCOMPARE(probe(path).sampleRate, 44100);
    }

    // Here the constructor itself must throw, before any audio is written.
    void refusedSettings()
    {
        QTemporaryDir dir;
        // The MP3 format never goes to the system encoder, nor M4A formats into a FLAC name.
        QVERIFY_THROWS_EXCEPTION(EncoderError,
                                 SystemEncoder(EncodedFileFixture::settingsFor(AudioFormat::mp3),
                                               QUrl::fromLocalFile(dir.filePath("x.mp3"))));
        QVERIFY_THROWS_EXCEPTION(EncoderError,
                                 SystemEncoder(EncodedFileFixture::settingsFor(AudioFormat::aac),
                                               QUrl::fromLocalFile(dir.filePath("x.flac"))));
        const EncoderError refused = EncoderError::invalidSettings();
        QVERIFY(refused.code() == EncoderErrorCode::invalidSettings);
        QCOMPARE(refused.message(), QStringLiteral("The encoder doesn’t support this combination of options."));
        QCOMPARE(EncoderError::encodingFailed(-3).message(), QStringLiteral("Encoding failed (error -3)."));
    }

    void unwritableFolderFailsCreation_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("extension");
        QTest::newRow("mp3") << int(AudioFormat::mp3) << "mp3";
        QTest::newRow("alac") << int(AudioFormat::alac) << "m4a";
        QTest::newRow("flac") << int(AudioFormat::flac) << "flac";
    }
    // The encoder's constructor opens the file, so a missing folder is reported at once, with the
    // system's ENOENT kept in the error. It must be a FileError; another exception type would
    // escape the catch and fail the test.
    void unwritableFolderFailsCreation()
    {
        QFETCH(int, format);
        QFETCH(QString, extension);
        QTemporaryDir dir;
        const QUrl url = QUrl::fromLocalFile(dir.filePath("missing/folder/t." + extension));
        const EncodingSettings settings = EncodedFileFixture::settingsFor(AudioFormat(format));
        try {
            encoderFor(settings, url);
            QFAIL("created a file in a missing folder");
        } catch (const FileError &error) {
            QCOMPARE(error.errnoValue(), ENOENT);
        }
    }

    // The disk fills up after the last block: whatever finishing still has to write (the last
    // frames, LAME's information frame, the M4A index, the FLAC header update) is refused.
    void failingFinishFails_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("mp3") << int(AudioFormat::mp3);
        QTest::newRow("aac") << int(AudioFormat::aac);
        QTest::newRow("alac") << int(AudioFormat::alac);
        QTest::newRow("flac") << int(AudioFormat::flac);
    }
    void failingFinishFails()
    {
        QFETCH(int, format);
        const EncodingSettings settings = EncodedFileFixture::settingsFor(AudioFormat(format));
        QTemporaryDir dir;
        const QString path = dir.filePath("full." + EncodedFileFixture::extensionFor(settings.format));
        const QByteArray audio = EncodedFileFixture::synthesizedAudio(1.0);
        // Declared before the limit below and therefore destroyed after it, so the encoder's
        // destructor runs with the normal limit back in place.
        const std::unique_ptr<TrackEncoder> encoder = encoderFor(settings, QUrl::fromLocalFile(path));
        // Written while there is still room. The limit is then taken from the size on disk, which
        // leaves out whatever the encoder still buffers, so overwriting existing bytes works but
        // adding to the end fails.
        encoder->write(reinterpret_cast<const qint16 *>(audio.constData()), audio.size() / 2);

        // From here on the file can't grow: a file-size limit stands in for the full disk.
        const FileSizeLimit limit(QFileInfo(path).size());
        try {
            encoder->finish();
            QFAIL("finishing without room reported success");
        } catch (const FileError &error) {
            QCOMPARE(error.errnoValue(), EFBIG);
            QVERIFY(error.message().contains(QStringLiteral("full.")));
        }
        // Finishing is over whatever it answered: later calls do nothing.
        encoder->write(reinterpret_cast<const qint16 *>(audio.constData()), audio.size() / 2);
        // Still under the limit and outside the try block: a second attempt to write would throw
        // and fail the test.
        encoder->finish();
    }

    // Every AAC strategy holds the stream to the chosen rate, even for a signal that would
    // take far more.
    void aacModesKeepTheRate_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("kbps");
        QTest::newRow("constant 128") << int(AACMode::constantBitrate) << 128;
        QTest::newRow("average 96") << int(AACMode::averageBitrate) << 96;
        QTest::newRow("constrained VBR 192") << int(AACMode::constrainedVBR) << 192;
    }
    void aacModesKeepTheRate()
    {
        QFETCH(int, mode);
        QFETCH(int, kbps);
        QTemporaryDir dir;
        const QString path = dir.filePath("n.m4a");
        // Loud white noise: more than any of these rates can describe.
        QByteArray noise(44100 * 4 * 2, Qt::Uninitialized);
        // A fixed seed makes the noise the same in every run. The multiplication wraps at 32 bits,
        // as unsigned arithmetic may.
        quint32 state = 1;
        for (qsizetype i = 0; i < noise.size(); i += 2) {
            state = state * 1664525u + 1013904223u;
            // Takes the upper half of the state, because the low bits of such a generator repeat
            // quickly. The first state is 1015568748, which gives the sample 15496.
            const qint16 v = qint16(state >> 16);
            std::memcpy(noise.data() + i, &v, 2);
        }
        EncodingSettings settings = EncodedFileFixture::settingsFor(AudioFormat::aac);
        settings.aacBitrate = kbps;
        settings.aacMode = AACMode(mode);
        {
            SystemEncoder encoder(settings, QUrl::fromLocalFile(path));
            encoder.write(reinterpret_cast<const qint16 *>(noise.constData()), noise.size() / 2);
            encoder.finish();
        }
        AVFormatContext *format = nullptr;
        QVERIFY(avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) == 0);
        AVPacket *packet = av_packet_alloc();
        int largest = 0;
        qint64 total = 0;
        int count = 0;
        // Packets are only measured, not decoded: in an M4A file each one is a single AAC frame,
        // so its size shows the rate directly.
        while (av_read_frame(format, packet) >= 0) {
            largest = std::max(largest, packet->size);
            total += packet->size;
            ++count;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
        // At 128 kbit/s this is 128000 * 1024 / 44100 / 8, about 371.5 bytes.
        const double nominal = kbps * 1000.0 * 1024 / 44100 / 8; // bytes per 1024-sample frame
        // Two seconds are 88200 samples, a little over 86 frames of 1024, so the bound catches a
        // stream that was cut short.
        QVERIFY(count > 80);
        // The average may stray by a tenth: for 128 kbit/s, from about 334 to 409 bytes a frame.
        QVERIFY2(qAbs(double(total) / count - nominal) < nominal * 0.1,
                 qPrintable(QStringLiteral("%1 bytes a frame for %2").arg(double(total) / count).arg(nominal)));
        // Single frames may borrow bits from their neighbours but must stay below twice the
        // nominal size, about 743 bytes at 128 kbit/s.
        QVERIFY(largest < 2 * nominal);
    }

    void namesAreTakenLiterally_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        // FFmpeg reads "scheme:" and "%" specially in the names it opens.
        QTest::newRow("aac, colon") << int(AudioFormat::aac) << "http:x.m4a";
        QTest::newRow("alac, percent and hash") << int(AudioFormat::alac) << "50% #1?.m4a";
        QTest::newRow("flac, colon") << int(AudioFormat::flac) << "file:x.flac";
        QTest::newRow("mp3, colon") << int(AudioFormat::mp3) << "a:b.mp3";
    }
    // The folder name has a colon too, so the whole path has to be taken literally, not just its
    // last part. The names keep their usual endings because readBack() goes by them.
    void namesAreTakenLiterally()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QDir folder(dir.filePath("AC:DC"));
        QVERIFY(folder.mkpath("."));
        const AlbumInfo album = EncodedFileFixture::sampleAlbum();
        EncodedFileFixture::write(folder.filePath(name), EncodedFileFixture::settingsFor(AudioFormat(format)), album,
                                  album.tracks[0], std::nullopt, {}, 0.5);
        // An exact list, hidden files included: it fails if the name was altered or if a temporary
        // file was left behind.
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{name});
        QCOMPARE(readBack(folder.filePath(name)).title, QStringLiteral("First Song"));
    }

    void openForWriting()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("h.bin");
        // Opening for writing doesn't create the file; a missing one is an error.
        QVERIFY_THROWS_EXCEPTION(FileError, openFileHandleForWriting(QUrl::fromLocalFile(path)));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("abcdef");
        }
        FileHandle handle = openFileHandleForWriting(QUrl::fromLocalFile(path));
        // The handle starts at the beginning and keeps the contents, so writing "XY" replaces "ab"
        // and the end stays at 6. Truncating would leave 2, appending 8.
        QCOMPARE(handle.offset(), quint64(0));
        handle.write(QByteArray("XY"));
        QCOMPARE(handle.seekToEnd(), quint64(6));
        handle.close();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("XYcdef"));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestEncoders)
#include "tst_encoders.moc"
