// Prints how fast the track readers deliver a track in the rip's block size: the volume's AIFF
// file (one thread per read attempt, page cache dropped behind every read) and the same audio as
// sectors of a CUE/BIN image.
#include "engine/AudioDisc.h"
#include "engine/TrackReader.h"
#include "support/CDVolumeFixture.h"
#include "support/CueBinFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

constexpr qint64 kBlock = 32 * 2352;

void measure(const char *label, const AudioDisc::Track &track)
{
    QByteArray block(kBlock, '\0');
    double best = 0;
    qint64 bytes = 0;
    for (int round = 0; round < 3; ++round) {
        const auto reader = makeTrackReader(track);
        QElapsedTimer timer;
        timer.start();
        qint64 at = 0;
        for (qint64 n; (n = reader->read(std::span<char>(block.data(), size_t(block.size())), at)) > 0;)
            at += n;
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        bytes = at;
        const double rate = double(at) / TrackReader::bytesPerSecond / seconds;
        best = std::max(best, rate);
    }
    std::printf("%-28s %8.1f MB  %8.0f× real time (best of 3)\n", label, double(bytes) / 1e6, best);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() > 1) {
        const bool help =
            app.arguments().at(1) == QLatin1String("--help") || app.arguments().at(1) == QLatin1String("-h");
        std::fprintf(help ? stdout : stderr,
                     "usage: ripwell-bench-trackreader\n"
                     "Reads a five-minute track from an audio-CD volume folder and from a CUE/BIN image\n"
                     "and prints how fast each reader delivers it.\n");
        return help ? 0 : 2;
    }
    QTemporaryDir dir;
    // One track of five minutes.
    const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, {5 * 60 * 75});
    const CDVolume volume = writeCDVolume(dir.filePath(QStringLiteral("volume")), disc);
    const CueBinImage image = writeCueBin(dir.filePath(QStringLiteral("image")), disc);

    measure("AIFF track file", AudioDisc::load(volume.url).tracks.first());
    measure("CUE/BIN sectors", AudioDisc::load(QUrl::fromLocalFile(image.cuePath)).tracks.first());
    return 0;
}
