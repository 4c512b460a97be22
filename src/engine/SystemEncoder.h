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
    // For FLAC, `metadataRoom` is the size of the metadata blocks the file will end up with after
    // its STREAMINFO (FLACTagger::metadataBlocks): the encoder pads its own blocks to exactly that
    // size, so that the tags can be written in place. 0 leaves no room.
    SystemEncoder(const EncodingSettings &settings, const QUrl &fileURL, qint64 metadataRoom = 0);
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
