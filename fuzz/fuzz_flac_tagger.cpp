// A FLAC file whose metadata blocks are rewritten with an album's tags and a cover.
#include "FuzzInput.h"
#include "SampleAlbum.h"

#include "engine/FLACTagger.h"

#include <QUrl>

using namespace ripwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const AlbumInfo album = fuzz::sampleAlbum();
    static const QByteArray cover = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(60, 'j');
    const QString path = fuzz::writeScratchFile(QStringLiteral("01 Track.flac"), fuzz::inputBytes(data, size));
    try {
        FLACTagger::tag(album, album.tracks.at(1), cover, QUrl::fromLocalFile(path));
    } catch (const Error &) {
    }
    return 0;
}
