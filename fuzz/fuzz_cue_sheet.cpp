// A CUE sheet opened by the disc loader, beside a small image "disc.bin" of 1,000 sectors.
#include "FuzzInput.h"

#include "engine/AudioDisc.h"

#include <QUrl>

using namespace ripwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString image = fuzz::writeScratchFile(QStringLiteral("disc.bin"), QByteArray(1000 * 2352, '\0'));
    (void)image;
    const QString sheet = fuzz::writeScratchFile(QStringLiteral("disc.cue"), fuzz::inputBytes(data, size));
    try {
        const AudioDisc disc = AudioDisc::load(QUrl::fromLocalFile(sheet));
        (void)disc.id();
    } catch (const Error &) {
    }
    return 0;
}
