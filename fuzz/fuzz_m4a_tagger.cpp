// An M4A file exported with an album's tags in place of its own metadata.
#include "FuzzInput.h"
#include "SampleAlbum.h"

#include "engine/M4ATagger.h"

#include <QDir>
#include <QUrl>

using namespace ripwell;

// An Error from the exporter counts as a normal answer to a malformed file and ends the run
// quietly; any other exception escapes and stops the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Album and items don't depend on the input, so they are built on the first run and reused.
    static const AlbumInfo album = fuzz::sampleAlbum();
    static const QList<M4ATagger::Item> items = M4ATagger::metadataItems(album, album.tracks.at(1), std::nullopt);
    const QString source = fuzz::writeScratchFile(QStringLiteral("source.m4a"), fuzz::inputBytes(data, size));
    const QString destination = QDir(fuzz::scratchFolder()).filePath(QStringLiteral("01 Track.m4a"));
    try {
        M4ATagger::exportWithMetadata(QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination), items);
    } catch (const Error &) {
    }
    return 0;
}
