// Library move benchmark and move tool.
//
//   ripwell-bench-move                      builds a library of about 1 GB (albums of real-sized
//                                           files), moves it to another folder on the same file
//                                           system and compares the time with `cp -r` followed by
//                                           a SHA-256 pass over both trees
//   ripwell-bench-move --from DIR --to DIR [--albums-only]
//                                           moves the library in DIR to the other folder for real,
//                                           through the same steps as the application: check,
//                                           plan, copy and verify, remove the originals
//
// Options of the first form: --megabytes N (size of the library, default 1024), --in DIR (build
// the library below DIR instead of the temporary folder).

#include "library/AlbumStatsFile.h"
#include "library/LibraryManifest.h"
#include "librarymove/LibraryMove.h"
#include "librarymove/MoveFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ripwell;
using namespace ripwell::LibraryMove;

namespace {

// Runs the library move from the command line in two ways that meet in moveLibrary. With two
// folders given, runTool moves that library and prints the plan, the phases and the result.
// Otherwise runBenchmark fills a temporary folder with random files, times two copy-and-hash
// baselines and then the move on the same source. The baselines have to come first, because the
// move takes the originals away. Both callers catch a Failure from moveLibrary and turn it into a
// message and exit status 1, whereas trouble in setting up the benchmark ends in qFatal.
void usage()
{
    std::printf("usage: ripwell-bench-move [--megabytes N] [--in DIR]\n"
                "       ripwell-bench-move --from DIR --to DIR [--albums-only]\n"
                "\n"
                "Without --from/--to: builds a library of about N megabytes (default 1024) in a\n"
                "temporary folder, moves it to another folder on the same file system and prints\n"
                "the time beside that of `cp -r` followed by a SHA-256 pass over both trees.\n"
                "\n"
                "With --from/--to: moves the library in the first folder to the second one: checks\n"
                "the destination, plans, copies and verifies every file, then removes the\n"
                "originals. --albums-only moves only the albums listed in the library's manifest.\n");
}

// The text is passed as an argument and not as the format, so a percent sign in a file name prints
// as it is. Flushing after each line keeps the output current when stdout is a pipe.
void say(const QString &text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

// There is no default label, so a compiler that checks switches over enums can point out a phase
// added later. Until then such a phase would print as an empty name.
const char *phaseName(Phase phase)
{
    switch (phase) {
    case Phase::copying:
        return "copying";
    case Phase::verifying:
        return "verifying";
    case Phase::removing:
        return "removing";
    }
    return "";
}

// Prints each phase once as it begins, then its last report.
ProgressAction phasePrinter()
{
    // The state sits behind shared pointers because the lambda outlives this function, and copies
    // of it have to agree on the phase last printed. The optional starts empty and so differs from
    // every phase, which makes the very first report print.
    auto current = std::make_shared<std::optional<Phase>>();
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [current, timer](const Progress &progress) {
        if (*current != progress.phase) {
            *current = progress.phase;
            std::printf("%s: %d files, %lld bytes (at %.2f s)\n", phaseName(progress.phase), progress.filesTotal,
                        static_cast<long long>(progress.bytesTotal), timer->nsecsElapsed() / 1e9);
            std::fflush(stdout);
        }
    };
}

// What the callers need for their summaries once the move is over: the plan for counts and sizes,
// the removal for what went and what stayed. The seconds run from before the destination check
// until after the removal.
struct MoveOutcome {
    Plan plan;
    Removal removal;
    double seconds = 0;
};

// The move the session makes, without the session: check, plan, perform, remove.
MoveOutcome moveLibrary(const QString &from, const QString &to, bool albumsOnly, bool verbose)
{
    const QUrl source = QUrl::fromLocalFile(from);
    const QUrl destination = QUrl::fromLocalFile(to);
    QElapsedTimer timer;
    timer.start();
    // checkDestination returns its failure while the later steps may throw theirs; throwing this
    // one gives the callers a single path to handle.
    if (auto failure = checkDestination(destination, source))
        throw *failure;
    // Left empty, this asks for the whole library; a list limits the plan to those albums. A
    // manifest that cannot be read ends the move here, before a plan exists or a file is touched.
    std::optional<QStringList> albums;
    if (albumsOnly) {
        const auto manifest = LibraryManifest::read(source);
        if (!manifest)
            throw Failure(FailureCode::noAlbumList);
        albums = manifest->albums;
    }
    Control control;
    MoveOutcome outcome;
    outcome.plan = makePlan(source, destination, albums, control);
    if (verbose) {
        // Counted as the plan sees the destination: without following links below it.
        detail::FolderTree destinationTree(to);
        int alreadyThere = 0;
        // A conflicting entry also has something at its destination, so conflicts are excluded
        // first. With 10 entries, 2 in conflict and 3 others present, the line below says 3
        // already there.
        for (const Entry &entry : outcome.plan.entries)
            if (!outcome.plan.conflicts.contains(entry.relativePath)
                && destinationTree.item(entry.relativePath).kind == detail::FolderTree::Item::present)
                ++alreadyThere;
        say(QStringLiteral("plan: %1 files, %2 bytes to copy, %3 already there")
                .arg(outcome.plan.entries.size())
                .arg(outcome.plan.bytesToCopy)
                .arg(alreadyThere));
        // Printed before the copying starts, so the names are on the screen even if perform
        // throws.
        for (const QString &conflict : outcome.plan.conflicts)
            say(QStringLiteral("conflict: ") + conflict);
    }
    // One printer serves both the copying and the removal, so the phases share one clock and a
    // change of phase between the two calls is noticed. The quiet form passes an empty action.
    const ProgressAction progress = verbose ? phasePrinter() : ProgressAction();
    // The order matters: the receipt from the copying is what removeOriginals works from, and if
    // perform throws, the removal is not reached and the originals stay.
    const Receipt receipt = perform(outcome.plan, control, progress);
    outcome.removal = removeOriginals(outcome.plan, receipt, progress);
    outcome.seconds = timer.nsecsElapsed() / 1e9;
    return outcome;
}

// Originals that were kept are listed but do not change the exit status; only a Failure does.
int runTool(const QString &from, const QString &to, bool albumsOnly)
{
    try {
        const MoveOutcome outcome = moveLibrary(from, to, albumsOnly, true);
        say(QStringLiteral("moved %1 files (%2 bytes) in %3 s; removed %4, kept %5")
                .arg(outcome.plan.entries.size())
                .arg(outcome.plan.totalBytes)
                .arg(outcome.seconds, 0, 'f', 2)
                .arg(outcome.removal.removed)
                .arg(outcome.removal.kept.size()));
        for (const QString &kept : outcome.removal.kept)
            say(QStringLiteral("kept: ") + kept);
        return 0;
    } catch (const Failure &failure) {
        say(failure.message());
        return 1;
    }
}

// ---- benchmark ----

void writeRandomFile(const QString &path, qint64 size, std::mt19937_64 &random)
{
    // One buffer serves the whole file. It can start uninitialized because it is filled before
    // each write.
    QByteArray block(blockSize, Qt::Uninitialized);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    for (qint64 done = 0; done < size;) {
        // Each block gets new random words, so a file system that compresses or shares equal
        // blocks finds nothing to save, and the copy has to move the full size.
        auto *words = reinterpret_cast<quint64 *>(block.data());
        for (qsizetype i = 0; i < block.size() / qsizetype(sizeof(quint64)); ++i)
            words[i] = random();
        // Cuts the last write to what is left: a file of two and a half blocks is written as two
        // full blocks and a half. A size of 0 leaves an empty file.
        const qint64 n = std::min<qint64>(block.size(), size - done);
        file.write(block.constData(), n);
        done += n;
    }
}

// Albums of twelve tracks of 6 to 11 MB (a 320 kbit/s MP3 of four or five minutes), a cover and a
// statistics file, until about `megabytes` are written.
void buildLibrary(const QString &root, qint64 megabytes)
{
    // The fixed seed makes repeated runs build the same library. Track sizes and file contents
    // draw from this one generator, so a change in how much data is drawn for a file also changes
    // the sizes that follow.
    std::mt19937_64 random(20261216);
    std::uniform_int_distribution<qint64> trackSize(6'000'000, 11'000'000);
    qint64 written = 0;
    // Only tracks count towards the target. An average album is 12 * 8.5 = 102 MB, so the default
    // of 1024 takes about ten. The inner loop tests the target too, so the overshoot stays within
    // one track, and the last album may be short but still gets its cover and statistics.
    for (int album = 1; written < megabytes * 1'000'000; ++album) {
        const QString folder = QStringLiteral("%1/Artist %2/Album %2").arg(root).arg(album);
        QDir().mkpath(folder);
        for (int track = 1; track <= 12 && written < megabytes * 1'000'000; ++track) {
            const qint64 size = trackSize(random);
            // The track number is padded to two digits and used twice: track 7 becomes "07 Track
            // 07.mp3".
            writeRandomFile(QStringLiteral("%1/%2 Track %2.mp3").arg(folder).arg(track, 2, 10, QLatin1Char('0')), size,
                            random);
            written += size;
        }
        writeRandomFile(folder + QStringLiteral("/cover.jpg"), 180'000, random);
        QFile stats(folder + QStringLiteral("/.ripwell.json"));
        stats.open(QIODevice::WriteOnly);
        stats.write(AlbumStats{}.encode());
    }
}

// SHA-256 of every file below `root`, read in 1 MiB blocks through OpenSSL.
qint64 hashTree(const QString &root)
{
    qint64 bytes = 0;
    Control control;
    // The statistics files begin with a dot, so without QDir::Hidden they would be skipped here
    // although cp copies them.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The digest is dropped: this pass is here for the time that reading and hashing take, not
        // to compare the trees.
        detail::hashFile(path, control, false);
        bytes += QFileInfo(path).size();
    }
    return bytes;
}

// The destination must not exist yet. Given an existing folder, cp -r would put the copy inside
// it, as Copy/Library, which is why runBenchmark removes the copy between the two calls.
double copyAndHash(const QString &from, const QString &to, bool synced)
{
    QElapsedTimer timer;
    timer.start();
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), from, to}) != 0)
        qFatal("cp -r failed");
    // cp returns while its data may still be only in the page cache. The sync adds the cost of
    // getting it to the device, which makes this the fairer match for a move that verifies from
    // the device.
    if (synced)
        ::sync();
    hashTree(from);
    hashTree(to);
    return timer.nsecsElapsed() / 1e9;
}

int runBenchmark(qint64 megabytes, const QString &base)
{
    // Library, copy and destination all lie below this one folder, which keeps them on one file
    // system. The folder is deleted with everything in it when the object goes out of scope.
    QTemporaryDir dir(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/ripwell-bench-move-XXXXXX")
                                     : base + QStringLiteral("/ripwell-bench-move-XXXXXX"));
    if (!dir.isValid())
        qFatal("no temporary folder");
    const QString library = dir.path() + QStringLiteral("/Library");
    // The sync after this writes the new files out, so that the first baseline is not slowed by
    // them.
    buildLibrary(library, megabytes);
    ::sync();
    // Uses the same filter as hashTree, so covers and hidden statistics files are in the total
    // that the rates below are based on.
    qint64 bytes = 0;
    int files = 0;
    for (QDirIterator it(library, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        bytes += it.fileInfo().size();
        ++files;
    }
    say(QStringLiteral("library: %1 files, %2 MB in %3").arg(files).arg(bytes / 1e6, 0, 'f', 0).arg(dir.path()));

    const QString copy = dir.path() + QStringLiteral("/Copy");
    const double baseline = copyAndHash(library, copy, false);
    // The removal and the sync after it let the second baseline begin as the first did, with no
    // copy present and no writes pending.
    QDir(copy).removeRecursively();
    ::sync();
    const double syncedBaseline = copyAndHash(library, copy, true);
    QDir(copy).removeRecursively();
    ::sync();

    const QString moved = dir.path() + QStringLiteral("/Moved");
    QDir().mkpath(moved);
    MoveOutcome outcome;
    try {
        // Run quietly, so that scanning the destination for the plan's summary and printing the
        // phases stay out of the measured time.
        outcome = moveLibrary(library, moved, false, false);
    } catch (const Failure &failure) {
        say(failure.message());
        return 1;
    }
    // Decimal megabytes, and each rate counts the library once even though the data is read
    // several times: 1024 MB in 8 s is 128 MB/s for all three lines.
    const double mb = bytes / 1e6;
    say(QStringLiteral("cp -r + SHA-256 of both trees:        %1 s (%2 MB/s)")
            .arg(baseline, 0, 'f', 2)
            .arg(mb / baseline, 0, 'f', 0));
    say(QStringLiteral("cp -r + sync + SHA-256 of both trees: %1 s (%2 MB/s)")
            .arg(syncedBaseline, 0, 'f', 2)
            .arg(mb / syncedBaseline, 0, 'f', 0));
    say(QStringLiteral("move (check, plan, copy, verify from the device, remove): %1 s (%2 MB/s); removed %3, kept %4")
            .arg(outcome.seconds, 0, 'f', 2)
            .arg(mb / outcome.seconds, 0, 'f', 0)
            .arg(outcome.removal.removed)
            .arg(outcome.removal.kept.size()));
    // Above 1 the move was faster: 12 s for copy and hash against 8 s for the move gives 1.50.
    say(QStringLiteral("ratio (cp -r + SHA-256 time / move time): %1; with sync: %2")
            .arg(baseline / outcome.seconds, 0, 'f', 2)
            .arg(syncedBaseline / outcome.seconds, 0, 'f', 2));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString from, to, base;
    bool albumsOnly = false;
    qint64 megabytes = 1024;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // An option that needs a value but comes last matches none of the branches that ask for
        // one, and so ends in the usage text with status 2.
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            usage();
            return 0;
        } else if (arg == QLatin1String("--from") && hasValue) {
            from = args.at(++i);
        } else if (arg == QLatin1String("--to") && hasValue) {
            to = args.at(++i);
        } else if (arg == QLatin1String("--albums-only")) {
            albumsOnly = true;
        } else if (arg == QLatin1String("--megabytes") && hasValue) {
            megabytes = args.at(++i).toLongLong();
        } else if (arg == QLatin1String("--in") && hasValue) {
            base = args.at(++i);
        } else {
            usage();
            return 2;
        }
    }
    // Either folder alone is refused, so a forgotten --to or --from does not start the benchmark
    // instead.
    if (!from.isEmpty() || !to.isEmpty()) {
        if (from.isEmpty() || to.isEmpty()) {
            usage();
            return 2;
        }
        // Made absolute because moveLibrary turns them into file URLs, which would otherwise carry
        // a relative path.
        return runTool(QDir(from).absolutePath(), QDir(to).absolutePath(), albumsOnly);
    }
    // Text that is not a number reads as 0, and the lower bound turns that and negative values
    // into 1, which is enough for one track.
    return runBenchmark(std::max<qint64>(megabytes, 1), base);
}
