#include "library/LibraryScanner.h"

#include "library/LibraryOrdering.h"
#include "library/LibraryPaths.h"
#include "library/EncoderCheck.h"
#include "library/WholeFile.h"
#include "library/WorkPriority.h"
#include "platform/LocalPaths.h"
#include "platform/MountTable.h"
#include "platform/WorkerThreads.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <sched.h>

namespace ripwell::LibraryScanner {

namespace {

using Clock = std::chrono::steady_clock;

// How far back the read pass dates its last snapshot when it starts.
constexpr double firstSnapshotHeadStart = 1.0;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Scans of one store take turns by the order they started in: the latest is the store's writer.
// A scan that was replaced while it went on (its stop came after its last look) must not save
// its index or prune Covers any more: the prune of an earlier scan would remove the thumbnails
// that the newer one found there, or made, and shows.
class StoreTurns {
public:
    // The turns of the store in `directory`, one for each store in the process.
    static std::shared_ptr<StoreTurns> of(const LibraryStore &store)
    {
        static std::mutex mutex;
        static QHash<QString, std::shared_ptr<StoreTurns>> stores;
        const std::lock_guard lock(mutex);
        std::shared_ptr<StoreTurns> &turns = stores[localPath(store.directory)];
        if (!turns)
            turns = std::make_shared<StoreTurns>();
        return turns;
    }

    // A new turn, which every earlier one yields to from now on.
    quint64 take() { return ++m_latest; }

    // Waits for a write of an earlier turn that had begun: what the caller looks at afterwards
    // (the index, Covers) stays as it is found.
    void waitForWrites() { const std::lock_guard lock(m_writing); }

    // Runs `write` while `turn` is the latest; false, and nothing is written, once a later turn
    // was taken.
    bool writeIfLatest(quint64 turn, const std::function<void()> &write)
    {
        const std::lock_guard lock(m_writing);
        if (m_latest.load() != turn)
            return false;
        write();
        return true;
    }

private:
    std::atomic<quint64> m_latest = 0;
    std::mutex m_writing;
};

// Everything one scan shares between its worker, its watchdog and the stream's end.
struct ScanState {
    QUrl root;
    LibraryStore store;
    std::shared_ptr<StoreTurns> turns;
    quint64 turn = 0;
    Scope scope = Scope::rippedHere;
    QSet<QString> newAlbumFolders;
    double timeout = defaultTimeout;
    Limits limits;

    Activity activity;
    AsyncStream<Event>::Continuation stream;
    std::mutex emitMutex; // keeps an event from slipping in after the watchdog's finish

    std::stop_source workerStop;
    std::stop_source watchdogStop;
    std::once_flag terminated;

    explicit ScanState(AsyncStream<Event>::Continuation c) : stream(std::move(c)) { }

    void emitEvent(Event event)
    {
        std::lock_guard lock(emitMutex);
        stream.yield(std::move(event));
    }

    // The last event of a scan: nothing can come after it, not even the watchdog's verdict.
    void finishWith(Event event)
    {
        std::lock_guard lock(emitMutex);
        stream.yield(std::move(event));
        stream.finish();
    }

    // The stream's termination handler: runs once, whoever ends the scan.
    void terminate()
    {
        std::call_once(terminated, [this] {
            activity.cancel();
            workerStop.request_stop();
            watchdogStop.request_stop();
        });
    }
};

// Album lists are always delivered in album order.
QList<LibraryAlbum> sortedAlbums(const QHash<QString, LibraryAlbum> &map)
{
    QList<LibraryAlbum> list = map.values();
    sortAlbums(list);
    return list;
}

QList<StoredAlbum> storedList(const QHash<QString, StoredAlbum> &map)
{
    QList<StoredAlbum> list = map.values();
    sortStoredAlbums(list);
    return list;
}

// Runs up to `limit` jobs at once on threads of its own and hands their results back one at a
// time, in the order they finish. A job may leave a second part (the processing of what it read)
// to a pool of `finishers` threads, so that its thread moves on to the next job; with none, the
// second part runs where the first did. Up to `depth` jobs for each of the `limit` threads wait
// queued or finished, so a thread never waits for the caller to hand it the next job. The jobs
// only compute; the caller alone handles results. Its threads run at the utility priority.
template <typename Result>
class BoundedRunner {
public:
    using Finish = std::function<Result()>;
    using Job = std::function<std::variant<Result, Finish>()>;

    // Once `stop` is requested, no queued job begins.
    explicit BoundedRunner(int limit, std::stop_token stop, int finishers = 0, int depth = 1)
        : m_limit(std::max(1, limit)), m_finishers(std::max(0, finishers)), m_depth(std::max(1, depth)),
          m_stop(std::move(stop))
    {
    }
    ~BoundedRunner()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_jobsReady.notify_all();
        for (std::thread &t : m_threads)
            t.join();
        {
            // Only now: a job still running above may have left a second part.
            std::lock_guard lock(m_mutex);
            m_finishersClosing = true;
        }
        m_jobsReady.notify_all();
        for (std::thread &t : m_finisherThreads)
            t.join();
    }

    int running() const { return m_running; }
    bool canStart() const { return m_running < m_limit * m_depth; }

    // Only while canStart(), so that what is queued and not handed back stays bounded.
    void start(Job job)
    {
        ++m_running;
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        if (qsizetype(m_threads.size()) < m_limit)
            m_threads.emplace_back([this] { serve(); });
        m_jobsReady.notify_all();
    }

    // The next result; nothing when `stop` was requested first (the jobs keep running).
    std::optional<Result> next(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        if (!m_resultsReady.wait(lock, stop, [this] { return !m_results.empty(); }))
            return std::nullopt;
        Result r = std::move(m_results.front());
        m_results.pop_front();
        --m_running;
        return r;
    }

    // Drops the jobs that have not begun, waits for every job that has, and discards the results.
    void drain()
    {
        std::unique_lock lock(m_mutex);
        m_running -= int(m_jobs.size());
        m_jobs.clear();
        m_resultsReady.wait(lock, [this] { return qsizetype(m_results.size()) >= m_running; });
        m_running = 0;
        m_results.clear();
    }

private:
    void serve()
    {
        lowerCurrentThreadPriority(WorkPriority::utility);
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_jobsReady.wait(lock, [this] { return m_closing || (!m_jobs.empty() && !m_stop.stop_requested()); });
            if (m_jobs.empty() || m_stop.stop_requested())
                return; // what is still queued is dropped by drain()
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            std::variant<Result, Finish> step = job();
            if (Finish *finish = std::get_if<Finish>(&step)) {
                if (m_finishers > 0) {
                    lock.lock();
                    m_finishes.push_back(std::move(*finish));
                    if (qsizetype(m_finisherThreads.size()) < m_finishers)
                        m_finisherThreads.emplace_back([this] { finishLoop(); });
                    m_jobsReady.notify_all();
                    continue;
                }
                step = (*finish)();
            }
            lock.lock();
            m_results.push_back(std::move(std::get<Result>(step)));
            m_resultsReady.notify_one(); // only the caller waits for results
        }
    }

    void finishLoop()
    {
        lowerCurrentThreadPriority(WorkPriority::utility);
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_jobsReady.wait(lock, [this] { return m_finishersClosing || !m_finishes.empty(); });
            if (m_finishes.empty())
                return;
            Finish finish = std::move(m_finishes.front());
            m_finishes.pop_front();
            lock.unlock();
            Result r = finish();
            lock.lock();
            m_results.push_back(std::move(r));
            m_resultsReady.notify_one();
        }
    }

    const int m_limit;
    const int m_finishers;
    const int m_depth;
    const std::stop_token m_stop;
    int m_running = 0; // started and not yet handed back; touched by the caller only (and drain)
    std::mutex m_mutex;
    std::condition_variable_any m_jobsReady; // new jobs and new second parts
    std::condition_variable_any m_resultsReady;
    std::deque<Job> m_jobs;
    std::deque<Finish> m_finishes;
    std::deque<Result> m_results;
    bool m_closing = false;
    bool m_finishersClosing = false;
    std::vector<std::thread> m_threads;
    std::vector<std::thread> m_finisherThreads;
};

// Jobs queued for each reader, so that it finds the next album waiting when it is done with one.
constexpr int readQueueDepth = 4;

// Threads for making thumbnails: as many as there are readers to feed them, since each holds a
// decoded picture, but no more than the processors this process may use, since that work only
// computes.
int thumbnailThreads(int readers)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed)
                                                                         : int(std::thread::hardware_concurrency());
    return std::clamp(cpus, 1, std::max(1, readers));
}

class Worker {
public:
    explicit Worker(ScanState &s) : m_s(s), m_stop(s.workerStop.get_token()) { }

    void run();

private:
    bool cancelled() const { return m_stop.stop_requested(); }
    void emitEvent(Event e) { m_s.emitEvent(std::move(e)); }
    bool rippedHere() const { return m_s.scope == Scope::rippedHere; }
    LibraryAlbum convert(const StoredAlbum &album) const
    {
        return LibraryAlbum::fromStored(album, m_s.root, m_coversFolder);
    }
    bool waitForCheck();
    void snapshot(Clock::time_point &lastSnapshot);
    void missingRoot();
    bool checkEncoders();
    void readAlbums(const QStringList &folders);

    ScanState &m_s;
    std::stop_token m_stop;
    QUrl m_coversFolder;
    QHash<QString, StoredAlbum> m_stored;
    QHash<QString, LibraryAlbum> m_albums;
    QList<LibraryAlbum> m_lastSent;
    bool m_albumsChangedSinceSent = false; // m_albums no longer what m_lastSent was made of
    QSet<QString> m_allowed;
    Listing m_listing;
    std::optional<LibraryIndex> m_savedIndex; // as read when the scan began
};

void Worker::run()
{
    m_s.turns->waitForWrites();
    m_coversFolder = m_s.store.coversFolder();
    // The whole-folder listing needs nothing from the index, so it walks the disk while the index
    // is read; together they are most of a rescan's time.
    std::future<Listing> earlyListing;
    if (!rippedHere() && !m_s.limits.checkGate)
        earlyListing = std::async(std::launch::async, [this] { return list(m_s.root, m_s.activity); });
    m_savedIndex = m_s.store.loadIndex(m_s.root);
    const std::optional<LibraryIndex> &index = m_savedIndex;
    if (index) {
        m_stored.reserve(index->albums.size());
        m_albums.reserve(index->albums.size());
        for (const StoredAlbum &album : index->albums)
            m_stored.insert(album.folder, album); // a later entry of the same folder wins
    }
    const bool showIndex = !rippedHere() || (index && index->rippedHereOnly.value_or(false));
    if (showIndex) {
        for (const StoredAlbum &album : std::as_const(m_stored))
            m_albums.insert(album.folder, convert(album));
    }
    m_lastSent = sortedAlbums(m_albums);
    if (!m_lastSent.isEmpty())
        emitEvent(Event::makeAlbums(m_lastSent));
    m_s.activity.touch();
    const bool heldBack = m_s.limits.checkGate && !m_lastSent.isEmpty();
    if (heldBack && !waitForCheck())
        return;
    // A held-back check lists the folder on a thread of its own at the background priority; the
    // rest of the check is quick and stays here.
    const auto listed = [heldBack](const std::function<Listing()> &listing) {
        if (!heldBack)
            return listing();
        return std::async(std::launch::async,
                          [&listing] {
                              lowerCurrentThreadPriority(WorkPriority::background);
                              return listing();
                          })
            .get();
    };
    // An empty folder where the library's volume or a volume of the system's own list belongs:
    // the volume is not mounted now, and the library is not empty but out of reach.
    const QString rootPath = localPath(m_s.root);
    if ((m_s.limits.isVolumeAway && m_s.limits.isVolumeAway(rootPath))
        || isOnUnmountedVolume(rootPath, m_s.limits.fstabPath, m_s.limits.mountInfoPath)) {
        if (earlyListing.valid())
            earlyListing.wait();
        m_s.finishWith(Event::makeFinished(true));
        return;
    }

    QStringList sortedFolders;
    std::optional<LibraryManifest> manifest;
    if (!rippedHere()) {
        m_listing = earlyListing.valid() ? earlyListing.get() : listed([this] { return list(m_s.root, m_s.activity); });
        if (cancelled())
            return;
        if (m_listing.missing)
            return missingRoot();
    } else {
        if (!folderExists(m_s.root))
            return missingRoot();
        manifest = readManifest(m_s.root);
        if (manifest) {
            m_allowed = QSet<QString>(manifest->albums.begin(), manifest->albums.end());
        } else if (showIndex) {
            for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it)
                m_allowed.insert(it.key());
        } else {
            checkEncoders();
            if (cancelled())
                return;
            emitEvent(Event::makeProgress(m_s.activity.foundCount(), 0, 0));
        }
        m_allowed.unite(m_s.newAlbumFolders);
        for (auto it = m_stored.begin(); it != m_stored.end();) {
            if (m_allowed.contains(it.key()))
                ++it;
            else
                it = m_stored.erase(it);
        }
        m_albums.clear();
        for (const StoredAlbum &album : std::as_const(m_stored))
            m_albums.insert(album.folder, convert(album));
        m_albumsChangedSinceSent = true;
        sortedFolders = QStringList(m_allowed.begin(), m_allowed.end());
        sortPlain(sortedFolders);
        m_listing = listed([this, &sortedFolders] { return listFolders(m_s.root, sortedFolders, m_s.activity); });
        if (cancelled())
            return;
        if (m_listing.missing)
            return missingRoot();

        // The manifest lists what is still there; an incomplete listing shortens nothing.
        QStringList kept;
        if (m_listing.isComplete) {
            for (const QString &folder : std::as_const(sortedFolders))
                if (m_listing.folders.contains(folder))
                    kept.append(folder);
        } else {
            kept = sortedFolders;
        }
        // A manifest that is there but could not be read is kept whole before it is replaced.
        if (!(manifest && manifest->version == 1 && manifest->albums == kept)
            && (manifest || keepAsideUnreadFile(filePathIn(m_s.root, LibraryManifest::fileName()))))
            LibraryManifest{1, kept}.write(m_s.root);
    }

    // Covers is listed once: its thumbnails tell which albums must make theirs again, and the
    // prune at the end removes what this listing held and no album keeps.
    const LibraryStore::CoversListing coversListing = LibraryStore::listCovers(m_coversFolder);
    const QSet<QString> &covers = coversListing.thumbnails;
    if (m_listing.isComplete) {
        for (auto it = m_stored.begin(); it != m_stored.end();) {
            if (m_listing.folders.contains(it.key())) {
                ++it;
            } else {
                m_albums.remove(it.key());
                m_albumsChangedSinceSent = true;
                it = m_stored.erase(it);
            }
        }
    }

    QStringList toRead;
    for (auto it = m_listing.folders.cbegin(); it != m_listing.folders.cend(); ++it)
        if (needsReading(it.key(), it.value(), m_stored, covers))
            toRead.append(it.key());
    sortPlain(toRead);
    readAlbums(toRead);
    if (cancelled())
        return;

    // An unchanged library was shown whole at the start: nothing to sort and send again.
    if (m_albumsChangedSinceSent) {
        const QList<LibraryAlbum> finalList = sortedAlbums(m_albums);
        if (finalList != m_lastSent)
            emitEvent(Event::makeAlbums(finalList));
    }
    m_s.turns->writeIfLatest(m_s.turn, [&] {
        saveIndex(m_s.store, storedList(m_stored), m_s.root, rippedHere(), m_listing.isComplete, m_savedIndex,
                  &coversListing);
    });
    m_s.finishWith(Event::makeFinished(false));
}

void Worker::missingRoot()
{
    const QString path = localPath(m_s.root);
    if (isOnRemovableVolume(path) || isOnUnmountedVolume(path, m_s.limits.fstabPath, m_s.limits.mountInfoPath)) {
        // The volume is not mounted now: keep the index for when it comes back.
        m_s.finishWith(Event::makeFinished(true));
        return;
    }
    if (!m_lastSent.isEmpty())
        emitEvent(Event::makeAlbums({}));
    m_s.turns->writeIfLatest(m_s.turn, [this] {
        m_s.store.save({}, m_s.root, rippedHere());
        m_s.store.pruneCovers({});
    });
    m_s.finishWith(Event::makeFinished(false));
}

bool Worker::waitForCheck()
{
    // The wait is no stall: the watchdog is told the scan lives.
    constexpr std::chrono::milliseconds slice{100};
    while (!m_s.limits.checkGate->waitFor(m_stop, slice)) {
        if (cancelled())
            return false;
        m_s.activity.touch();
    }
    m_s.activity.touch();
    return !cancelled();
}

void Worker::snapshot(Clock::time_point &lastSnapshot)
{
    if (secondsSince(lastSnapshot) <= m_s.limits.snapshotInterval)
        return;
    lastSnapshot = Clock::now();
    QList<LibraryAlbum> list = sortedAlbums(m_albums);
    m_albumsChangedSinceSent = false;
    if (list != m_lastSent) {
        m_lastSent = list;
        emitEvent(Event::makeAlbums(std::move(list)));
    }
}

bool Worker::checkEncoders()
{
    QList<StoredAlbum> candidates = storedList(m_stored);
    const qint64 toRead = candidates.size();
    qint64 checked = 0;
    Clock::time_point lastSnapshot = Clock::now();
    using Result = std::pair<QString, bool>;
    BoundedRunner<Result> runner(m_s.limits.maxConcurrentReads, m_stop);
    const QUrl root = m_s.root;
    const auto check = m_s.limits.isEncodedByThisApp;
    qsizetype next = 0;
    auto startNext = [&] {
        if (next < candidates.size()) {
            StoredAlbum album = candidates.at(next++);
            runner.start([album, root, check]() -> std::variant<Result, BoundedRunner<Result>::Finish> {
                return isRippedHere(album, root, check);
            });
        }
    };
    while (next < candidates.size() && runner.canStart())
        startNext();
    while (runner.running() > 0) {
        std::optional<std::pair<QString, bool>> result = runner.next(m_stop);
        if (!result || cancelled()) {
            runner.drain();
            return false;
        }
        startNext(); // before this result is handled, as in the read pass
        ++checked;
        m_s.activity.touch();
        const auto &[folder, yes] = *result;
        if (yes && m_stored.contains(folder)) {
            m_allowed.insert(folder);
            m_albums.insert(folder, convert(m_stored.value(folder)));
            m_albumsChangedSinceSent = true;
        }
        emitEvent(Event::makeProgress(m_s.activity.foundCount(), checked, toRead));
        snapshot(lastSnapshot);
    }
    return true;
}

void Worker::readAlbums(const QStringList &folders)
{
    const qint64 toRead = folders.size();
    qint64 read = 0;
    // The first snapshot may come early in the pass (half a second in, with the usual 1.5 s
    // interval), the next ones at the usual interval.
    Clock::time_point lastSnapshot = Clock::now()
        - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(firstSnapshotHeadStart));
    Clock::time_point lastSave = Clock::now();

    using Result = std::pair<QString, std::optional<StoredAlbum>>;
    using Runner = BoundedRunner<Result>;
    Runner runner(m_s.limits.maxConcurrentReads, m_stop, thumbnailThreads(m_s.limits.maxConcurrentReads),
                  readQueueDepth);
    const QUrl root = m_s.root;
    const LibraryStore store = m_s.store;
    const auto reader = m_s.limits.readAlbum;
    const std::stop_token stop = m_stop;
    qsizetype next = 0;
    auto startNext = [&] {
        if (next >= folders.size())
            return;
        const QString folder = folders.at(next++);
        QList<FileInfo> files = m_listing.folders.value(folder);
        runner.start(
            [folder, files = std::move(files), root, store, reader, stop]() -> std::variant<Result, Runner::Finish> {
                if (reader)
                    return Result{folder, reader(folder, root, files, store, stop)};
                // The reader reads the files; the thumbnail is made on another thread while it goes
                // on with the next album.
                std::optional<AlbumTags> tags = readAlbumTags(folder, root, files, stop);
                if (!tags)
                    return Result{folder, std::nullopt};
                if (!tags->picture)
                    return Result{folder, std::move(tags->album)};
                return Runner::Finish([folder, tags = std::move(*tags), store, stop]() mutable -> Result {
                    return {folder, withCover(std::move(tags), store, stop)};
                });
            });
    };
    while (next < folders.size() && runner.canStart())
        startNext();
    while (runner.running() > 0) {
        std::optional<Result> result = runner.next(m_stop);
        if (!result || cancelled()) {
            runner.drain();
            return;
        }
        // The next read starts before this result is handled, so the readers never wait for
        // the lists and events made here.
        startNext();
        ++read;
        m_s.activity.touch();
        auto &[folder, album] = *result;
        // A failed re-read keeps what the index held; a new folder that cannot be read stays out.
        if (album) {
            m_albums.insert(folder, convert(*album));
            m_albumsChangedSinceSent = true;
            m_stored.insert(folder, std::move(*album));
        }
        emitEvent(Event::makeProgress(m_s.activity.foundCount(), read, toRead));
        snapshot(lastSnapshot);
        if (secondsSince(lastSave) > m_s.limits.saveInterval) {
            // A long first scan that is interrupted still leaves an index of what it read.
            lastSave = Clock::now();
            m_s.turns->writeIfLatest(m_s.turn,
                                     [this] { m_s.store.save(storedList(m_stored), m_s.root, rippedHere()); });
            m_savedIndex.reset(); // the file no longer holds what was read at the start
        }
    }
}

void watchdog(const std::shared_ptr<ScanState> &s)
{
    const std::stop_token stop = s->watchdogStop.get_token();
    if (stop.stop_requested())
        return;
    qint64 lastReported = -1;
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s->limits.watchdogInterval));
    std::mutex sleepMutex;
    std::condition_variable_any sleeper;
    for (;;) {
        const Clock::time_point wake = Clock::now() + interval;
        {
            // Cut short by cancellation counts as a completed sleep; the stop is looked at below.
            std::unique_lock lock(sleepMutex);
            sleeper.wait_until(lock, stop, wake, [] { return false; });
        }
        if (s->activity.foundCount() != lastReported) {
            lastReported = s->activity.foundCount();
            s->emitEvent(Event::makeProgress(lastReported, 0, 0));
        }
        if (std::chrono::duration<double>(s->activity.idleTime()).count() > s->timeout) {
            s->activity.cancel();
            s->workerStop.request_stop();
            s->finishWith(Event::makeFinished(true));
            s->terminate();
            return;
        }
        if (stop.stop_requested())
            return;
    }
}

} // namespace

void CheckGate::open()
{
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    m_opened.notify_all();
}

bool CheckGate::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool CheckGate::waitFor(std::stop_token stop, std::chrono::milliseconds slice)
{
    std::unique_lock lock(m_mutex);
    return m_opened.wait_for(lock, stop, slice, [this] { return m_open; });
}

QString toString(Scope scope)
{
    return scope == Scope::everything ? QStringLiteral("everything") : QStringLiteral("rippedHere");
}

Event Event::makeAlbums(QList<LibraryAlbum> albums)
{
    Event e;
    e.kind = Kind::albums;
    e.albums = std::move(albums);
    return e;
}

Event Event::makeProgress(qint64 found, qint64 read, qint64 toRead)
{
    Event e;
    e.kind = Kind::progress;
    e.found = found;
    e.read = read;
    e.toRead = toRead;
    return e;
}

Event Event::makeFinished(bool isOffline)
{
    Event e;
    e.kind = Kind::finished;
    e.isOffline = isOffline;
    return e;
}

AsyncStream<Event> scan(const QUrl &root, const LibraryStore &store, Scope scope, const QSet<QString> &newAlbumFolders,
                        double timeout, const Limits &limits)
{
    auto [stream, continuation] = AsyncStream<Event>::create();
    auto state = std::make_shared<ScanState>(continuation);
    state->root = root;
    state->store = store;
    state->turns = StoreTurns::of(store);
    state->turn = state->turns->take();
    state->scope = scope;
    state->newAlbumFolders = newAlbumFolders;
    state->timeout = timeout;
    state->limits = limits;

    // Dropping the stream ends the scan: the worker and the watchdog are told to stop.
    auto onConsumerStop = std::make_shared<std::stop_callback<std::function<void()>>>(
        continuation.stopToken(), std::function<void()>([weak = std::weak_ptr(state)] {
            if (auto s = weak.lock())
                s->terminate();
        }));

    // Both counted, so that the program's end waits for a stopped scan's readers to let go.
    WorkerThreads::startDetached([state, onConsumerStop] {
        Worker(*state).run();
        state->stream.finish();
        state->terminate();
    });
    WorkerThreads::startDetached([state] { watchdog(state); });
    return std::move(stream);
}

std::optional<LibraryManifest> readManifest(const QUrl &folder)
{
    return LibraryManifest::read(folder);
}

bool folderExists(const QUrl &url)
{
    return isExistingFolder(url);
}

QSet<QString> coverFileNames(const QUrl &folder)
{
    return LibraryStore::listCovers(folder).thumbnails;
}

bool needsReading(const QString &folder, const QList<FileInfo> &files, const QHash<QString, StoredAlbum> &stored,
                  const QSet<QString> &coverFileNames)
{
    if (stored.isEmpty())
        return true;
    auto it = stored.constFind(folder);
    if (it == stored.constEnd())
        return true;
    if (!isCurrent(*it, files))
        return true;
    if (it->cover && !coverFileNames.contains(*it->cover))
        return true;
    return false;
}

void saveIndex(const LibraryStore &store, const QList<StoredAlbum> &albums, const QUrl &root, bool rippedHereOnly,
               bool pruneCovers, const std::optional<LibraryIndex> &unchanged,
               const LibraryStore::CoversListing *covers)
{
    const bool same = unchanged && unchanged->version == LibraryIndex::currentVersion
        && unchanged->root == localPath(root) && unchanged->rippedHereOnly == rippedHereOnly
        && unchanged->albums == albums;
    if (!same)
        store.save(albums, root, rippedHereOnly);
    if (!pruneCovers)
        return;
    QSet<QString> keeping;
    for (const StoredAlbum &album : albums)
        if (album.cover)
            keeping.insert(*album.cover);
    if (covers)
        store.pruneCovers(keeping, *covers);
    else
        store.pruneCovers(keeping);
}

std::pair<QString, bool> isRippedHere(const StoredAlbum &album, const QUrl &root,
                                      const std::function<bool(const QUrl &)> &isEncodedByThisApp)
{
    if (album.tracks.isEmpty())
        return {album.folder, false};
    const QUrl file = childUrl(childUrl(root, album.folder), album.tracks.first().name);
    const bool yes = isEncodedByThisApp ? isEncodedByThisApp(file) : isEncodedByThisAppBlocking(file);
    return {album.folder, yes};
}

namespace {

// The mount points fstab lists: the second whitespace-separated field of each line that is not a
// comment.
std::optional<QSet<QString>> listedMountPoints(const QString &fstabPath)
{
    const auto content = readWholeFile(fstabPath, 16 * 1024 * 1024);
    if (!content)
        return std::nullopt;
    QSet<QString> points;
    for (const QByteArray &line : content->split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const QList<QByteArray> fields = trimmed.simplified().split(' ');
        if (fields.size() > 1 && fields[1].startsWith('/'))
            points.insert(QDir::cleanPath(unescapeMountField(fields[1])));
    }
    return points;
}

// The mount points of the kernel's table, as the platform reads it.
std::optional<QSet<QString>> mountedPoints(const QString &mountInfoPath)
{
    const auto content = readWholeFile(mountInfoPath, 16 * 1024 * 1024);
    if (!content)
        return std::nullopt;
    QSet<QString> points;
    for (const MountTable::Mount &mount : MountTable::parseMountInfo(*content))
        points.insert(mount.mountPoint);
    return points;
}

} // namespace

bool isOnUnmountedVolume(const QString &path, const QString &fstabPath, const QString &mountInfoPath)
{
    const QString cleaned = QDir::cleanPath(path);
    const auto listed = listedMountPoints(fstabPath);
    if (!listed)
        return false;
    // The deepest listed mount point that holds the path is the volume it lies on.
    QString volume;
    for (const QString &point : *listed)
        if (isAtOrBelow(cleaned, point) && point.size() > volume.size())
            volume = point;
    if (volume.isEmpty() || volume == QLatin1String("/"))
        return false;
    const auto mounted = mountedPoints(mountInfoPath);
    return mounted && !mounted->contains(volume);
}

} // namespace ripwell::LibraryScanner
