/*
 * Reads a track to its end, moving the offset on by what each read gave, so a short read neither
 * skips nor repeats bytes.
 */
#include "support/TrackReading.h"

#include <span>

namespace ripwell::testsupport {

QByteArray readWholeTrack(TrackReader &reader, qint64 blockSize)
{
    QByteArray out;
    QByteArray block(blockSize, '\0');
    for (qint64 at = 0;;) {
        const qint64 n = reader.read(std::span<char>(block.data(), size_t(block.size())), at);
        if (n == 0)
            break;
        out += block.left(n);
        at += n;
    }
    return out;
}

} // namespace ripwell::testsupport
