/*
 * Turns 16-bit interleaved stereo samples at CD rate into a finished MP3 file through LAME. The
 * constructor configures LAME, creates the file with the ID3v2 bytes and remembers where they end.
 * Each write then appends whatever frames LAME has ready, and finish flushes the rest, goes back
 * to fill in the information frame and appends the ID3v1 tag. Until finish has run, the file lacks
 * its last frames and a valid information frame.
 */
#include "engine/MP3Encoder.h"

#include "platform/LocalPaths.h"

#include <QFile>

#include <lame/lame.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ripwell {

namespace {

constexpr int kCDSampleRate = 44100;
constexpr int kCDChannels = 2;

// LAME's own numbers for the choices of the settings.
int lameMode(ChannelMode mode)
{
    switch (mode) {
    case ChannelMode::jointStereo:
        return 1;
    case ChannelMode::stereo:
        return 0;
    case ChannelMode::mono:
        return 3;
    }
    return 1;
}

constexpr int kLameVBRDefault = 4;
constexpr int kLameVBROff = 0;
constexpr int kLameVBRAverage = 3;

// Creates the file with `contents` as all it holds, replacing any file of that name.
void createFile(const QString &path, const QByteArray &contents)
{
    const int fd = ::open(encodedPath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // Zero means success; errors from opening, writing and closing all end up here, so the caller
    // gets one message naming the path.
    int failure = fd < 0 ? errno : 0;
    if (fd >= 0) {
        FileHandle handle(fd, path);
        try {
            handle.write(contents);
            handle.close();
        } catch (const FileError &error) {
            failure = error.errnoValue();
        }
    }
    if (failure != 0)
        throw FileError(failure, path, QStringLiteral("The file couldn’t be saved."));
}

} // namespace

MP3Encoder::MP3Encoder(const EncodingSettings &settings, const QUrl &fileURL, const QByteArray &id3v2Tag,
                       std::optional<QByteArray> id3v1Tag)
    : m_id3v1Tag(std::move(id3v1Tag))
{
    m_lame = lame_init();
    if (!m_lame)
        throw EncoderError::invalidSettings();

    lame_set_in_samplerate(m_lame, kCDSampleRate);
    lame_set_num_channels(m_lame, kCDChannels);
    lame_set_out_samplerate(m_lame, int(settings.sampleRate));
    lame_set_quality(m_lame, int(settings.mp3AlgorithmQuality));
    lame_set_mode(m_lame, MPEG_mode(lameMode(settings.channelMode)));
    switch (settings.mp3Mode) {
    case MP3Mode::vbr:
        lame_set_VBR(m_lame, vbr_mode(kLameVBRDefault));
        lame_set_VBR_quality(m_lame, float(settings.mp3VBRLevel));
        break;
    case MP3Mode::cbr:
        lame_set_VBR(m_lame, vbr_mode(kLameVBROff));
        lame_set_brate(m_lame, int(settings.mp3Bitrate));
        break;
    case MP3Mode::abr:
        lame_set_VBR(m_lame, vbr_mode(kLameVBRAverage));
        lame_set_VBR_mean_bitrate_kbps(m_lame, int(settings.mp3Bitrate));
        break;
    }
    // The tags come ready-made; LAME only reserves the first audio frame for its information frame.
    lame_set_write_id3tag_automatic(m_lame, 0);
    lame_set_bWriteVbrTag(m_lame, 1);
    // The destructor doesn't run for a constructor that throws, so each failure path from here on
    // must close LAME itself.
    if (lame_init_params(m_lame) < 0) {
        lame_close(m_lame);
        m_lame = nullptr;
        throw EncoderError::invalidSettings();
    }

    // The file is touched only after LAME has accepted the settings, so refused settings leave an
    // existing file as it was.
    try {
        createFile(localPath(fileURL), id3v2Tag);
        m_file = openFileHandleForWriting(fileURL);
        m_audioStart = m_file.seekToEnd();
    } catch (...) {
        lame_close(m_lame);
        m_lame = nullptr;
        throw;
    }
}

MP3Encoder::~MP3Encoder()
{
    if (m_lame)
        lame_close(m_lame);
    // The file handle closes itself; a failure there no longer matters.
}

void MP3Encoder::write(const qint16 *samples, qint64 count)
{
    if (!samples || count < 2 || m_finished)
        return;
    // The count covers both channels, and an odd last sample is dropped. For 1176 samples this
    // gives 588 frames and a buffer of 588 * 5 / 4 + 7200 = 7935 bytes.
    const qint64 frames = count / 2;
    const qint64 needed = outputSizeNeeded(frames);
    if (qint64(m_output.size()) < needed)
        m_output.assign(size_t(needed), 0);
    // LAME takes a non-const pointer but never writes through it.
    const int n =
        lame_encode_buffer_interleaved(m_lame, const_cast<short *>(samples), int(frames), m_output.data(), int(needed));
    if (n < 0)
        throw EncoderError::encodingFailed(n);
    // Zero is normal: LAME holds samples back until it can complete a frame.
    if (n > 0)
        m_file.write(reinterpret_cast<const char *>(m_output.data()), n);
}

void MP3Encoder::finish()
{
    if (m_finished)
        return;
    // Set before the work, so a finish that throws isn't repeated and later writes are ignored.
    m_finished = true;

    unsigned char flushBuffer[kFlushBufferSize] = {};
    const int n = lame_encode_flush(m_lame, flushBuffer, kFlushBufferSize);
    if (n < 0)
        throw EncoderError::encodingFailed(n);
    if (n > 0)
        m_file.write(reinterpret_cast<const char *>(flushBuffer), n);

    unsigned char infoFrame[kInfoFrameBufferSize] = {};
    const size_t m = lame_get_lametag_frame(m_lame, infoFrame, kInfoFrameBufferSize);
    // LAME returns 0 when it has no such frame, and the size it needs when the buffer is too
    // small; neither may be written.
    if (m >= 1 && m <= size_t(kInfoFrameBufferSize)) {
        m_file.seek(m_audioStart);
        m_file.write(reinterpret_cast<const char *>(infoFrame), qint64(m));
    }

    if (m_id3v1Tag) {
        // The information frame left the position near the start, where the tag would overwrite
        // audio.
        m_file.seekToEnd();
        m_file.write(*m_id3v1Tag);
    }
    m_file.close();
}

} // namespace ripwell
