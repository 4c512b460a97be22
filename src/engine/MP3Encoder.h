#pragma once

#include "engine/EncodingSettings.h"
#include "engine/FileHandle.h"
#include "engine/TrackEncoder.h"

#include <QByteArray>
#include <QUrl>

#include <optional>
#include <vector>

struct lame_global_struct;

namespace ripwell {

// Encodes with LAME and writes the whole MP3 file itself: the ready-made ID3v2 tag first, the
// MP3 frames (LAME's information frame rewritten over the first one at the end), and the
// optional 128-byte ID3v1 tag last.
class MP3Encoder final : public TrackEncoder {
public:
    // Creates (or replaces) the file with the ID3v2 bytes as its whole content. Throws
    // EncoderError::invalidSettings when LAME refuses the settings, FileError otherwise.
    MP3Encoder(const EncodingSettings &settings, const QUrl &fileURL, const QByteArray &id3v2Tag,
               std::optional<QByteArray> id3v1Tag);
    ~MP3Encoder() override;
    MP3Encoder(const MP3Encoder &) = delete;
    MP3Encoder &operator=(const MP3Encoder &) = delete;

    void write(const qint16 *samples, qint64 count) override;
    void finish() override;

    // Where the MP3 frames begin: the length of the ID3v2 tag.
    quint64 audioStart() const { return m_audioStart; }

    // LAME's worst-case output for one flush, and the largest information frame it writes.
    static constexpr int kFlushBufferSize = 7200;
    static constexpr int kInfoFrameBufferSize = 2880;
    // LAME's worst case for a block of `frames` stereo frames.
    static constexpr qint64 outputSizeNeeded(qint64 frames) { return frames * 5 / 4 + 7200; }

private:
    lame_global_struct *m_lame = nullptr;
    FileHandle m_file;
    quint64 m_audioStart = 0;
    std::optional<QByteArray> m_id3v1Tag;
    std::vector<unsigned char> m_output;
    bool m_finished = false;
};

} // namespace ripwell
