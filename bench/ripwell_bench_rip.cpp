// Rips a whole disc and prints how fast it went, or rips any volume once from the command line.
//
//   ripwell-bench-rip [--minutes N] [--repeat R]
//       builds an N-minute (default 60), 12-track folder volume and the same audio as a CUE/BIN
//       image, rips each format with verification off and on into a temporary library and prints,
//       per run, wall time, realtime factor, peak memory and the ratio to a plain encode of the
//       same PCM in the same format. Each rip runs in a process of its own, so its peak memory is
//       its own. With --repeat, every encode and rip runs R times and the fastest counts (the
//       usual guard against other work on a shared machine).
//
//   ripwell-bench-rip --write-disc DIR [--minutes N]
//       only writes that disc into DIR ("Bench Disc" and "image/disc.cue"), to rip it by hand.
//
//   ripwell-bench-rip --volume PATH --format mp3|aac|alac|flac [--verify]
//                     [--layout artistAlbum|artistYearAlbum|album|flat] --out DIR
//       rips the folder volume or CUE sheet at PATH once into DIR and exits non-zero when a track
//       failed.

#include "engine/AlbumInfo.h"
#include "engine/AudioDisc.h"
#include "engine/EncodingSettings.h"
#include "engine/RipEngine.h"
#include "engine/RipReport.h"
#include "engine/TrackEncoder.h"
#include "engine/TrackReader.h"
#include "support/CDVolumeFixture.h"
#include "support/CueBinFixture.h"
#include "support/RipReportFromEvents.h"
#include "support/StreamValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <qcorotask.h>

#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

// Offers three modes, chosen in main: rip one volume, write the test disc, or benchmark. The
// benchmark starts this same program in the first mode for each rip, so what ripTool prints is
// also an interface: runChild reads the rip time from its summary line, and the peak memory from a
// file whose name travels in an environment variable. For each format, plainEncode measures the
// encoder alone in this process, and the wall and processor times of the rips are divided by its
// result. The environment declared here is what carries that variable to the child.
extern char **environ;

using namespace ripwell;
using namespace ripwell::testsupport;

namespace {

// One stream for the whole program, so its buffered text keeps its order. Lines ended with '\n'
// wait in the buffer until the next Qt::endl or flush.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The environment variable through which the benchmark asks a rip process for its peak memory.
constexpr const char *peakFileVariable = "RIPWELL_BENCH_PEAK_FILE";

// The high-water mark of this process's own memory, in kilobytes. (The kernel's rusage figure of
// a spawned child also counts the parent's memory at the time of the spawn.)
qint64 peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line reads like "VmHWM:    52340 kB": the label's 6 characters are dropped, the rest
        // is trimmed and its first word gives 52340.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Does nothing unless the variable is set, so a rip started by hand leaves no extra file. It has
// to run after the rip, since the mark covers only what has happened up to the moment it is read.
void writePeakMemory()
{
    const QByteArray path = qgetenv(peakFileVariable);
    if (path.isEmpty())
        return;
    QFile file(QFile::decodeName(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(peakKilobytes()));
}

// Returns 0 when every track was ripped, 1 when one failed or the rip was cancelled, and 2 when
// the disc could not be loaded. runChild hands these on as the exit code shown in the table.
int ripTool(const QString &volume, AudioFormat format, bool verify, FolderLayout layout, const QString &outDir)
{
    AudioDisc disc;
    try {
        disc = AudioDisc::load(QUrl::fromLocalFile(QFileInfo(volume).absoluteFilePath()));
    } catch (const std::exception &error) {
        // The program's own errors carry a message meant for the user; other exceptions only have
        // what().
        const auto *ours = dynamic_cast<const Error *>(&error);
        out() << "error: " << (ours ? ours->message() : QString::fromLocal8Bit(error.what())) << Qt::endl;
        return 2;
    }
    out() << "disc id: " << disc.toc.musicBrainzDiscID() << '\n';
    out() << "toc: " << disc.toc.musicBrainzTOC() << Qt::endl;

    const QString library = QFileInfo(outDir).absoluteFilePath();
    QDir().mkpath(library);

    RipJob job;
    job.tracks = disc.tracks;
    job.album = makeInitialAlbum(disc).normalized();
    job.settings.format = format;
    // Normalized after the format is set, as in plainEncode, so that the rip and the plain encode
    // it is compared with start from the same settings.
    job.settings = job.settings.normalized();
    job.destination = QUrl::fromLocalFile(library);
    job.layout = layout;
    job.verify = verify;

    // Started after the disc is loaded and the library folder made, so the reported seconds cover
    // the rip alone. The processor time taken in runChild covers the whole process.
    QElapsedTimer clock;
    clock.start();
    QList<RipEvent> events;
    AsyncStream<RipEvent> stream = RipEngine::run(job);
    // The task works on the stream and the lambda on the events by reference, so both have to live
    // until waitFor returns. The event is printed before it is moved into the list, as it may be
    // empty afterwards.
    QCoro::Task<> ripping = forEachValue(stream, [&](RipEvent event) {
        out() << describe(event) << Qt::endl;
        events.append(std::move(event));
    });
    // Blocks here while the event loop runs, until the stream has ended.
    QCoro::waitFor(std::move(ripping));
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;

    const RipReport report = testsupport::ripReportFrom(job, events, elapsed);
    // The pattern in runChild matches this line word for word, as in "ripped 12 of 12 tracks in
    // 41.37 s". A change to its wording or its line breaks has to be made there too, or the
    // benchmark will show 0 seconds.
    out() << QStringLiteral("ripped %1 of %2 tracks in %3 s")
                 .arg(report.rippedEntries().size())
                 .arg(report.entries.size())
                 .arg(elapsed, 0, 'f', 2)
          << '\n';
    out() << report.plainText();
    out().flush();
    writePeakMemory();
    return report.failedCount() > 0 || report.wasCancelled ? 1 : 0;
}

// Sums over the tracks of one encode. The processor time can exceed the wall time when an encoder
// uses several threads.
struct Timing {
    double wall = 0; // seconds
    double cpu = 0;  // seconds of processor time, all threads
};

// Counts every thread of the process since it started, so only the difference between two readings
// is of use.
double processCPUSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Encodes the disc's audio straight from memory into one file per track, the way a rip feeds the
// encoder (the same block size), and returns the time spent encoding.
Timing plainEncode(const FixtureDisc &disc, AudioFormat format, const QString &folder)
{
    EncodingSettings settings;
    settings.format = format;
    settings = settings.normalized();
    Timing timing;
    for (const FixtureTrack &track : disc.audioTracks()) {
        // All tracks use the same file name, and each file is removed after its clock has been
        // read, so the deletion costs no measured time and the disk holds one track at a time.
        const QString path = folder + QStringLiteral("/plain.") + RipEngine::fileExtension(format);
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = processCPUSeconds();
        std::unique_ptr<TrackEncoder> encoder =
            RipEngine::makeDefaultEncoder(settings, path, QByteArray(), std::nullopt);
        for (qint64 offset = 0; offset < track.pcm.size(); offset += RipEngine::readBlockBytes) {
            // The last block of a track may be shorter. The encoder takes a count of 16-bit
            // values, hence half the bytes.
            const qint64 count = std::min<qint64>(RipEngine::readBlockBytes, track.pcm.size() - offset);
            encoder->write(reinterpret_cast<const qint16 *>(track.pcm.constData() + offset), count / 2);
        }
        encoder->finish();
        // Destroyed before the clocks are read, so that whatever the encoder does on closing is
        // counted as well.
        encoder.reset();
        timing.cpu += processCPUSeconds() - cpuStart;
        timing.wall += double(clock.nsecsElapsed()) / 1e9;
        QFile::remove(path);
    }
    return timing;
}

// The starting values are also the result of a run that could not be started: exit code -1 and
// zeros. A child killed by a signal has exit code -1 too.
struct ChildRun {
    int exitCode = -1;
    double ripSeconds = 0;
    double cpuSeconds = 0; // the whole process, start-up and disc loading included
    qint64 peakKilobytes = 0;
    QString log;
};

// Runs this program in tool mode as a process of its own, which reports its own peak memory.
ChildRun runChild(const QStringList &arguments, const QString &logPath)
{
    ChildRun run;
    // Owns the bytes that argv points into. It is filled completely before the first pointer is
    // taken and must not change until the spawn is done, because a reallocation or a detached copy
    // would leave the pointers dangling.
    QList<QByteArray> storage;
    storage.append(QFile::encodeName(QCoreApplication::applicationFilePath()));
    for (const QString &argument : arguments)
        storage.append(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray log = QFile::encodeName(logPath);
    // Truncated on opening, so that a child that dies early cannot leave the summary of an earlier
    // run to be read.
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const QString peakPath = logPath + QStringLiteral(".peak");
    // Removed for the same reason: a child that does not get as far as writing its peak then
    // leaves 0, not the value of the run before.
    QFile::remove(peakPath);
    // Set in this process because the child receives a copy of our environment, and taken back
    // right after the spawn so that it stays limited to this child.
    qputenv(peakFileVariable, QFile::encodeName(peakPath));
    pid_t pid = 0;
    // Gives back an error number instead of setting errno, and does not search the path, which is
    // why argv[0] is the full path of this program.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    qunsetenv(peakFileVariable);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    struct rusage usage { };
    // Reaps the child and returns the resource figures of this one process, where getrusage for
    // children would add up all those that have ended so far.
    if (::wait4(pid, &status, 0, &usage) < 0)
        return run;
    // User and system time together, each given as seconds and microseconds.
    run.cpuSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6
        + double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile peak(peakPath);
    if (peak.open(QIODevice::ReadOnly))
        run.peakKilobytes = peak.readAll().toLongLong();
    QFile file(logPath);
    if (file.open(QIODevice::ReadOnly))
        run.log = QString::fromLocal8Bit(file.readAll());
    // The multiline option lets ^ and $ match at line ends, since the summary stands in the middle
    // of the log between the events and the report. Without a match the rip time stays 0.
    static const QRegularExpression summary(QStringLiteral("^ripped (\\d+) of (\\d+) tracks in ([0-9.]+) s$"),
                                            QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = summary.match(run.log);
    if (match.hasMatch())
        run.ripSeconds = match.captured(3).toDouble();
    return run;
}

int benchmark(int minutes, int repeat)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        out() << "error: no temporary folder" << Qt::endl;
        return 2;
    }
    constexpr int trackCount = 12;
    // A CD holds 75 sectors a second. Sixty minutes are 270,000 sectors, or 22,500 for each of 12
    // tracks, which is five minutes. The division leaves no remainder, since each minute adds
    // exactly 375 sectors per track.
    const qint64 sectorsPerTrack = qint64(minutes) * 60 * 75 / trackCount;
    const double audioSeconds = double(sectorsPerTrack * trackCount) / 75.0;
    out() << QStringLiteral("building a %1-minute, %2-track disc (%3 MB of audio)")
                 .arg(minutes)
                 .arg(trackCount)
                 .arg(double(sectorsPerTrack * trackCount * 2352) / 1e6, 0, 'f', 0)
          << Qt::endl;

    const QString volumePath = dir.filePath(QStringLiteral("Bench Disc"));
    // The folder volume, the CUE/BIN image and the plain encode all come from this one disc, which
    // is what makes the ratios comparable.
    FixtureDisc disc = makeDisc(DiscLayout::plainAudio, QList<qint64>(trackCount, sectorsPerTrack));
    writeCDVolume(volumePath, disc);
    const QString cuePath = writeCueBin(dir.filePath(QStringLiteral("image")), disc).cuePath;

    out() << Qt::endl
          << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                 .arg(QStringLiteral("source"), -6)
                 .arg(QStringLiteral("format"), -6)
                 .arg(QStringLiteral("verify"), -6)
                 .arg(QStringLiteral("wall s"), 8)
                 .arg(QStringLiteral("realtime"), 8)
                 .arg(QStringLiteral("peak MB"), 7)
                 .arg(QStringLiteral("ratio"), 6)
                 .arg(QStringLiteral("cpu ratio"), 9)
          << Qt::endl;
    // Counts rows of the table, not single runs; one or more make the program exit with 1.
    int failures = 0;
    int runNumber = 0;
    // Each format's plain encode runs right before its rips, so that both meet the same load on a
    // shared machine.
    for (AudioFormat format : allCases<AudioFormat>()) {
        Timing plain;
        for (int r = 0; r < repeat; ++r) {
            const Timing once = plainEncode(disc, format, dir.path());
            // The first run is taken as it is, because the zeros that Timing starts with would win
            // every min(). Wall and processor time are reduced separately and may come from
            // different runs.
            plain.wall = r == 0 ? once.wall : std::min(plain.wall, once.wall);
            plain.cpu = r == 0 ? once.cpu : std::min(plain.cpu, once.cpu);
        }
        out() << QStringLiteral("%1 %2 %3 %4 %5 %6")
                     .arg(QStringLiteral("plain"), -6)
                     .arg(toString(format), -6)
                     .arg(QString(), -6)
                     .arg(plain.wall, 8, 'f', 2)
                     .arg(audioSeconds / plain.wall, 8, 'f', 1)
                     .arg(QStringLiteral("(cpu %1 s)").arg(plain.cpu, 0, 'f', 2))
              << Qt::endl;
        for (const QString &source : {QStringLiteral("folder"), QStringLiteral("cue")}) {
            for (bool verify : {false, true}) {
                // A new number for each row gives each combination of format, source and
                // verification a library folder of its own.
                const QString library = dir.filePath(QStringLiteral("library-%1").arg(++runNumber));
                // The same options a user would type, so the names that toString gives must be
                // ones that audioFormatFromString accepts.
                QStringList arguments{
                    QStringLiteral("--volume"), source == QLatin1String("folder") ? volumePath : cuePath,
                    QStringLiteral("--format"), toString(format),
                    QStringLiteral("--out"),    library};
                if (verify)
                    arguments << QStringLiteral("--verify");
                ChildRun run;
                for (int r = 0; r < repeat; ++r) {
                    const ChildRun once = runChild(arguments, dir.filePath(QStringLiteral("run.log")));
                    // Each repeat then begins without the files of the one before, and only one
                    // ripped library takes up space at a time.
                    QDir(library).removeRecursively();
                    // A failed run replaces what was gathered so far and ends the repeats, so the
                    // row shows its exit code. Otherwise the times keep their minimum and the
                    // memory its maximum: runs of 42, 40 and 41 s count as 40 s.
                    if (r == 0 || once.exitCode != 0) {
                        run = once;
                    } else {
                        run.ripSeconds = std::min(run.ripSeconds, once.ripSeconds);
                        run.cpuSeconds = std::min(run.cpuSeconds, once.cpuSeconds);
                        run.peakKilobytes = std::max(run.peakKilobytes, once.peakKilobytes);
                    }
                    if (run.exitCode != 0)
                        break;
                }
                if (run.exitCode != 0)
                    ++failures;
                // A rip without a time shows a realtime factor of 0 instead of dividing by zero. A
                // rip of 42 s against a plain encode of 30 s gives a ratio of 1.400.
                out() << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8%9")
                             .arg(source, -6)
                             .arg(toString(format), -6)
                             .arg(verify ? QStringLiteral("on") : QStringLiteral("off"), -6)
                             .arg(run.ripSeconds, 8, 'f', 2)
                             .arg(run.ripSeconds > 0 ? audioSeconds / run.ripSeconds : 0.0, 7, 'f', 1)
                             .arg(double(run.peakKilobytes) / 1024.0, 7, 'f', 1)
                             .arg(run.ripSeconds / plain.wall, 6, 'f', 3)
                             .arg(run.cpuSeconds / plain.cpu, 9, 'f', 3)
                             .arg(run.exitCode == 0 ? QString()
                                                    : QStringLiteral("  FAILED (exit %1)").arg(run.exitCode))
                      << Qt::endl;
                QDir(library).removeRecursively();
            }
        }
    }
    out() << Qt::endl
          << QStringLiteral("fastest of %1 run(s) each\n").arg(repeat)
          << "ratio: the rip's wall time over the plain encode's, for the same PCM and format;\n"
             "cpu ratio: the rip process's processor time (start-up and disc loading included) over the\n"
             "plain encode's; peak MB: the rip process's own high-water mark"
          << Qt::endl;
    return failures == 0 ? 0 : 1;
}

// Lays the disc out exactly as benchmark() does, with the same track count and lengths, so a rip
// by hand can be set beside its figures.
int writeDisc(const QString &folder, int minutes)
{
    constexpr int trackCount = 12;
    const qint64 sectorsPerTrack = qint64(minutes) * 60 * 75 / trackCount;
    const FixtureDisc disc = makeDisc(DiscLayout::plainAudio, QList<qint64>(trackCount, sectorsPerTrack));
    const CDVolume volume = writeCDVolume(QDir(folder).filePath(QStringLiteral("Bench Disc")), disc);
    const CueBinImage image = writeCueBin(QDir(folder).filePath(QStringLiteral("image")), disc);
    out() << "volume: " << volume.path << '\n' << "cue sheet: " << image.cuePath << Qt::endl;
    return 0;
}

// Returns the status so that main can print the text and leave in one statement: 2 for a wrong
// command line, 0 when help was asked for.
int usage(int status = 2)
{
    out() << "usage: ripwell-bench-rip [--minutes N] [--repeat R]\n"
             "       ripwell-bench-rip --write-disc DIR [--minutes N]\n"
             "       ripwell-bench-rip --volume PATH --format mp3|aac|alac|flac [--verify]\n"
             "                         [--layout artistAlbum|artistYearAlbum|album|flat] --out DIR"
          << Qt::endl;
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);

    std::optional<QString> volume;
    std::optional<QString> outDir;
    std::optional<QString> discDir;
    std::optional<AudioFormat> format;
    FolderLayout layout = FolderLayout::artistAlbum;
    bool verify = false;
    int minutes = 60;
    int repeat = 1;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Takes the argument after the current one and moves i past it, so the loop does not read
        // it as an option. At the end of the list it returns nothing and leaves i alone.
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments.at(++i);
        };
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            return usage(0);
        } else if (argument == QLatin1String("--volume")) {
            volume = value();
        } else if (argument == QLatin1String("--write-disc")) {
            discDir = value();
            if (!discDir)
                return usage();
        } else if (argument == QLatin1String("--out")) {
            outDir = value();
        } else if (argument == QLatin1String("--format")) {
            const std::optional<QString> raw = value();
            // A missing value and an unknown name both end as an empty format, so one test covers
            // the two.
            format = raw ? audioFormatFromString(*raw) : std::nullopt;
            if (!format)
                return usage();
        } else if (argument == QLatin1String("--layout")) {
            const std::optional<QString> raw = value();
            const std::optional<FolderLayout> chosen = raw ? folderLayoutFromString(*raw) : std::nullopt;
            if (!chosen)
                return usage();
            layout = *chosen;
        } else if (argument == QLatin1String("--repeat")) {
            const std::optional<QString> raw = value();
            bool ok = false;
            // toInt accepts only a complete number, so "3x" leaves ok false. With no value at all,
            // ok keeps its initial false and the usage text follows.
            repeat = raw ? raw->toInt(&ok) : 0;
            if (!ok || repeat < 1)
                return usage();
        } else if (argument == QLatin1String("--verify")) {
            verify = true;
        } else if (argument == QLatin1String("--minutes")) {
            const std::optional<QString> raw = value();
            bool ok = false;
            minutes = raw ? raw->toInt(&ok) : 0;
            if (!ok || minutes < 1)
                return usage();
        } else {
            return usage();
        }
    }

    // --volume is looked at first and needs both other options; an incomplete rip command gets the
    // usage text and does not begin.
    if (volume) {
        if (!outDir || !format)
            return usage();
        return ripTool(*volume, *format, verify, layout, *outDir);
    }
    // These two belong to a rip, so giving one without a volume is refused and does not fall
    // through to the long benchmark.
    if (outDir || format)
        return usage();
    if (discDir)
        return writeDisc(*discDir, minutes);
    return benchmark(minutes, repeat);
}
