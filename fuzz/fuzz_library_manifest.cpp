// The library's own JSON files: the manifest of the library folder and an album's statistics.
#include "FuzzInput.h"

#include "library/AlbumStatsFile.h"
#include "library/LibraryManifest.h"

using namespace ripwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json = fuzz::inputBytes(data, size);
    if (const std::optional<LibraryManifest> manifest = LibraryManifest::decode(json))
        (void)manifest->encode();
    if (const std::optional<AlbumStats> stats = AlbumStats::decode(json))
        (void)stats->encode();
    return 0;
}
