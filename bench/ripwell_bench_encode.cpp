// Encoder throughput: the same 60 seconds of synthesized CD audio through each encoder, fed in
// the rip engine's 75,264-byte blocks, timed against the command-line encoders at the same
// settings on the same audio. Prints realtime factors (seconds of audio per second of work)
// and the ratio to the command-line tool (above 1: faster than the tool).

#include "support/CueBinFixture.h"
#include "support/EncodedFileFixture.h"

#include "engine/AlbumInfo.h"
#include "engine/FLACTagger.h"
#include "engine/M4ATagger.h"
#include "engine/MP3Encoder.h"
#include "engine/SystemEncoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <memory>

using namespace ripwell;
using ripwell::testsupport::EncodedFileFixture;
using ripwell::testsupport::waveFile;

namespace {

// Times each row of a table of cases on the same PCM, once per turn through encodeOnce in this
// process and once through runTool as a child process. main keeps the PCM in memory for our side
// and writes it to a WAV for the tools, so a tool's time includes starting up and reading that
// file, and ours does not. The lowest time of each side becomes a realtime factor. The tagging
// part at the end works on the FLAC file that the table leaves behind, so it has to come after the
// loop.
constexpr double kSeconds = 60.0;
// A multiple of 4, so each full block holds whole stereo frames of 16-bit samples: 75264 / 4 =
// 18816 frames.
constexpr qint64 kBlockBytes = 75264;
constexpr int kRuns = 5; // best of, ours and the tool's runs taking turns

// One row of the table: our settings and the command line that stands against them. The tool is a
// bare program name, looked up on the search path when its row comes up.
struct Case {
    const char *name;
    EncodingSettings settings;
    QString tool;
    QStringList toolArguments; // "IN" and "OUT" are replaced by the files
};

// Wall time of a single call, in seconds. main uses this instead of best() where two sides have to
// alternate.
double timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

// Runs the work kRuns times in a row and keeps the lowest time, for steps that have no tool to
// alternate with. The starting value of 1e9 seconds is only there to lose against the first real
// time.
double best(const std::function<void()> &work)
{
    double fastest = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        fastest = std::min(fastest, timer.nsecsElapsed() / 1e9);
    }
    return fastest;
}

// Builds, feeds, finishes and destroys the encoder within one call, so all four are part of the
// measured time. At 176,400 bytes a second, 60 s is 10,584,000 bytes: 140 full blocks and a last
// one of 47,040, which the min() below cuts to size.
void encodeOnce(const EncodingSettings &settings, const QString &path, const QByteArray &audio)
{
    std::unique_ptr<TrackEncoder> encoder;
    if (settings.format == AudioFormat::mp3)
        encoder = std::make_unique<MP3Encoder>(settings, QUrl::fromLocalFile(path), QByteArray(), std::nullopt);
    else
        encoder = std::make_unique<SystemEncoder>(settings, QUrl::fromLocalFile(path));
    for (qint64 offset = 0; offset < audio.size(); offset += kBlockBytes) {
        const qint64 length = std::min(kBlockBytes, audio.size() - offset);
        // The count is of 16-bit values with both channels counted, not of bytes or frames: a full
        // block of 75264 bytes is passed as 37632.
        encoder->write(reinterpret_cast<const qint16 *>(audio.constData() + offset), length / 2);
    }
    encoder->finish();
}

// Blocks until the tool ends, however long it takes.
bool runTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    // The tool's error messages go straight to our stderr, while its standard output stays in the
    // QProcess and out of the printed table.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(tool, arguments);
    // waitForFinished is also false when the program could not be started. The exit code means
    // something only after a normal exit, so that is tested first.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(tool));
        return false;
    }
    return true;
}

// Keeps the first three fields, the averages over 1, 5 and 15 minutes: "0.52 0.58 0.59 3/602
// 12345" becomes "0.52 0.58 0.59".
QByteArray loadAverage()
{
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program takes no options, so one argument of whatever kind ends it here: a request for
    // help with status 0, anything else with 2.
    if (app.arguments().size() > 1) {
        const bool help =
            app.arguments().at(1) == QLatin1String("--help") || app.arguments().at(1) == QLatin1String("-h");
        std::fprintf(help ? stdout : stderr,
                     "usage: ripwell-bench-encode\n"
                     "Encodes the same synthesized audio with every encoder of the program and with the\n"
                     "reference command-line encoders, and prints the times side by side.\n");
        return help ? 0 : 2;
    }
    QTemporaryDir dir;
    const QByteArray audio = EncodedFileFixture::synthesizedAudio(kSeconds);
    const QString wav = dir.filePath("in.wav");
    {
        // The inner scope closes the file, which flushes it to disk before a tool opens it.
        QFile file(wav);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(waveFile(audio));
    }

    // Starts from default-built settings, so the rows marked as default follow whatever
    // EncodingSettings defaults to.
    const auto with = [](AudioFormat format, const std::function<void(EncodingSettings &)> &change = {}) {
        EncodingSettings s;
        s.format = format;
        if (change)
            change(s);
        return s;
    };
    // Shared start of the ffmpeg rows. -y is needed because every turn after the first writes over
    // the file of the turn before.
    const QStringList ffmpeg{"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-threads", "1", "-i", "IN"};
    const QList<Case> cases{
        {"MP3 VBR V0 q2 (default)", with(AudioFormat::mp3), "lame", {"--quiet", "-V", "0", "-q", "2", "IN", "OUT"}},
        {"MP3 CBR 320 q2 (preset)",
         with(AudioFormat::mp3, [](EncodingSettings &s) { s.mp3Mode = MP3Mode::cbr; }),
         "lame",
         {"--quiet", "--cbr", "-b", "320", "-q", "2", "IN", "OUT"}},
        {"MP3 VBR V0 q0 (slowest)",
         with(AudioFormat::mp3, [](EncodingSettings &s) { s.mp3AlgorithmQuality = 0; }),
         "lame",
         {"--quiet", "-V", "0", "-q", "0", "IN", "OUT"}},
        {"AAC 256 cVBR (default)", with(AudioFormat::aac), "ffmpeg",
         ffmpeg + QStringList{"-c:a", "aac", "-b:a", "256k", "-aac_coder", "twoloop", "-f", "ipod", "OUT"}},
        {"AAC 320 (heaviest)",
         with(AudioFormat::aac,
              [](EncodingSettings &s) {
                  s.aacBitrate = 320;
                  s.aacMode = AACMode::constantBitrate;
              }),
         "ffmpeg", ffmpeg + QStringList{"-c:a", "aac", "-b:a", "320k", "-aac_coder", "twoloop", "-f", "ipod", "OUT"}},
        {"Apple Lossless", with(AudioFormat::alac), "ffmpeg",
         ffmpeg + QStringList{"-c:a", "alac", "-f", "ipod", "OUT"}},
        {"FLAC (level 5)",
         with(AudioFormat::flac),
         "flac",
         {"--silent", "-f", "-5", "--no-seektable", "--padding=0", "-o", "OUT", "IN"}},
    };

    std::printf("%.0f s of CD audio, best of %d runs each, one thread; load average at start: %s\n", kSeconds, kRuns,
                loadAverage().constData());
    std::printf("%-26s %10s %10s %8s\n", "encoder", "ours (x)", "tool (x)", "ratio");
    for (const Case &c : cases) {
        const QString extension = EncodedFileFixture::extensionFor(c.settings.format);
        const QString ours = dir.filePath("ours." + extension);
        const QString theirs = dir.filePath("tool." + extension);
        const QString tool = QStandardPaths::findExecutable(c.tool);
        QStringList arguments = c.toolArguments;
        // The anchors limit the replacement to arguments that are exactly the placeholder; a
        // longer argument containing those letters stays as it is.
        arguments.replaceInStrings(QRegularExpression("^IN$"), wav);
        arguments.replaceInStrings(QRegularExpression("^OUT$"), theirs);
        // Taking turns spreads any load from elsewhere on the machine over both sides.
        double ourTime = 1e9;
        // Zero marks a tool that was not found, and the row then prints dashes in place of its
        // figures.
        double toolTime = tool.isEmpty() ? 0 : 1e9;
        for (int run = 0; run < kRuns; ++run) {
            ourTime = std::min(ourTime, timed([&] { encodeOnce(c.settings, ours, audio); }));
            if (!tool.isEmpty())
                toolTime = std::min(toolTime, timed([&] { runTool(tool, arguments); }));
        }
        const double ourFactor = kSeconds / ourTime;
        if (toolTime > 0) {
            // The ratio printed below equals toolTime / ourTime: 60 s encoded in 0.5 s is 120x,
            // and against a tool at 80x that gives 1.50.
            const double toolFactor = kSeconds / toolTime;
            std::printf("%-26s %9.1fx %9.1fx %8.2f   (%lld vs %lld bytes)\n", c.name, ourFactor, toolFactor,
                        ourFactor / toolFactor, QFileInfo(ours).size(), QFileInfo(theirs).size());
        } else {
            std::printf("%-26s %9.1fx %10s %8s\n", c.name, ourFactor, "-", "-");
        }
    }

    // Tagging after encoding: the FLAC metadata rewrite and the M4A export.
    const AlbumInfo album = EncodedFileFixture::sampleAlbum();
    const auto artwork = EncodedFileFixture::sampleArtwork(1400, 1400);
    const QString flac = dir.filePath("ours.flac");
    // Each run tags the same file again, so all but the first meet one that already carries the
    // tags.
    const double flacTag = best([&] { FLACTagger::tag(album, album.tracks[0], artwork, QUrl::fromLocalFile(flac)); });
    // Encoded anew so that the export below starts from Apple Lossless, whatever the table last
    // left under this name.
    encodeOnce(with(AudioFormat::alac), dir.filePath("ours.m4a"), audio);
    // The source stays untouched and each run writes tagged.m4a. Building the metadata items is
    // inside the timed work too.
    const double m4aTag = best([&] {
        M4ATagger::exportWithMetadata(QUrl::fromLocalFile(dir.filePath("ours.m4a")),
                                      QUrl::fromLocalFile(dir.filePath("tagged.m4a")),
                                      M4ATagger::metadataItems(album, album.tracks[0], artwork));
    });
    std::printf("FLAC tag rewrite (%lld bytes): %.1f ms; M4A export of Apple Lossless (%lld bytes): %.1f ms\n",
                QFileInfo(flac).size(), flacTag * 1000, QFileInfo(dir.filePath("tagged.m4a")).size(), m4aTag * 1000);
    return 0;
}
