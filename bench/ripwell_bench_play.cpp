// First-play benchmark: how long the main thread stops answering when the player plays its first
// item, in a process of its own each time.
//
//   ripwell-bench-play [--runs N] [--registry cold|warm]
//
// Each run starts this program again, which loads a short WAV file into the application's sound
// output and plays it, and prints two figures: how long the load and play calls took, and the
// longest time the event loop went without turning from the first call until a second after it
// (the window would not have answered for that long). Runs of "unprepared" press Play at once;
// runs of "prepared" let the output get ready first, as the program does once it is idle. With a
// cold registry (the default) each run starts with no media plugin registry, as on the first
// start in a new session; with a warm one they share a registry that the first run made. Prints
// the minimum, median and maximum of each figure. Needs no display (the offscreen platform).

#include "platform/MediaPlayerBackend.h"
#include "support/CueBinFixture.h"
#include "support/EncodedFileFixture.h"
#include "BenchArguments.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ripwell;
using ripwell::testsupport::EncodedFileFixture;
using ripwell::testsupport::waveFile;

namespace {

// One run, in this process: prints "<call ms> <longest stall ms>".
int runOnce(const QString &file, bool prepared)
{
    MediaPlayerBackend backend;
    if (prepared) {
        backend.prepare();
        QElapsedTimer waited;
        waited.start();
        while (!backend.isPrepared() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // The event loop's turns, one each millisecond when nothing holds it up.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTurn = 0;
    qint64 longest = 0;
    QTimer turns;
    turns.setInterval(1);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTurn);
        lastTurn = now;
    });
    turns.start();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);

    longest = 0;
    lastTurn = clock.nsecsElapsed();
    const qint64 before = clock.nsecsElapsed();
    backend.load(QUrl::fromLocalFile(file));
    backend.play();
    const qint64 call = clock.nsecsElapsed() - before;
    longest = std::max(longest, clock.nsecsElapsed() - lastTurn);
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    std::printf("%.1f %.1f\n", call / 1e6, longest / 1e6);
    return 0;
}

struct Figures {
    std::vector<double> call;
    std::vector<double> stall;
};

void print(const char *name, std::vector<double> values)
{
    if (values.empty()) {
        std::printf("  %-28s no runs\n", name);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("  %-28s min %8.1f  median %8.1f  max %8.1f ms\n", name, values.front(), values[values.size() / 2],
                values.back());
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList args = [&] {
        QStringList list;
        for (int i = 0; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::printf("usage: ripwell-bench-play [--runs N] [--registry cold|warm]\n"
                    "Times how long the main thread stalls on the first play, with and without the sound\n"
                    "output made ready ahead, each run in a process of its own.\n");
        return 0;
    }
    if (args.size() > 3 && args.at(1) == QLatin1String("--one")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return runOnce(args.at(2), args.at(3) == QLatin1String("prepared"));
    }
    QCoreApplication app(argc, argv);
    const int runs = std::max(1, bench::argument(args, QStringLiteral("--runs"), QStringLiteral("5")).toInt());
    const bool cold =
        bench::argument(args, QStringLiteral("--registry"), QStringLiteral("cold")) != QLatin1String("warm");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tone.wav"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(waveFile(EncodedFileFixture::synthesizedAudio(2))) < 0)
            return 1;
    }
    std::printf("first play, %s registry, %d runs each\n", cold ? "cold" : "warm", runs);
    for (const char *mode : {"unprepared", "prepared"}) {
        Figures figures;
        for (int run = 0; run < runs; ++run) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            const QString registry = cold ? dir.filePath(QStringLiteral("registry-%1-%2.bin").arg(mode).arg(run))
                                          : dir.filePath(QStringLiteral("registry.bin"));
            env.insert(QStringLiteral("GST_REGISTRY"), registry);
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--one"), file, QString::fromLatin1(mode)});
            if (!child.waitForFinished(120000) || child.exitCode() != 0)
                continue;
            const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
            if (fields.size() != 2)
                continue;
            figures.call.push_back(fields.at(0).toDouble());
            figures.stall.push_back(fields.at(1).toDouble());
        }
        std::printf("%s\n", mode);
        print("load and play calls", figures.call);
        print("longest stall of the loop", figures.stall);
    }
    return 0;
}
