// A track file of an audio-CD volume: its AIFF or AIFC header, then a read of its first and last
// sectors.
#include "FuzzInput.h"

#include "engine/AIFFReader.h"

#include <QUrl>

#include <vector>

using namespace ripwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeScratchFile(QStringLiteral("1 Track.aiff"), fuzz::inputBytes(data, size));
    try {
        AIFFReader reader(QUrl::fromLocalFile(path));
        std::vector<char> sector(2352);
        reader.read(sector, 0);
        if (reader.dataLength() > qint64(sector.size()))
            reader.read(sector, reader.dataLength() - qint64(sector.size()));
    } catch (const Error &) {
    }
    return 0;
}
