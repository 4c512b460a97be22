// A music file in the library, checked for whether this program encoded it: the first byte picks
// the kind of file (MP3 with its ID3 reader, M4A, FLAC), the rest is the file.
#include "FuzzInput.h"

#include "library/EncoderCheck.h"

#include <QUrl>

using namespace ripwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const char *const extensions[] = {"mp3", "m4a", "flac"};
    const QString name = QStringLiteral("01 Track.") + QLatin1String(extensions[data[0] % 3]);
    const QUrl url = QUrl::fromLocalFile(fuzz::writeScratchFile(name, fuzz::inputBytes(data + 1, size - 1)));
    (void)isEncodedByThisAppBlocking(url);
    if (data[0] % 3 == 0)
        (void)readID3EncoderSetting(url);
    return 0;
}
