// Prints how long loading a disc image takes whose WAVE file puts many megabytes of empty chunks
// before its audio (eight bytes each), and what the load answers.
//
//   ripwell-bench-wavewalk [--mebibytes N]
//       N megabytes of empty chunks (default 64), then the format chunk and one second of audio.

#include "engine/AudioDisc.h"
#include "engine/Error.h"
#include "support/CDVolumeFixture.h"
#include "support/CueBinFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace ripwell;
using namespace ripwell::testsupport;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    qint64 mebibytes = 64;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool ok = false;
        if (arguments.at(i) == QLatin1String("--mebibytes") && i + 1 < arguments.size())
            mebibytes = arguments.at(++i).toLongLong(&ok);
        if (!ok || mebibytes < 0) {
            const bool help = arguments.at(i) == QLatin1String("--help") || arguments.at(i) == QLatin1String("-h");
            std::fprintf(help ? stdout : stderr,
                         "usage: ripwell-bench-wavewalk [--mebibytes N]\n"
                         "Loads a disc image whose WAVE file has N MiB (default 64) of empty chunks before its\n"
                         "audio and prints how long the load took and what it answered.\n");
            return help ? 0 : 2;
        }
    }

    QTemporaryDir dir;
    const int chunks = int(mebibytes * 1024 * 1024 / 8);
    WaveShape shape;
    shape.emptyChunks = chunks;
    writeFile(dir.filePath(QStringLiteral("disc.wav")), waveFile(QByteArray(75 * kBytesPerSector, '\x11'), shape));
    const QString cue = dir.filePath(QStringLiteral("disc.cue"));
    writeFile(cue, "FILE \"disc.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");

    QElapsedTimer timer;
    timer.start();
    QString answer;
    try {
        const AudioDisc disc = AudioDisc::load(QUrl::fromLocalFile(cue));
        answer = QStringLiteral("loaded, %1 track(s)").arg(disc.tracks.size());
    } catch (const Error &error) {
        answer = QStringLiteral("refused: ") + error.message();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("%lld MiB of empty chunks (%d chunks): %.3f s\n%s\n", mebibytes, chunks, seconds,
                answer.toLocal8Bit().constData());
    return 0;
}
