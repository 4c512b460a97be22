// Library scan benchmark.
//
//   ripwell-bench-scan [--albums N] [--keep DIR]
//                          builds a library like a real one (N albums, default 2,000: distinct
//                          artists, titles and songs; MP3, FLAC and AAC; 300-600 KB covers in the
//                          tracks of most albums, cover.jpg for some) and measures a first scan, a
//                          rescan of the unchanged library and a plain four-thread walk doing the
//                          same work; with --keep the library is built there once and reused
//   ripwell-bench-scan --build DIR [--albums N]
//                          only builds (or checks) the library in DIR/Music
//   ripwell-bench-scan --first-scan DIR         one first scan of DIR into a fresh store
//   ripwell-bench-scan --walk DIR [--threads N] [--tags-only]
//                          the plain walk of DIR: these two make the pair an outside timer compares
//   ripwell-bench-scan --library DIR [--everything]
//                          scans DIR once with the index kept where the application keeps it (the
//                          caches folder); run it pinned to one CPU (taskset -c N) for the figure
//                          of a rescan on one CPU
//   ripwell-bench-scan --start DIR [--everything]
//                          the library model started on DIR as the application starts it, with
//                          the index in the caches folder: the time until its albums are shown and
//                          until its scan is done (start to idle)

#include "BenchArguments.h"
#include "engine/FLACTagger.h"
#include "engine/ID3Tagger.h"
#include "engine/M4ATagger.h"
#include "engine/Sha256.h"
#include "library/FileQueue.h"
#include "library/LibraryModel.h"
#include "library/LibraryScanner.h"
#include "library/LibraryStore.h"
#include "library/WorkPriority.h"
#include "support/EncodedFileFixture.h"
#include "support/StreamValues.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMap>
#include <QTemporaryDir>
#include <QCoroTask>

#include <taglib/attachedpictureframe.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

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
    double processorSeconds = 0; // user and system time of the whole process during the scan
    bool offline = false;
    QMap<int, int> workerNiceness; // how many of the scan's threads were seen at each niceness
};

// Looks at the process's threads while a scan runs and keeps the niceness each was seen at (the
// highest, as a thread only ever goes down), so the figures show where the scan's workers ran.
class NicenessSampler {
public:
    NicenessSampler()
        : m_thread([this](std::stop_token stop) {
              m_self.store(int(::gettid()));
              const QString tasks = QStringLiteral("/proc/self/task");
              const int main = int(::getpid());
              while (!stop.stop_requested()) {
                  const QStringList ids = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
                  for (const QString &id : ids) {
                      const int tid = id.toInt();
                      if (tid == main || tid == m_self.load())
                          continue;
                      const ThreadScheduling seen = threadScheduling(tid);
                      if (seen.policy < 0)
                          continue;
                      std::lock_guard lock(m_mutex);
                      int &highest = m_seen[tid];
                      highest = std::max(highest, seen.niceness);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }

    // Stops looking; the number of threads seen at each niceness, relative to the program's.
    QMap<int, int> stop()
    {
        m_thread.request_stop();
        m_thread.join();
        const int program = currentThreadScheduling().niceness;
        QMap<int, int> counts;
        std::lock_guard lock(m_mutex);
        for (const int niceness : std::as_const(m_seen))
            ++counts[niceness - program];
        return counts;
    }

private:
    std::atomic<int> m_self{0};
    std::mutex m_mutex;
    QHash<int, int> m_seen;
    std::jthread m_thread;
};

QString nicenessFigures(const QMap<int, int> &counts)
{
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts.append(
            QStringLiteral("%1 thread%2 at +%3").arg(it.value()).arg(it.value() == 1 ? "" : "s").arg(it.key()));
    return parts.isEmpty() ? QStringLiteral("none seen") : parts.join(QStringLiteral(", "));
}

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// The CPUs this thread (and every thread it starts) may run on.
int allowedCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

ScanResult runScan(const QUrl &root, const LibraryStore &store, Scope scope)
{
    ScanResult result;
    const double processorBefore = processorSeconds();
    NicenessSampler sampler;
    QElapsedTimer timer;
    timer.start();
    AsyncStream<Event> stream = LibraryScanner::scan(root, store, scope, {}, LibraryScanner::defaultTimeout);
    QList<LibraryAlbum> albums;
    QCoro::Task<> scanning = forEachValue(stream, [&](Event event) {
        if (event.kind == Event::Kind::albums)
            albums = event.albums;
        else if (event.kind == Event::Kind::finished)
            result.offline = event.isOffline;
    });
    QCoro::waitFor(std::move(scanning));
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.processorSeconds = processorSeconds() - processorBefore;
    result.workerNiceness = sampler.stop();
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

// The audio files below the root, grouped by folder, each folder's in name order.
QList<QStringList> audioFolders(const QString &root)
{
    QMap<QString, QStringList> byFolder;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == QLatin1String("mp3") || suffix == QLatin1String("m4a") || suffix == QLatin1String("flac"))
            byFolder[QFileInfo(path).absolutePath()] << path;
    }
    QList<QStringList> folders;
    for (QStringList &files : byFolder) {
        files.sort();
        folders << files;
    }
    return folders;
}

// Opens one audio file as a plain tag reader does (which parses all its tags, pictures
// included), takes title, artist, album and duration, and the first picture when asked.
QByteArray readLikeATagReader(const QString &path, bool wantPicture)
{
    TagLib::FileRef ref(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
    if (ref.isNull())
        return {};
    if (ref.tag()) {
        volatile bool any =
            !ref.tag()->title().isEmpty() || !ref.tag()->artist().isEmpty() || !ref.tag()->album().isEmpty();
        (void)any;
    }
    if (ref.audioProperties()) {
        volatile int ms = ref.audioProperties()->lengthInMilliseconds();
        (void)ms;
    }
    if (!wantPicture)
        return {};
    TagLib::ByteVector picture;
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(ref.file())) {
        if (mpeg->ID3v2Tag())
            for (TagLib::ID3v2::Frame *frame : mpeg->ID3v2Tag()->frameList("APIC"))
                if (auto *apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame)) {
                    picture = apic->picture();
                    break;
                }
    } else if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(ref.file())) {
        if (!flac->pictureList().isEmpty())
            picture = flac->pictureList().front()->data();
    } else if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(ref.file())) {
        if (mp4->tag() && mp4->tag()->contains("covr")) {
            const TagLib::MP4::CoverArtList covers = mp4->tag()->item("covr").toCoverArtList();
            if (!covers.isEmpty())
                picture = covers.front().data();
        }
    }
    return QByteArray(picture.data(), int(picture.size()));
}

// The album's 480-pixel thumbnail named by the SHA-256 of its picture, made with Qt as any
// program would: decoded at a reduced size, written as JPEG.
void writeThumbnail(const QByteArray &picture, const QString &coversFolder)
{
    Sha256 sha;
    sha.update(picture.constData(), picture.size());
    const QString path =
        coversFolder + QLatin1Char('/') + QString::fromLatin1(sha.finalize().left(16).toHex()) + QStringLiteral(".jpg");
    if (QFile::exists(path))
        return;
    QBuffer buffer;
    buffer.setData(picture);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > 480 || size.height() > 480))
        reader.setScaledSize(size.scaled(480, 480, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return;
    QImageWriter writer(path, "jpeg");
    writer.setQuality(LibraryStore::thumbnailJpegQuality);
    writer.write(image);
}

// What a plain program does for the same library on `threads` threads, albums dealt out one at a
// time as threads come free: read every file's tags, properties and picture, and per album make
// the thumbnail of its picture (or of its cover.jpg). With `covers` false, only the tags and
// properties of each file. Returns the files read.
qint64 plainWalk(const QString &root, int threads, bool covers, const QString &coversFolder)
{
    const QList<QStringList> folders = audioFolders(root);
    QDir().mkpath(coversFolder);
    std::atomic<qsizetype> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (qsizetype f = next++; f < folders.size(); f = next++) {
                QByteArray picture;
                // The picture is taken from the first file that has one, as the scan does.
                for (const QString &path : folders.at(f)) {
                    const QByteArray found = readLikeATagReader(path, covers && picture.isEmpty());
                    if (picture.isEmpty())
                        picture = found;
                }
                if (!covers)
                    continue;
                if (picture.isEmpty()) {
                    QFile file(QFileInfo(folders.at(f).first()).absolutePath() + QStringLiteral("/cover.jpg"));
                    if (file.open(QIODevice::ReadOnly))
                        picture = file.readAll();
                }
                if (!picture.isEmpty())
                    writeThumbnail(picture, coversFolder);
            }
        });
    for (std::thread &w : workers)
        w.join();
    qint64 files = 0;
    for (const QStringList &folder : folders)
        files += folder.size();
    return files;
}

// The library's shape: artists with a few albums each, ten to twelve tracks an album, half the
// albums MP3, a third FLAC, the rest AAC; most albums carry a 300-600 KB photo in every track,
// some only a cover.jpg, a few no cover at all, and the discs of a two-disc set share theirs.
struct AlbumPlan {
    QString artist;
    QString title;
    AudioFormat format = AudioFormat::mp3;
    int tracks = 10;
    enum class Cover { embedded, coverFile, none } cover = Cover::embedded;
    int coverSeed = 0;
};

AlbumPlan planAlbum(int a)
{
    static const char *const firstWords[] = {"Silver", "Quiet", "Northern", "Broken",  "Electric", "Hollow",
                                             "Golden", "Paper", "Velvet",   "Distant", "Crimson",  "Static"};
    static const char *const secondWords[] = {"Harbour", "Engines", "Orchard", "Lanterns",   "Rivers",  "Signals",
                                              "Gardens", "Mirrors", "Horses",  "Satellites", "Winters", "Cities"};
    AlbumPlan plan;
    const int artist = a / 5;
    plan.artist = QStringLiteral("%1 %2 %3")
                      .arg(QLatin1String(firstWords[artist % 12]), QLatin1String(secondWords[(artist / 12) % 12]))
                      .arg(artist);
    plan.title = QStringLiteral("%1 of %2 (%3)")
                     .arg(QLatin1String(secondWords[a % 12]), QLatin1String(firstWords[(a / 12) % 12]))
                     .arg(a);
    plan.format = a % 6 < 3 ? AudioFormat::mp3 : a % 6 < 5 ? AudioFormat::flac : AudioFormat::aac;
    plan.tracks = 10 + a % 3;
    const int kind = a % 20;
    plan.cover = kind < 16 ? AlbumPlan::Cover::embedded
        : kind < 19        ? AlbumPlan::Cover::coverFile
                           : AlbumPlan::Cover::none;
    // Every tenth album is the second disc of the one before it and shares its cover.
    plan.coverSeed = (a % 10 == 9 && (a - 1) % 20 < 16) ? a - 1 : a;
    return plan;
}

QString songTitle(int album, int track)
{
    static const char *const words[] = {"Rain", "Light",  "Stone", "Echo",  "Fire",   "Glass", "Shadow",
                                        "Wire", "Summer", "Dust",  "Ocean", "Bridge", "Ghost", "Tide"};
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(words[(album + track) % 14]), QLatin1String(words[(album * 7 + track * 3) % 14]))
        .arg(album * 100 + track);
}

// A cover of 300-600 KB: a photo-like JPEG of 900-1,200 pixels a side.
QByteArray coverFor(int seed)
{
    const int side = 900 + (seed * 37) % 300;
    return EncodedFileFixture::photoArtwork(side, side, quint32(seed));
}

// The audio of one untagged file of each format, made once: albums are written from these with
// their own tags, which costs a tag writer's time rather than an encoder's.
struct Templates {
    QByteArray mp3Audio; // MPEG frames without any tag
    QString flac;
    QString m4a;
};

std::optional<Templates> makeTemplates(const QString &folder)
{
    QDir().mkpath(folder);
    AlbumInfo album;
    album.title = QStringLiteral("Template");
    album.artist = QStringLiteral("Template");
    album.tracks = {TrackInfo{1, QStringLiteral("Template"), {}}};
    Templates t;
    try {
        const QString mp3 = EncodedFileFixture::make(QDir(folder), AudioFormat::mp3, album, 1, std::nullopt,
                                                     ID3Options{ID3v2Version::v2_3, false}, kTrackSeconds);
        QFile file(mp3);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray bytes = file.readAll();
        if (bytes.startsWith("ID3") && bytes.size() > 10) {
            const qint64 size = (qint64(bytes[6] & 0x7f) << 21) | (qint64(bytes[7] & 0x7f) << 14)
                | (qint64(bytes[8] & 0x7f) << 7) | qint64(bytes[9] & 0x7f);
            bytes = bytes.mid(10 + size);
        }
        t.mp3Audio = bytes;
        t.flac = EncodedFileFixture::make(QDir(folder), AudioFormat::flac, album, 1, std::nullopt, {}, kTrackSeconds);
        t.m4a = EncodedFileFixture::make(QDir(folder), AudioFormat::aac, album, 1, std::nullopt, {}, kTrackSeconds);
    } catch (...) {
        return std::nullopt;
    }
    return t;
}

bool writeAlbum(const QString &root, int a, const Templates &t)
{
    const AlbumPlan plan = planAlbum(a);
    AlbumInfo album;
    album.title = plan.title;
    album.artist = plan.artist;
    album.year = QString::number(1960 + a % 60);
    album.genre = QStringLiteral("Rock");
    for (int i = 1; i <= plan.tracks; ++i)
        album.tracks.append(TrackInfo{i, songTitle(a, i), {}});
    const QString folder = root + QLatin1Char('/') + plan.artist + QLatin1Char('/') + plan.title;
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray cover = plan.cover == AlbumPlan::Cover::none ? QByteArray() : coverFor(plan.coverSeed);
    const std::optional<QByteArray> embedded =
        plan.cover == AlbumPlan::Cover::embedded ? std::optional(cover) : std::nullopt;
    if (plan.cover == AlbumPlan::Cover::coverFile) {
        QFile file(folder + QStringLiteral("/cover.jpg"));
        if (!file.open(QIODevice::WriteOnly) || file.write(cover) != cover.size())
            return false;
    }
    try {
        for (const TrackInfo &track : std::as_const(album.tracks)) {
            const QString path =
                folder + QLatin1Char('/') + trackFileName(track, album, EncodedFileFixture::extensionFor(plan.format));
            const QUrl url = QUrl::fromLocalFile(path);
            switch (plan.format) {
            case AudioFormat::mp3: {
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly))
                    return false;
                file.write(ID3Tagger::makeV2Tag(album, track, embedded, ID3v2Version::v2_3));
                file.write(t.mp3Audio);
                break;
            }
            case AudioFormat::flac:
                QFile::remove(path);
                if (!QFile::copy(t.flac, path))
                    return false;
                QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                           | QFileDevice::ReadOther);
                FLACTagger::tag(album, track, embedded, url);
                break;
            case AudioFormat::aac:
            case AudioFormat::alac:
                QFile::remove(path);
                M4ATagger::exportWithMetadata(QUrl::fromLocalFile(t.m4a), url,
                                              M4ATagger::metadataItems(album, track, embedded));
                break;
            }
        }
    } catch (...) {
        return false;
    }
    return true;
}

bool buildLibrary(const QString &root, const QString &templatesFolder, int albums)
{
    const QString done = root + QStringLiteral("/.bench-complete");
    {
        QFile marker(done);
        if (marker.open(QIODevice::ReadOnly) && marker.readAll() == "v2 " + QByteArray::number(albums))
            return true;
    }
    std::printf("building a library of %d albums in %s …\n", albums, qPrintable(root));
    std::fflush(stdout);
    QDir(root).removeRecursively();
    const std::optional<Templates> templates = makeTemplates(templatesFolder);
    if (!templates)
        return false;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        workers.emplace_back([&] {
            for (int a = next++; a < albums && !failed; a = next++)
                if (!writeAlbum(root, a, *templates))
                    failed = true;
        });
    for (std::thread &w : workers)
        w.join();
    if (failed)
        return false;
    QFile marker(done);
    if (marker.open(QIODevice::WriteOnly))
        marker.write("v2 " + QByteArray::number(albums));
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
    const int cpus = allowedCpuCount();
    std::printf("on %d CPU%s: %.3f s, %.3f s of processor time (goal for a rescan on one CPU: ≤ 0.3 s)\n", cpus,
                cpus == 1 ? "" : "s", r.seconds, r.processorSeconds);
    return 0;
}

// Runs `work` with this thread, and the threads it starts, on the first CPU it may use.
template <typename Work>
auto onOneCpu(Work work)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    sched_getaffinity(0, sizeof before, &before);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    sched_setaffinity(0, sizeof one, &one);
    auto result = work();
    sched_setaffinity(0, sizeof before, &before);
    return result;
}

// The library model started on DIR with the application's store, as the application starts it:
// how long until its albums are shown, and until its scan is done and it is idle.
int startToIdle(const QString &dir, bool everything)
{
    QElapsedTimer timer;
    timer.start();
    LibraryModel model(LibraryStore::defaultDirectory());
    double shown = -1;
    double idle = -1;
    QObject::connect(&model, &LibraryModel::albumsChanged, &model, [&] {
        if (shown < 0 && !model.albums().isEmpty())
            shown = timer.nsecsElapsed() / 1e9;
    });
    QObject::connect(&model, &LibraryModel::isLoadingChanged, &model, [&] {
        if (!model.isLoading()) {
            idle = timer.nsecsElapsed() / 1e9;
            QCoreApplication::quit();
        }
    });
    model.load(QUrl::fromLocalFile(QFileInfo(dir).absoluteFilePath()),
               everything ? Scope::everything : Scope::rippedHere);
    QCoreApplication::exec();
    const double scanned = idle;
    // The covers of the first albums are decoded ahead for the grid on the background queue; idle
    // is when that is done too.
    fileQueue()->waitForDone();
    backgroundQueue()->waitForDone();
    idle = timer.nsecsElapsed() / 1e9;
    qint64 tracks = 0;
    for (const LibraryAlbum &album : model.albums())
        tracks += album.tracks.size();
    std::printf("%lld albums, %lld tracks; albums shown after %.3f s, scan done after %.3f s, idle after %.3f s "
                "(goal ≤ 0.3 s)\n",
                qint64(model.albums().size()), tracks, shown, scanned, idle);
    std::printf("peak memory: %.1f MiB\n", peakResidentMiB());
    return scanned >= 0 ? 0 : 1;
}

// One first scan of DIR into a store of its own, as one side of a timed pair.
int firstScanOnly(const QString &dir)
{
    const QTemporaryDir storeDir;
    const LibraryStore store{QUrl::fromLocalFile(storeDir.path() + QStringLiteral("/Library"))};
    const ScanResult r = runScan(QUrl::fromLocalFile(QFileInfo(dir).absoluteFilePath()), store, Scope::everything);
    std::printf("first scan: %lld albums, %lld tracks in %.3f s\n", r.albums, r.tracks, r.seconds);
    std::printf("workers' niceness above the program's: %s\n", qPrintable(nicenessFigures(r.workerNiceness)));
    return r.tracks > 0 ? 0 : 1;
}

// The plain walk of DIR, as the other side of the pair.
int walkOnly(const QString &dir, int threads, bool covers)
{
    const QTemporaryDir coversDir;
    QElapsedTimer timer;
    timer.start();
    const qint64 files = plainWalk(QFileInfo(dir).absoluteFilePath(), threads, covers, coversDir.path());
    std::printf("walk: %lld files in %.3f s on %d threads%s\n", files, timer.nsecsElapsed() / 1e9, threads,
                covers ? ", thumbnails made" : ", tags only");
    return files > 0 ? 0 : 1;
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
    const int threads = LibraryScanner::Limits{}.maxConcurrentReads;

    const double megabytes = folderSize(library) / 1e6;
    std::printf("library: %d albums, %.0f MB of music\n", albums, megabytes);
    const double before = residentMiB();

    // A warm-up walk, so that every measurement below finds the files in the page cache alike.
    plainWalk(library, threads, false, storeDir.path() + QStringLiteral("/warm-up"));

    const ScanResult first = runScan(root, store, Scope::everything);
    const double afterFirst = residentMiB();
    const ScanResult again = runScan(root, store, Scope::everything);
    const double afterRescan = residentMiB();
    const ScanResult againOnOneCpu = onOneCpu([&] { return runScan(root, store, Scope::everything); });
    QElapsedTimer timer;
    timer.start();
    const qint64 walked = plainWalk(library, threads, true, storeDir.path() + QStringLiteral("/walk-covers"));
    const double walkSeconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    const qint64 tagsWalked = plainWalk(library, threads, false, storeDir.path() + QStringLiteral("/unused"));
    const double tagsSeconds = timer.nsecsElapsed() / 1e9;

    const double firstRate = first.tracks / first.seconds;
    const double walkRate = walked / walkSeconds;
    std::printf("first scan:   %lld albums, %lld files in %.3f s = %.0f files/s, %.0f MB/s\n", first.albums,
                first.tracks, first.seconds, firstRate, megabytes / first.seconds);
    std::printf("plain walk:   %lld files in %.3f s = %.0f files/s, %.0f MB/s (%d threads: tags, properties, "
                "pictures, one thumbnail an album)\n",
                walked, walkSeconds, walkRate, megabytes / walkSeconds, threads);
    std::printf("tags walk:    %lld files in %.3f s = %.0f files/s (%d threads: tags and properties only)\n",
                tagsWalked, tagsSeconds, tagsWalked / tagsSeconds, threads);
    std::printf("ratio first scan / plain walk: %.2f (goal ≥ 0.9)\n", firstRate / walkRate);
    std::printf("first scan's workers, niceness above the program's: %s\n",
                qPrintable(nicenessFigures(first.workerNiceness)));
    std::printf("rescan: %lld albums in %.3f s\n", again.albums, again.seconds);
    std::printf("rescan on one CPU: %lld albums in %.3f s, %.3f s of processor time (goal ≤ 0.3 s)\n",
                againOnOneCpu.albums, againOnOneCpu.seconds, againOnOneCpu.processorSeconds);
    std::printf("index.json: %.1f MiB; thumbnails: %.1f KiB\n", QFileInfo(store.indexFilePath()).size() / 1048576.0,
                folderSize(store.coversFolder().toLocalFile()) / 1024.0);
    std::printf("resident memory: %.1f MiB before, %.1f after the first scan, %.1f after the rescan; peak %.1f MiB\n",
                before, afterFirst, afterRescan, peakResidentMiB());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    using ripwell::bench::argument;
    QCoreApplication app(argc, argv);
    // The same caches folder as the application, which names itself in lower case.
    QCoreApplication::setApplicationName(QStringLiteral("ripwell"));

    const QStringList args = app.arguments().mid(1);
    const char *usage = "usage: ripwell-bench-scan [--albums N] [--keep DIR]\n"
                        "       ripwell-bench-scan --build DIR [--albums N]\n"
                        "       ripwell-bench-scan --first-scan DIR\n"
                        "       ripwell-bench-scan --walk DIR [--threads N] [--tags-only]\n"
                        "       ripwell-bench-scan --library DIR [--everything]\n"
                        "       ripwell-bench-scan --start DIR [--everything]\n";
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::printf("%s", usage);
        return 0;
    }
    const int albums = std::max(1, argument(args, QStringLiteral("--albums"), QStringLiteral("2000")).toInt());
    for (const char *option : {"--library", "--start", "--build", "--first-scan", "--walk"}) {
        const QString name = QLatin1String(option);
        if (!args.contains(name))
            continue;
        const QString dir = argument(args, name);
        if (dir.isEmpty()) {
            std::fprintf(stderr, "%s", usage);
            return 2;
        }
        if (name == QLatin1String("--library"))
            return scanOnce(dir, args.contains(QStringLiteral("--everything")));
        if (name == QLatin1String("--start"))
            return startToIdle(dir, args.contains(QStringLiteral("--everything")));
        if (name == QLatin1String("--build")) {
            const QString absolute = QFileInfo(dir).absoluteFilePath();
            return buildLibrary(absolute + QStringLiteral("/Music"), absolute + QStringLiteral("/templates"), albums)
                ? 0
                : 1;
        }
        if (name == QLatin1String("--first-scan"))
            return firstScanOnly(dir);
        return walkOnly(dir, argument(args, QStringLiteral("--threads"), QStringLiteral("4")).toInt(),
                        !args.contains(QStringLiteral("--tags-only")));
    }
    QString keep = argument(args, QStringLiteral("--keep"));
    if (!keep.isEmpty())
        keep = QFileInfo(keep).absoluteFilePath();
    return fullBenchmark(albums, keep);
}
