// Library scan benchmark.
//
//   ripwell-bench-scan                          builds a library of 2,000 albums × 10 tracks (real
//                                               MP3, M4A and FLAC files with tags and covers, made
//                                               once and copied) and measures a first scan, a rescan
//                                               of the unchanged library and a bare TagLib walk
//   ripwell-bench-scan --library DIR [--everything]
//                                               scans DIR once with the index kept where the
//                                               application keeps it (the caches folder)
//
// Options of the first form: --albums N (default 2000), --keep DIR (build the library there, or
// reuse one built there before).

#include "engine/AppName.h"
#include "library/LibraryScanner.h"
#include "library/LibraryStore.h"
#include "support/EncodedFileFixture.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <sys/resource.h>

#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

using namespace ripwell;
using ripwell::LibraryScanner::Event;
using ripwell::LibraryScanner::Scope;
using ripwell::testsupport::EncodedFileFixture;

namespace {

constexpr int kTracksPerAlbum = 10;
constexpr double kTrackSeconds = 0.25;

struct ScanResult {
    qint64 albums = 0;
    qint64 tracks = 0;
    double seconds = 0;
    bool offline = false;
};

ScanResult runScan(const QUrl &root, const LibraryStore &store, Scope scope)
{
    ScanResult result;
    QElapsedTimer timer;
    timer.start();
    AsyncStream<Event> stream = LibraryScanner::scan(root, store, scope, {}, LibraryScanner::defaultTimeout);
    QList<LibraryAlbum> albums;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        while (std::optional<Event> event = co_await stream.next()) {
            if (event->kind == Event::Kind::albums)
                albums = event->albums;
            else if (event->kind == Event::Kind::finished)
                result.offline = event->isOffline;
        }
    }());
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.albums = albums.size();
    for (const LibraryAlbum &album : std::as_const(albums))
        result.tracks += album.tracks.size();
    return result;
}

// Resident memory now, and the most the process ever held, in MiB.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void readLikeATagReader(const QString &path)
{
    TagLib::FileRef ref(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
    if (!ref.isNull() && ref.tag()) {
        volatile bool any = !ref.tag()->title().isEmpty() || !ref.tag()->artist().isEmpty()
                            || !ref.tag()->album().isEmpty();
        (void)any;
    }
    if (!ref.isNull() && ref.audioProperties()) {
        volatile int ms = ref.audioProperties()->lengthInMilliseconds();
        (void)ms;
    }
}

// What a plain tag reader does for the same files: walk the folder, open each audio file (which
// parses all its tags, pictures included), take title, artist, album and duration. With more
// than one thread the files are dealt out in turn.
std::pair<qint64, double> bareTagLibWalk(const QString &root, int threads = 1)
{
    QElapsedTimer timer;
    timer.start();
    QStringList paths;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == QLatin1String("mp3") || suffix == QLatin1String("m4a") || suffix == QLatin1String("flac"))
            paths << path;
    }
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&paths, t, threads] {
            for (qsizetype i = t; i < paths.size(); i += threads)
                readLikeATagReader(paths.at(i));
        });
    for (std::thread &w : workers)
        w.join();
    return {paths.size(), timer.nsecsElapsed() / 1e9};
}

// Ten tracks of each format, tagged and with a cover, to copy into every album.
QStringList makeTemplates(const QString &folder)
{
    QDir().mkpath(folder);
    AlbumInfo album = EncodedFileFixture::sampleAlbum();
    album.tracks.clear();
    for (int i = 1; i <= kTracksPerAlbum; ++i)
        album.tracks.append(TrackInfo{i, QStringLiteral("Song %1").arg(i), {}});
    const QByteArray cover = EncodedFileFixture::sampleArtwork(600, 600);
    QStringList templates;
    for (AudioFormat format : {AudioFormat::mp3, AudioFormat::aac, AudioFormat::flac}) {
        const QString sub = folder + QLatin1Char('/') + EncodedFileFixture::extensionFor(format);
        QDir().mkpath(sub);
        for (int i = 1; i <= kTracksPerAlbum; ++i)
            templates << EncodedFileFixture::make(QDir(sub), format, album, i, cover, {}, kTrackSeconds);
    }
    return templates;
}

bool buildLibrary(const QString &root, const QString &templatesFolder, int albums)
{
    const QString done = root + QStringLiteral("/.bench-complete");
    if (QFile::exists(done) && QFile(done).open(QIODevice::ReadOnly)) {
        QFile marker(done);
        marker.open(QIODevice::ReadOnly);
        if (marker.readAll().toInt() == albums)
            return true;
    }
    std::printf("building a library of %d albums × %d tracks in %s …\n", albums, kTracksPerAlbum, qPrintable(root));
    std::fflush(stdout);
    const QStringList templates = makeTemplates(templatesFolder);
    if (templates.size() != 3 * kTracksPerAlbum)
        return false;
    for (int a = 0; a < albums; ++a) {
        const QString folder = root + QStringLiteral("/Artist %1/Album %2").arg(a / 10, 3, 10, QLatin1Char('0')).arg(a, 4, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        const int format = a % 3;
        for (int t = 0; t < kTracksPerAlbum; ++t) {
            const QString source = templates.at(format * kTracksPerAlbum + t);
            const QString target = folder + QLatin1Char('/') + QFileInfo(source).fileName();
            if (!QFile::exists(target) && !QFile::copy(source, target))
                return false;
        }
    }
    QFile marker(done);
    if (marker.open(QIODevice::WriteOnly))
        marker.write(QByteArray::number(albums));
    return true;
}

qint64 folderSize(const QString &path)
{
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

int scanOnce(const QString &dir, bool everything)
{
    const QUrl root = QUrl::fromLocalFile(QFileInfo(dir).absoluteFilePath());
    const LibraryStore store{LibraryStore::defaultDirectory()};
    const ScanResult r = runScan(root, store, everything ? Scope::everything : Scope::rippedHere);
    std::printf("index: %s\n", qPrintable(store.indexFilePath()));
    std::printf("peak memory: %.1f MiB\n", peakResidentMiB());
    if (r.offline)
        std::printf("the library folder is offline\n");
    std::printf("%lld albums, %lld tracks in %.3f s\n", r.albums, r.tracks, r.seconds);
    return 0;
}

int fullBenchmark(int albums, const QString &keep)
{
    std::optional<QTemporaryDir> temporary;
    QString work = keep;
    if (work.isEmpty()) {
        temporary.emplace();
        if (!temporary->isValid())
            return 1;
        work = temporary->path();
    }
    const QString library = work + QStringLiteral("/Music");
    if (!buildLibrary(library, work + QStringLiteral("/templates"), albums)) {
        std::fprintf(stderr, "could not build the library\n");
        return 1;
    }
    const QTemporaryDir storeDir;
    const LibraryStore store{QUrl::fromLocalFile(storeDir.path() + QStringLiteral("/Library"))};
    const QUrl root = QUrl::fromLocalFile(library);

    std::printf("library: %d albums, %lld MiB of music\n", albums, folderSize(library) / (1024 * 1024));
    const double before = residentMiB();

    // A warm-up walk, so that every measurement below finds the files in the page cache alike.
    bareTagLibWalk(library);

    const ScanResult first = runScan(root, store, Scope::everything);
    const double afterFirst = residentMiB();
    const ScanResult again = runScan(root, store, Scope::everything);
    const double afterRescan = residentMiB();
    const auto [walked, walkSeconds] = bareTagLibWalk(library);
    const auto [walked4, walk4Seconds] = bareTagLibWalk(library, LibraryScanner::Limits{}.maxConcurrentReads);

    const double firstRate = first.tracks / first.seconds;
    const double walkRate = walked / walkSeconds;
    std::printf("first scan:   %lld albums, %lld tracks in %.3f s = %.0f tracks/s\n", first.albums, first.tracks,
                first.seconds, firstRate);
    std::printf("rescan:       %lld albums, %lld tracks in %.3f s = %.0f tracks/s (unchanged library)\n",
                again.albums, again.tracks, again.seconds, again.tracks / again.seconds);
    std::printf("TagLib walk:  %lld files in %.3f s = %.0f tracks/s (one thread: tags and duration)\n",
                walked, walkSeconds, walkRate);
    std::printf("TagLib walk:  %lld files in %.3f s = %.0f tracks/s (%d threads, as many as the scan reads with)\n",
                walked4, walk4Seconds, walked4 / walk4Seconds, LibraryScanner::Limits{}.maxConcurrentReads);
    std::printf("ratio first scan / TagLib walk: %.2f (goal ≥ 0.8); against the walk on as many threads: %.2f\n",
                firstRate / walkRate, firstRate / (walked4 / walk4Seconds));
    std::printf("rescan: %.3f s (goal < 0.5 s)\n", again.seconds);
    std::printf("index.json: %.1f MiB; thumbnails: %.1f KiB\n", QFileInfo(store.indexFilePath()).size() / 1048576.0,
                folderSize(store.coversFolder().toLocalFile()) / 1024.0);
    std::printf("resident memory: %.1f MiB before, %.1f after the first scan, %.1f after the rescan; peak %.1f MiB\n",
                before, afterFirst, afterRescan, peakResidentMiB());
    std::printf("memory per indexed track: %.1f KiB after the rescan (the music is %.0f KiB a track)\n",
                (afterRescan - before) * 1024 / std::max<qint64>(1, again.tracks),
                folderSize(library) / 1024.0 / std::max<qint64>(1, again.tracks));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The same caches folder as the application.
    QCoreApplication::setApplicationName(appDisplayName());

    const QStringList args = app.arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::printf("usage: ripwell-bench-scan [--albums N] [--keep DIR]\n"
                    "       ripwell-bench-scan --library DIR [--everything]\n");
        return 0;
    }
    const qsizetype libraryAt = args.indexOf(QStringLiteral("--library"));
    if (libraryAt >= 0) {
        if (libraryAt + 1 >= args.size()) {
            std::fprintf(stderr, "usage: ripwell-bench-scan [--library DIR [--everything]]\n");
            return 2;
        }
        return scanOnce(args.at(libraryAt + 1), args.contains(QStringLiteral("--everything")));
    }
    int albums = 2000;
    const qsizetype albumsAt = args.indexOf(QStringLiteral("--albums"));
    if (albumsAt >= 0 && albumsAt + 1 < args.size())
        albums = args.at(albumsAt + 1).toInt();
    QString keep;
    const qsizetype keepAt = args.indexOf(QStringLiteral("--keep"));
    if (keepAt >= 0 && keepAt + 1 < args.size())
        keep = QFileInfo(args.at(keepAt + 1)).absoluteFilePath();
    return fullBenchmark(std::max(1, albums), keep);
}
