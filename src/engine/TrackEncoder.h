#pragma once

#include "engine/Error.h"

#include <QtGlobal>

namespace ripwell {

enum class EncoderErrorCode { encodingFailed, invalidSettings };

// A failure of an encoder itself; file-system failures arrive as FileError instead.
class EncoderError : public CodedError<EncoderErrorCode> {
public:
    // `lameResult` is LAME's negative result code for encodingFailed.
    explicit EncoderError(Code code, qint32 lameResult = 0);
    static EncoderError encodingFailed(qint32 lameResult) { return EncoderError(Code::encodingFailed, lameResult); }
    static EncoderError invalidSettings() { return EncoderError(Code::invalidSettings); }

    qint32 lameResult() const noexcept { return m_lameResult; }
    static QString messageFor(Code code, qint32 lameResult = 0);

private:
    qint32 m_lameResult;
};

// What the rip engine feeds one track's audio into: CD audio (44,100 Hz, two channels,
// interleaved signed 16-bit samples in native order), block after block, then finish() once.
// The encoder is destroyed afterwards; destroying it without finish() leaves an incomplete file
// that the caller removes.
class TrackEncoder {
public:
    virtual ~TrackEncoder() = default;

    // Encodes `count` 16-bit values (a stereo frame is two). A null pointer or a count below 2
    // is ignored; an odd count drops its last value. Throws EncoderError or FileError.
    virtual void write(const qint16 *samples, qint64 count) = 0;

    // Completes and closes the file. Throws when the file can't be completed (a full disk, an
    // I/O error while writing the last frames, the index or the closing), so that a damaged file
    // is never taken for a finished one. Later writes do nothing.
    virtual void finish() = 0;
};

} // namespace ripwell
