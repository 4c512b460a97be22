// A CUE sheet opened by the disc loader, beside a small image "disc.bin" of 1,000 sectors and a
// WAVE file "disc.wav" of 500.
#include "FuzzInput.h"

#include "engine/AudioDisc.h"
#include "support/CueBinFixture.h"

#include <QUrl>

using namespace ripwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString image = fuzz::writeScratchFile(QStringLiteral("disc.bin"), QByteArray(1000 * 2352, '\0'));
    static const QString wave =
        fuzz::writeScratchFile(QStringLiteral("disc.wav"), testsupport::waveFile(QByteArray(500 * 2352, '\0')));
    (void)image;
    (void)wave;
    const QString sheet = fuzz::writeScratchFile(QStringLiteral("disc.cue"), fuzz::inputBytes(data, size));
    try {
        const AudioDisc disc = AudioDisc::load(QUrl::fromLocalFile(sheet));
        (void)disc.id();
    } catch (const Error &) {
    }
    return 0;
}
