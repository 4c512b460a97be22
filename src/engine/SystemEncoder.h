#pragma once

#include "engine/EncodingSettings.h"
#include "engine/TrackEncoder.h"

#include <QUrl>

#include <memory>

namespace ripwell {

// Writes AAC or Apple Lossless in an M4A file (FFmpeg's encoders and muxer) or FLAC (libFLAC):
// always 16 bits, 44,100 Hz, two channels. The container is the one the extension of the file
// names ("m4a" or "flac"); the file is tagged afterwards.
class SystemEncoder final : public TrackEncoder {
public:
    // Creates (or replaces) the file. Throws EncoderError::invalidSettings for an MP3 request or
    // a format that doesn't fit the extension, Error/FileError when the encoder or the file
    // can't be opened.
    SystemEncoder(const EncodingSettings &settings, const QUrl &fileURL);
    ~SystemEncoder() override;

    void write(const qint16 *samples, qint64 count) override;
    // Drains the encoder, writes the container's index and closes the file; any failure on the
    // way is thrown. Afterwards (even after a failure) writes do nothing.
    void finish() override;

    // libFLAC's compression level for FLAC output: its own default, a balance of size and speed.
    static constexpr int kFLACCompressionLevel = 5;

    class Writer;

private:
    std::unique_ptr<Writer> m_file;
};

} // namespace ripwell
