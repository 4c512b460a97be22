/*
 * Encodes 16-bit stereo samples at 44.1 kHz into M4A files through FFmpeg or FLAC files through
 * libFLAC. SystemEncoder picks a writer by format and passes whole frames to it; the writer opens
 * its file on construction, takes any number of write() calls and needs one finish() to complete
 * the file. FFmpeg's functions come from a table filled at first use, while libFLAC is called
 * directly and hands its output back through callbacks that buffer it for a file handle. Failures
 * reach the caller as exceptions.
 */
#include "engine/SystemEncoder.h"

#include "engine/FileHandle.h"
#include "platform/LocalPaths.h"

#include <QFile>
#include <QFileInfo>

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <vector>

namespace ripwell {

namespace {

// The one input layout both writers configure their encoders for; nothing here resamples or
// remixes.
constexpr int kCDSampleRate = 44100;
constexpr int kCDChannels = 2;
constexpr int kCDBitsPerSample = 16;

// FFmpeg is opened when the first AAC or Apple Lossless file is written, not when the program
// starts: its libraries bring some ninety others with them (video codecs, network protocols),
// which would cost every start-up tens of milliseconds for what only a rip in these formats
// needs. The headers are this build's, so the libraries are those of the same major versions.
#define RIPWELL_FFMPEG_FUNCTIONS(F)                                                                                    \
    F(avutil, av_strerror)                                                                                             \
    F(avutil, av_log_set_level)                                                                                        \
    F(avutil, av_strdup)                                                                                               \
    F(avutil, av_opt_set)                                                                                              \
    F(avutil, av_channel_layout_uninit)                                                                                \
    F(avutil, av_channel_layout_copy)                                                                                  \
    F(avutil, av_frame_alloc)                                                                                          \
    F(avutil, av_frame_free)                                                                                           \
    F(avutil, av_frame_get_buffer)                                                                                     \
    F(avutil, av_frame_make_writable)                                                                                  \
    F(avcodec, avcodec_find_encoder)                                                                                   \
    F(avcodec, avcodec_alloc_context3)                                                                                 \
    F(avcodec, avcodec_free_context)                                                                                   \
    F(avcodec, avcodec_open2)                                                                                          \
    F(avcodec, avcodec_parameters_from_context)                                                                        \
    F(avcodec, avcodec_send_frame)                                                                                     \
    F(avcodec, avcodec_receive_packet)                                                                                 \
    F(avcodec, av_packet_alloc)                                                                                        \
    F(avcodec, av_packet_free)                                                                                         \
    F(avcodec, av_packet_unref)                                                                                        \
    F(avcodec, av_packet_rescale_ts)                                                                                   \
    F(avformat, avformat_alloc_output_context2)                                                                        \
    F(avformat, avformat_new_stream)                                                                                   \
    F(avformat, avformat_write_header)                                                                                 \
    F(avformat, avformat_free_context)                                                                                 \
    F(avformat, av_write_frame)                                                                                        \
    F(avformat, av_write_trailer)                                                                                      \
    F(avformat, avio_open)                                                                                             \
    F(avformat, avio_flush)                                                                                            \
    F(avformat, avio_closep)

// Two steps are needed because # turns its argument into text unexpanded: with one step the
// library name would contain "LIBAVCODEC_VERSION_MAJOR" instead of the number.
#define RIPWELL_STRINGIFY_(x) #x
#define RIPWELL_STRINGIFY(x) RIPWELL_STRINGIFY_(x)

// The FFmpeg functions this encoder calls, looked up in the libraries once.
struct FFmpeg {
// Each list entry becomes a member whose type is taken from FFmpeg's own declaration, so calls
// through the table are type-checked like direct ones.
#define RIPWELL_FFMPEG_POINTER(library, function) decltype(&::function) function = nullptr;
    RIPWELL_FFMPEG_FUNCTIONS(RIPWELL_FFMPEG_POINTER)
#undef RIPWELL_FFMPEG_POINTER
    QString failure; // why the libraries or a function could not be had; empty when all are here
};

const FFmpeg &ffmpeg()
{
    // A local static is initialised once even if several threads arrive together. A failed load is
    // kept as well, so it isn't tried again during this run.
    static const FFmpeg loaded = [] {
        FFmpeg f;
        struct Library {
            const char *soname;
            void *handle;
        };
        // Kept open for the rest of the run: the encoder's state lives in them.
        Library avutil{"libavutil.so." RIPWELL_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), nullptr};
        Library avcodec{"libavcodec.so." RIPWELL_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), nullptr};
        Library avformat{"libavformat.so." RIPWELL_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), nullptr};
        for (Library *library : {&avutil, &avcodec, &avformat}) {
            // RTLD_NOW resolves the library's functions here, so an incomplete installation fails
            // at this point and not in the middle of a rip. RTLD_LOCAL keeps its symbols out of
            // lookups by libraries loaded later.
            library->handle = ::dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
            if (!library->handle) {
                // Copied into a QString at once, since a later dl call may replace dlerror()'s
                // text.
                f.failure = QString::fromLocal8Bit(::dlerror());
                return f;
            }
        }
#define RIPWELL_FFMPEG_LOOKUP(library, function)                                                                       \
    f.function = reinterpret_cast<decltype(&::function)>(::dlsym(library.handle, #function));                          \
    if (!f.function) {                                                                                                 \
        f.failure = QStringLiteral("%1 has no %2").arg(QLatin1String(library.soname), QLatin1String(#function));       \
        return f;                                                                                                      \
    }
        // One lookup per list entry, in the local variable that the entry's first argument names.
        // The first missing function ends the lambda with failure set, so an empty failure means
        // that no pointer in the table is null.
        RIPWELL_FFMPEG_FUNCTIONS(RIPWELL_FFMPEG_LOOKUP)
#undef RIPWELL_FFMPEG_LOOKUP
        return f;
    }();
    return loaded;
}

// FFmpeg's functions, or the error that tells why AAC and Apple Lossless can't be written.
const FFmpeg &requireFFmpeg()
{
    const FFmpeg &f = ffmpeg();
    if (!f.failure.isEmpty())
        throw Error(QStringLiteral("AAC and Apple Lossless need FFmpeg’s libraries, which couldn’t be loaded: %1")
                        .arg(f.failure));
    return f;
}

// An FFmpeg failure as a project error: errno-style codes become file errors with the
// operating system's wording, the rest carry FFmpeg's own description.
[[noreturn]] void throwAV(int code, const QString &path, const char *what)
{
    // On Linux AVERROR(e) is simply -e: a full disk (ENOSPC, 28) arrives as -28 and becomes a file
    // error. FFmpeg's own codes are negatives far beyond 4096 and go on to av_strerror().
    if (code < 0 && -code < 4096 && AVERROR(-code) == code)
        throw FileError(-code, path, fileErrorMessage(path, -code, what));
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(code, text, sizeof text);
    throw Error(QStringLiteral("“%1” couldn’t be %2: %3")
                    .arg(QFileInfo(path).fileName(), QString::fromLatin1(what), QString::fromUtf8(text)));
}

// FFmpeg reports statistics and advice on stderr by default; this program keeps no log, and
// every failure that matters arrives as a result code.
void quietLibraryLog()
{
    static std::once_flag once;
    // The level is global to libavutil, so setting it once serves all writers. The table's pointer
    // is used unchecked, so this may run only after requireFFmpeg() has succeeded.
    std::call_once(once, [] { ffmpeg().av_log_set_level(AV_LOG_ERROR); });
}

} // namespace

// One output file being encoded. Implementations open it in their constructor; after finish() a
// writer is good only for destruction. Destroying it earlier frees its resources without
// completing the file.
class SystemEncoder::Writer {
public:
    virtual ~Writer() = default;
    // Takes whole stereo frames of interleaved 16-bit samples.
    virtual void write(const qint16 *samples, qint64 frames) = 0;
    // Encodes what is still held back, completes the file and closes it. Must be called at most
    // once, which SystemEncoder::finish() ensures by giving the writer up first.
    virtual void finish() = 0;
};

namespace {

// AAC or Apple Lossless through libavcodec, in the M4A container of libavformat's "ipod" muxer.
class M4AWriter final : public SystemEncoder::Writer {
public:
    M4AWriter(const EncodingSettings &settings, const QString &path) : m_av(requireFFmpeg()), m_path(path)
    {
        // A throwing constructor runs no destructor, so whatever open() had acquired by then must
        // be released here. If requireFFmpeg() throws, nothing has been acquired yet.
        try {
            open(settings);
        } catch (...) {
            release();
            throw;
        }
    }

    ~M4AWriter() override { release(); }

    // Builds the chain in the order FFmpeg needs: container, stream, codec settings, opened codec,
    // stream parameters, file, header, then the reusable frame and packet. Codec settings count
    // only if made before avcodec_open2(), and the header can't be written until the stream has
    // the codec's parameters.
    void open(const EncodingSettings &settings)
    {
        const QString &path = m_path;
        const bool aac = settings.format == AudioFormat::aac;
        // Null when the installed libavcodec was built without this encoder.
        const AVCodec *codec = m_av.avcodec_find_encoder(aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_ALAC);
        if (!codec)
            throw EncoderError::invalidSettings();

        quietLibraryLog();
        int rc = m_av.avformat_alloc_output_context2(&m_format, nullptr, "ipod", nullptr);
        if (rc < 0 || !m_format)
            throw EncoderError::invalidSettings();
        // The format context frees this string along with itself, so it has to come from FFmpeg's
        // allocator.
        m_format->url = m_av.av_strdup(encodedPath(path).constData());
        // No "Lavf" tool name or time stamps of FFmpeg's own: the tagger decides every item.
        m_format->flags |= AVFMT_FLAG_BITEXACT;

        // The stream belongs to m_format and goes with it, which is why release() doesn't mention
        // it.
        AVStream *stream = m_av.avformat_new_stream(m_format, nullptr);
        m_codec = m_av.avcodec_alloc_context3(codec);
        if (!stream || !m_codec)
            throwAV(AVERROR(ENOMEM), path, "written");
        m_codec->sample_rate = kCDSampleRate;
        // Releases anything the layout may hold before plain assignment overwrites it. The stereo
        // constant owns no memory, so assigning it is enough.
        m_av.av_channel_layout_uninit(&m_codec->ch_layout);
        m_codec->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        // One tick is one sample frame, so time stamps are plain frame counts.
        m_codec->time_base = AVRational{1, kCDSampleRate};
        if (aac) {
            // FFmpeg's AAC encoder takes planar floats and its Apple Lossless encoder planar
            // 16-bit integers. write() chooses its conversion by this field.
            m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
            // The setting counts thousands of bits per second, FFmpeg single bits: 256 becomes
            // 256,000.
            m_codec->bit_rate = settings.aacBitrate * 1000;
            // FFmpeg's own AAC encoder has one bit-rate control: every frame takes what the
            // signal needs within a band around the nominal size, and a bit reservoir pulls
            // the stream back to the nominal rate. That is a constrained variable bit rate, and
            // over a track it is the long-term average too; a strictly constant rate (no frame
            // above the nominal size) isn't offered by the encoder of Debian 12, so all three
            // strategies ask it for the same thing: the chosen rate.
            // The two-loop search is the encoder's best (and default) quantiser.
            m_av.av_opt_set(m_codec->priv_data, "aac_coder", "twoloop", 0);
        } else {
            m_codec->sample_fmt = AV_SAMPLE_FMT_S16P;
        }
        // Such containers keep the codec's setup data in the file's header, not in the packets.
        // The flag makes the encoder supply it as extradata, and it works only if set before the
        // codec is opened.
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        rc = m_av.avcodec_open2(m_codec, codec, nullptr);
        if (rc < 0)
            throw EncoderError::invalidSettings();
        // Passes on what the opened codec settled on, extradata included; the muxer builds its
        // header from the stream's copy.
        rc = m_av.avcodec_parameters_from_context(stream->codecpar, m_codec);
        if (rc < 0)
            throwAV(rc, path, "written");
        // This is only a request: avformat_write_header() may choose another time base, so drain()
        // converts each packet.
        stream->time_base = m_codec->time_base;
        m_stream = stream;

        // "file:" keeps a colon in a folder name from being read as a protocol.
        rc = m_av.avio_open(&m_format->pb, encodedPath(QStringLiteral("file:") + path).constData(), AVIO_FLAG_WRITE);
        if (rc < 0)
            throwAV(rc, path, "created");
        rc = m_av.avformat_write_header(m_format, nullptr);
        if (rc < 0)
            throwAV(rc, path, "written");

        // Zero means that the encoder takes frames of any length, so a length is chosen here.
        // Otherwise each frame except the last must have exactly the codec's size, which is what
        // write() fills up to.
        m_frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 4096;
        m_frame = m_av.av_frame_alloc();
        m_packet = m_av.av_packet_alloc();
        if (!m_frame || !m_packet)
            throwAV(AVERROR(ENOMEM), path, "written");
        // Format, layout and sample count must be set before av_frame_get_buffer(), which works
        // out the size of the planes from them.
        m_frame->format = m_codec->sample_fmt;
        m_frame->sample_rate = kCDSampleRate;
        m_frame->nb_samples = m_frameSize;
        rc = m_av.av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout);
        if (rc < 0 || (rc = m_av.av_frame_get_buffer(m_frame, 0)) < 0)
            throwAV(rc, path, "written");
    }

    // Used by the destructor and after a failed open(), so any of these pointers may be null;
    // FFmpeg's free functions accept that. A non-null pb means that finish() hasn't closed the
    // file. m_format keeps its old value afterwards, so this may run only once per object, and it
    // does: an object whose constructor threw is never destroyed.
    void release()
    {
        m_av.av_frame_free(&m_frame);
        m_av.av_packet_free(&m_packet);
        m_av.avcodec_free_context(&m_codec);
        if (m_format) {
            if (m_format->pb)
                m_av.avio_closep(&m_format->pb);
            m_av.avformat_free_context(m_format);
        }
    }

    // Splits interleaved samples into the left and right planes of one reusable frame and sends it
    // whenever it is full. With a frame size of 1024, a call with 1,500 frames sends one full
    // frame and leaves 476 in m_filled, where the next call continues.
    void write(const qint16 *samples, qint64 frames) override
    {
        while (frames > 0) {
            // The encoder may still hold a reference to the buffer sent last; this gives the frame
            // a buffer of its own in that case. Asking at the start of a frame is enough, because
            // nothing takes a new reference while it fills.
            if (m_filled == 0) {
                const int rc = m_av.av_frame_make_writable(m_frame);
                if (rc < 0)
                    throwAV(rc, m_path, "written");
            }
            // Limited to the room left in the frame, so the loops stay inside the planes and
            // m_filled never passes m_frameSize.
            const qint64 take = std::min<qint64>(frames, m_frameSize - m_filled);
            if (m_codec->sample_fmt == AV_SAMPLE_FMT_FLTP) {
                float *left = reinterpret_cast<float *>(m_frame->data[0]) + m_filled;
                float *right = reinterpret_cast<float *>(m_frame->data[1]) + m_filled;
                // Maps 16-bit samples to the range from -1.0 to just below 1.0: -32768 becomes
                // -1.0 and 16384 becomes 0.5.
                constexpr float scale = 1.0f / 32768.0f;
                for (qint64 i = 0; i < take; ++i) {
                    left[i] = float(samples[2 * i]) * scale;
                    right[i] = float(samples[2 * i + 1]) * scale;
                }
            } else {
                qint16 *left = reinterpret_cast<qint16 *>(m_frame->data[0]) + m_filled;
                qint16 *right = reinterpret_cast<qint16 *>(m_frame->data[1]) + m_filled;
                for (qint64 i = 0; i < take; ++i) {
                    left[i] = samples[2 * i];
                    right[i] = samples[2 * i + 1];
                }
            }
            m_filled += int(take);
            samples += 2 * take;
            frames -= take;
            if (m_filled == m_frameSize)
                sendFrame();
        }
    }

    void finish() override
    {
        // The rest may be shorter than a full frame, which the encoder accepts only as the last
        // one of the stream.
        if (m_filled > 0)
            sendFrame();
        // A null frame announces the end of the input; drain() then collects the packets the
        // encoder was holding back.
        int rc = m_av.avcodec_send_frame(m_codec, nullptr);
        if (rc < 0)
            throwAV(rc, m_path, "written");
        drain();
        // The trailer carries the index of where each packet lies; without it the file can't be
        // played.
        rc = m_av.av_write_trailer(m_format);
        if (rc < 0)
            throwAV(rc, m_path, "written");
        // The trailer's last bytes may still sit in the I/O buffer: flush, then close, and
        // look at both results.
        m_av.avio_flush(m_format->pb);
        // Read before closing, because avio_closep() frees the I/O context and sets pb to null.
        // That null also keeps release() from closing the file a second time.
        const int ioError = m_format->pb->error;
        rc = m_av.avio_closep(&m_format->pb);
        if (ioError < 0)
            throwAV(ioError, m_path, "written");
        if (rc < 0)
            throwAV(rc, m_path, "written");
    }

private:
    // Sends the m_filled samples gathered so far, stamped with their position in the track, and
    // starts the next frame at zero. With full frames of 1024 the stamps run 0, 1024, 2048.
    void sendFrame()
    {
        m_frame->nb_samples = m_filled;
        m_frame->pts = m_nextPTS;
        m_nextPTS += m_filled;
        m_filled = 0;
        const int rc = m_av.avcodec_send_frame(m_codec, m_frame);
        // Back to the full length: if av_frame_make_writable() needs a new buffer, it sizes it by
        // this field, and write() counts on room for m_frameSize samples.
        m_frame->nb_samples = m_frameSize;
        if (rc < 0)
            throwAV(rc, m_path, "written");
        // Emptying the encoder after each frame keeps the next send from being refused with
        // EAGAIN.
        drain();
    }

    void drain()
    {
        for (;;) {
            int rc = m_av.avcodec_receive_packet(m_codec, m_packet);
            // EAGAIN means that the encoder wants more input first, AVERROR_EOF that it has given
            // its last packet after the null frame. Both are the normal way out.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            if (rc < 0)
                throwAV(rc, m_path, "written");
            // Converts from the codec's ticks to those the muxer chose when it wrote the header.
            m_av.av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            rc = m_av.av_write_frame(m_format, m_packet);
            // av_write_frame() leaves the packet's data with the caller, so it is released before
            // the result is examined, on success and failure alike.
            m_av.av_packet_unref(m_packet);
            if (rc < 0)
                throwAV(rc, m_path, "written");
        }
    }

    const FFmpeg &m_av;
    QString m_path;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVStream *m_stream = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    int m_frameSize = 0;
    // Samples per channel already placed in m_frame; the next ones go to this index in both
    // planes.
    int m_filled = 0;
    // Position of the next frame to send, in sample frames since the start of the track.
    int64_t m_nextPTS = 0;
};

// FLAC through libFLAC's stream encoder, writing through our own file handle so that every
// write and seek failure (libFLAC's own file output ignores the result of fclose) is seen.
class FLACWriter final : public SystemEncoder::Writer {
public:
    FLACWriter(const QString &path, qint64 metadataRoom) : m_path(path), m_metadataRoom(metadataRoom)
    {
        try {
            open();
        } catch (...) {
            // The encoder goes first, since it still points to the padding block. The destructor
            // doesn't run after a throw, so this repeats its work.
            if (m_encoder)
                FLAC__stream_encoder_delete(m_encoder);
            m_encoder = nullptr;
            if (m_padding)
                FLAC__metadata_object_delete(m_padding);
            m_padding = nullptr;
            throw;
        }
    }

    void open()
    {
        const QString &path = m_path;
        // An existing file is emptied. Mode 0666 is narrowed by the process's umask, and O_CLOEXEC
        // keeps the descriptor out of programs started meanwhile.
        const int fd = ::open(encodedPath(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Saved at once, because building the message may change errno.
            const int e = errno;
            throw FileError(e, path, fileErrorMessage(path, e, "created"));
        }
        m_file = FileHandle(fd, path);

        m_encoder = FLAC__stream_encoder_new();
        if (!m_encoder)
            throw EncoderError::invalidSettings();
        // The encoder takes these settings only before it is initialised; the chain stops at the
        // first one it refuses.
        bool ok = FLAC__stream_encoder_set_channels(m_encoder, kCDChannels)
            && FLAC__stream_encoder_set_bits_per_sample(m_encoder, kCDBitsPerSample)
            && FLAC__stream_encoder_set_sample_rate(m_encoder, kCDSampleRate)
            && FLAC__stream_encoder_set_compression_level(m_encoder, SystemEncoder::kFLACCompressionLevel)
            && FLAC__stream_encoder_set_streamable_subset(m_encoder, true);
        if (!ok)
            throw EncoderError::invalidSettings();
        // libFLAC always writes a comment block of its own (its vendor string, no comments)
        // after STREAMINFO; a padding block after it makes the two take the room asked for.
        const qint64 ownComments = 4 + 4 + qint64(std::strlen(FLAC__VENDOR_STRING)) + 4;
        // The sum above is block header, vendor length, vendor text and comment count; the 4 taken
        // off here is the padding's own header. With a 32-character vendor text and room for 8,192
        // bytes, the comment block takes 44 and the padding body 8,144.
        const qint64 paddingBody = m_metadataRoom - ownComments - 4;
        // No padding is added when none is wanted, when the room can't hold both block headers and
        // the comments, or when the body exceeds the 24-bit length field of a FLAC block.
        if (m_metadataRoom > 0 && paddingBody >= 0 && paddingBody <= 0xFFFFFF) {
            m_padding = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
            if (!m_padding)
                throw EncoderError::invalidSettings();
            m_padding->length = unsigned(paddingBody);
            if (!FLAC__stream_encoder_set_metadata(m_encoder, &m_padding, 1))
                throw EncoderError::invalidSettings();
        }
        // The encoder never sees the file, only these callbacks and this object. Seek and tell let
        // it return at the end to complete STREAMINFO; the null stands for the metadata callback,
        // which is for outputs that can't seek.
        const auto status = FLAC__stream_encoder_init_stream(
            m_encoder, &FLACWriter::writeCallback, &FLACWriter::seekCallback, &FLACWriter::tellCallback, nullptr, this);
        if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
            // Initialising already sends header bytes to the callbacks, so a file error may lie
            // behind the bad status. It is the more exact answer; without one this call returns
            // and the general error follows.
            rethrowFileFailure();
            throw EncoderError::invalidSettings();
        }
    }

    ~FLACWriter() override
    {
        if (m_encoder)
            FLAC__stream_encoder_delete(m_encoder);
        if (m_padding)
            FLAC__metadata_object_delete(m_padding);
    }
    FLACWriter(const FLACWriter &) = delete;
    FLACWriter &operator=(const FLACWriter &) = delete;

    void write(const qint16 *samples, qint64 frames) override
    {
        // libFLAC wants 32-bit values, so each sample is widened into m_wide, which grows to the
        // largest call and is then reused.
        const size_t values = size_t(frames) * kCDChannels;
        if (m_wide.size() < values)
            m_wide.resize(values);
        for (size_t i = 0; i < values; ++i)
            m_wide[i] = samples[i];
        // The length is in frames, not single values: 588 frames are 1,176 values. libFLAC gathers
        // its own blocks, so no partial frame is kept here as in M4AWriter.
        if (!FLAC__stream_encoder_process_interleaved(m_encoder, m_wide.data(), uint32_t(frames)))
            fail();
    }

    void finish() override
    {
        // Encodes the last block, then seeks back to fill in the stream's totals and checksum in
        // STREAMINFO.
        const bool ok = FLAC__stream_encoder_finish(m_encoder);
        if (!ok)
            fail();
        // The bytes sent last are usually too few to have triggered a flush in writeCallback().
        flush();
        if (m_ioErrno)
            fail();
        m_file.close();
    }

private:
    // libFLAC delivers its output in small pieces, which are gathered into larger writes. The size
    // is tested after appending, so the buffer can exceed this by part of a piece.
    static constexpr size_t kBufferSize = 256 * 1024;

    // File errors must not pass as exceptions through libFLAC's C code. The callbacks therefore
    // store the error number and return a failure status; fail() turns it into an exception once
    // control is back in this class.
    static FLAC__StreamEncoderWriteStatus writeCallback(const FLAC__StreamEncoder *, const FLAC__byte buffer[],
                                                        size_t bytes, uint32_t, uint32_t, void *data)
    {
        auto *self = static_cast<FLACWriter *>(data);
        self->m_buffer.insert(self->m_buffer.end(), buffer, buffer + bytes);
        if (self->m_buffer.size() >= kBufferSize && !self->flush())
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }

    static FLAC__StreamEncoderSeekStatus seekCallback(const FLAC__StreamEncoder *, FLAC__uint64 offset, void *data)
    {
        auto *self = static_cast<FLACWriter *>(data);
        // Buffered bytes belong at the current position, so they have to be written before it
        // moves.
        if (!self->flush())
            return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        try {
            self->m_file.seek(offset);
        } catch (const FileError &error) {
            self->m_ioErrno = error.errnoValue();
            return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        }
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamEncoderTellStatus tellCallback(const FLAC__StreamEncoder *, FLAC__uint64 *offset, void *data)
    {
        auto *self = static_cast<FLACWriter *>(data);
        // The encoder must see the position as if nothing were buffered: 1,000 bytes in the file
        // and 200 waiting make 1,200.
        try {
            *offset = self->m_file.offset() + self->m_buffer.size();
        } catch (const FileError &error) {
            self->m_ioErrno = error.errnoValue();
            return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
        }
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    bool flush()
    {
        // Even with nothing to write, an earlier error is still reported.
        if (m_buffer.empty())
            return m_ioErrno == 0;
        try {
            m_file.write(reinterpret_cast<const char *>(m_buffer.data()), qint64(m_buffer.size()));
            m_buffer.clear();
        } catch (const FileError &error) {
            m_ioErrno = error.errnoValue();
            // Dropped on failure too, as part of it may already be in the file and writing it
            // again would repeat those bytes.
            m_buffer.clear();
            return false;
        }
        return m_ioErrno == 0;
    }

    void rethrowFileFailure()
    {
        // Returns normally when no file error was recorded, leaving the caller to report its own.
        if (m_ioErrno)
            throw FileError(m_ioErrno, m_path, fileErrorMessage(m_path, m_ioErrno, "written"));
    }

    [[noreturn]] void fail()
    {
        // A file error goes first, because the encoder's state would only say that a callback
        // failed.
        rethrowFileFailure();
        const auto state = FLAC__stream_encoder_get_state(m_encoder);
        throw Error(QStringLiteral("“%1” couldn’t be written: %2")
                        .arg(QFileInfo(m_path).fileName(), QString::fromLatin1(FLAC__StreamEncoderStateString[state])));
    }

    QString m_path;
    // Bytes wanted for the comment and padding blocks together, their headers included.
    qint64 m_metadataRoom = 0;
    FileHandle m_file;
    FLAC__StreamEncoder *m_encoder = nullptr;
    // The encoder refers to the block until it is deleted.
    FLAC__StreamMetadata *m_padding = nullptr;
    std::vector<FLAC__int32> m_wide;
    std::vector<FLAC__byte> m_buffer;
    // Zero until a file operation fails and never reset, since one failed write spoils the whole
    // file.
    int m_ioErrno = 0;
};

} // namespace

// The extension is compared with the format before a writer is made, so a mismatch is refused
// without creating or emptying a file. The room for metadata matters to FLAC alone.
SystemEncoder::SystemEncoder(const EncodingSettings &settings, const QUrl &fileURL, qint64 metadataRoom)
{
    const QString path = localPath(fileURL);
    // The part after the last dot in lower case, so "01.Song.M4A" passes as "m4a".
    const QString extension = QFileInfo(path).suffix().toLower();
    switch (settings.format) {
    case AudioFormat::aac:
    case AudioFormat::alac:
        if (extension != QLatin1String("m4a"))
            throw EncoderError::invalidSettings();
        m_file = std::make_unique<M4AWriter>(settings, path);
        break;
    case AudioFormat::flac:
        if (extension != QLatin1String("flac"))
            throw EncoderError::invalidSettings();
        m_file = std::make_unique<FLACWriter>(path, metadataRoom);
        break;
    case AudioFormat::mp3:
        throw EncoderError::invalidSettings();
    }
}

// Defined here because destroying the owned Writer needs its full type.
SystemEncoder::~SystemEncoder() = default;

// The count is of single values over both channels: 1,176 values are 588 frames, and an odd last
// value is ignored.
void SystemEncoder::write(const qint16 *samples, qint64 count)
{
    if (!samples || count < 2 || !m_file)
        return;
    m_file->write(samples, count / 2);
}

void SystemEncoder::finish()
{
    // A second call ends here. On the first, the local pointer destroys the writer on the way out,
    // even when its finish() throws.
    if (!m_file)
        return;
    // Whatever finishing answers, the writer is done with: later writes do nothing.
    std::unique_ptr<Writer> writer = std::move(m_file);
    writer->finish();
}

} // namespace ripwell
