#include "library/AlbumStatsFile.h"
#include "library/LibraryStats.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <limits>

#include <sys/resource.h>

using namespace ripwell;

namespace {

QUrl trackIn(const QString &folder, const QString &name)
{
    return QUrl::fromLocalFile(folder + QLatin1Char('/') + name);
}

// The statistics queue of a loaded machine, made certain: every job has finished on the worker
// before the call that started it goes on.
class WorkerFinishesFirst : public LibraryStats {
protected:
    QFuture<AlbumStats> onQueue(std::function<AlbumStats()> job) override
    {
        QFuture<AlbumStats> started = LibraryStats::onQueue(std::move(job));
        waitForWrites();
        return started;
    }
};

enum class Change { favorite, play };

} // namespace

Q_DECLARE_METATYPE(Change)

class TestLibraryStats : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_album;
    int m_counter = 0;

    QString statsPath() const { return m_album + QLatin1Char('/') + AlbumStatsFile::fileName(); }
    std::optional<AlbumStats> fileContent() const { return AlbumStatsFile::read(QUrl::fromLocalFile(m_album)); }

    // Waits until every write has come back and been reconciled on this thread.
    static void settle(LibraryStats &stats, const QString &albumKey)
    {
        stats.waitForWrites();
        QTRY_COMPARE(stats.pendingWrites(albumKey), 0);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_album = m_dir.path() + QStringLiteral("/Album %1").arg(++m_counter);
        QVERIFY(QDir().mkpath(m_album));
    }

    void unknownTrackReadsAsDefault()
    {
        LibraryStats stats;
        QCOMPARE(stats.stats(trackIn(m_album, "01 A.mp3")), TrackStats{});
    }

    void loadingAnAlbumWithoutFileCreatesIt()
    {
        LibraryStats stats;
        QSignalSpy changed(&stats, &LibraryStats::albumsChanged);
        QCoro::waitFor(stats.load(QUrl::fromLocalFile(m_album)));
        QVERIFY(QFile::exists(statsPath()));
        QCOMPARE(fileContent(), AlbumStats{});
        QVERIFY(stats.albums().contains(m_album));
        QCOMPARE(changed.count(), 1);
        // Loading the same content again notifies nobody.
        QCoro::waitFor(stats.load(QUrl::fromLocalFile(m_album)));
        QCOMPARE(changed.count(), 1);
    }

    void favouriteIsShownAtOnceAndWritten()
    {
        LibraryStats stats;
        const QUrl track = trackIn(m_album, "01 A.mp3");
        stats.setFavorite(true, track);
        QCOMPARE(stats.stats(track).favorite, true); // before the write has run
        settle(stats, m_album);
        QCOMPARE(fileContent()->tracks.value("01 A.mp3").favorite, true);
        QCOMPARE(stats.albums().value(m_album), fileContent()->tracks);
    }

    void loadDuringAWriteKeepsTheNewerState()
    {
        LibraryStats stats;
        const QUrl track = trackIn(m_album, "01 A.mp3");
        // The load reads the file before the write reaches it; what it read is older than memory.
        QCoro::Task<> loading = stats.load(QUrl::fromLocalFile(m_album));
        stats.setFavorite(true, track);
        QCoro::waitFor(loading);
        QCOMPARE(stats.stats(track).favorite, true);
        settle(stats, m_album);
        QCOMPARE(stats.stats(track).favorite, true);
        QCOMPARE(stats.albums().value(m_album), fileContent()->tracks);
    }

    void playsRaiseTheFilesOwnCount()
    {
        // Another process counted five plays that this one never loaded.
        QVERIFY(
            AlbumStatsFile::write(AlbumStats{1, {{"01 A.mp3", TrackStats{false, 5}}}}, QUrl::fromLocalFile(m_album)));
        LibraryStats stats;
        const QUrl track = trackIn(m_album, "01 A.mp3");
        stats.recordPlay(track);
        stats.recordPlay(track);
        QCOMPARE(stats.stats(track).playCount, 2);
        settle(stats, m_album);
        QCOMPARE(fileContent()->tracks.value("01 A.mp3").playCount, 7);
        QCOMPARE(stats.stats(track).playCount, 7); // memory follows the file after the last write
    }

    void playCountStopsAtTheLargestValue()
    {
        const qint64 max = std::numeric_limits<qint64>::max();
        QVERIFY(
            AlbumStatsFile::write(AlbumStats{1, {{"01 A.mp3", TrackStats{true, max}}}}, QUrl::fromLocalFile(m_album)));
        LibraryStats stats;
        QCoro::waitFor(stats.load(QUrl::fromLocalFile(m_album)));
        const QUrl track = trackIn(m_album, "01 A.mp3");
        stats.recordPlay(track);
        QCOMPARE(stats.stats(track).playCount, max);
        settle(stats, m_album);
        QCOMPARE(fileContent()->tracks.value("01 A.mp3"), (TrackStats{true, max}));
    }

    void waitingForAStuckWriteEnds()
    {
        // A write that does not come back, as on a network share that went away: the bounded
        // wait that quitting uses gives up, and the queue is still busy afterwards.
        QSemaphore release;
        AlbumStatsFile::queue()->start([&release] { release.acquire(); });
        {
            LibraryStats stats;
            stats.setFavorite(true, trackIn(m_album, "01 A.mp3"));
            QVERIFY(!stats.waitForWrites(50));
        } // the destructor's wait is bounded as well
        QVERIFY(AlbumStatsFile::queue()->activeThreadCount() > 0);
        release.release();
        QVERIFY(AlbumStatsFile::queue()->waitForDone(10000));
        QVERIFY(fileContent()->tracks.value("01 A.mp3").favorite);
    }

    void changeInAVanishedFolderFallsBack()
    {
        const QString gone = m_dir.path() + QStringLiteral("/Deleted Album");
        LibraryStats stats;
        const QUrl track = trackIn(gone, "01 A.mp3");
        stats.setFavorite(true, track);
        QCOMPARE(stats.stats(track).favorite, true);
        settle(stats, gone);
        QCOMPARE(stats.stats(track).favorite, false);
        QVERIFY(stats.albums().value(gone).isEmpty());
        QVERIFY(!QFileInfo::exists(gone)); // never created
    }

    void changeIsShownUntilTheEventLoopTurns_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<bool>("fileBlocked");
        QTest::addColumn<qint64>("playsInFile");
        QTest::addColumn<Change>("change");
        QTest::addColumn<TrackStats>("shownAtOnce");
        QTest::addColumn<TrackStats>("shownAfterwards");
        QTest::addColumn<int>("failures");

        // A folder there, whose statistics file cannot be written: a folder stands in its place.
        QTest::newRow("favourite that cannot be written")
            << true << true << qint64(0) << Change::favorite << TrackStats{true, 0} << TrackStats{} << 1;
        QTest::newRow("favourite in a vanished folder")
            << false << false << qint64(0) << Change::favorite << TrackStats{true, 0} << TrackStats{} << 0;
        QTest::newRow("play in a vanished folder")
            << false << false << qint64(0) << Change::play << TrackStats{false, 1} << TrackStats{} << 0;
        QTest::newRow("play counted elsewhere too")
            << true << false << qint64(5) << Change::play << TrackStats{false, 1} << TrackStats{false, 6} << 0;
    }

    void changeIsShownUntilTheEventLoopTurns()
    {
        QFETCH(bool, folderExists);
        QFETCH(bool, fileBlocked);
        QFETCH(qint64, playsInFile);
        QFETCH(Change, change);
        QFETCH(TrackStats, shownAtOnce);
        QFETCH(TrackStats, shownAfterwards);
        QFETCH(int, failures);

        const QString folder = folderExists ? m_album : m_dir.path() + QStringLiteral("/Deleted Album");
        if (fileBlocked)
            QVERIFY(QDir().mkpath(statsPath()));
        if (playsInFile > 0)
            QVERIFY(AlbumStatsFile::write(AlbumStats{1, {{"01 A.mp3", TrackStats{false, playsInFile}}}},
                                          QUrl::fromLocalFile(folder)));
        WorkerFinishesFirst stats;
        QSignalSpy failed(&stats, &LibraryStats::writeFailed);
        const QUrl track = trackIn(folder, "01 A.mp3");
        if (change == Change::favorite)
            stats.setFavorite(true, track);
        else
            stats.recordPlay(track);
        // The write has come back already; what it brought waits for the event loop.
        QCOMPARE(stats.stats(track), shownAtOnce);
        QCOMPARE(stats.pendingWrites(folder), 1);
        QCOMPARE(failed.count(), 0);

        QTRY_COMPARE(stats.pendingWrites(folder), 0);
        QCOMPARE(stats.stats(track), shownAfterwards);
        QCOMPARE(failed.count(), failures);
    }

    // A disk that fills up as the statistics are written (here by the limit of a file's size,
    // which the kernel enforces as it does a full disk: a short write, then an error): the file
    // keeps what it held, nothing of the new one is left beside it, and the failure is told.
    void fullDiskKeepsTheStatisticsFile()
    {
        const AlbumStats before{1, {{"01 A.mp3", TrackStats{false, 5}}}};
        QVERIFY(AlbumStatsFile::write(before, QUrl::fromLocalFile(m_album)));
        const auto entries = [this] {
            return QDir(m_album).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        const QStringList names = entries();
        LibraryStats stats;
        QSignalSpy failed(&stats, &LibraryStats::writeFailed);
        const QUrl track = trackIn(m_album, "01 A.mp3");

        rlimit unlimited{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        const auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = unlimited;
        small.rlim_cur = 8;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        stats.setFavorite(true, track);
        stats.waitForWrites();
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        ::signal(SIGXFSZ, previousSignal);

        QTRY_COMPARE(stats.pendingWrites(m_album), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(fileContent(), std::optional(before));
        QCOMPARE(entries(), names);
        // What is shown is what the file holds.
        QCOMPARE(stats.stats(track), (TrackStats{false, 5}));
    }

    void selectionSkipsTracksThatWouldNotChange()
    {
        LibraryStats stats;
        QSignalSpy changed(&stats, &LibraryStats::albumsChanged);
        const QUrl a = trackIn(m_album, "01 A.mp3");
        const QUrl b = trackIn(m_album, "02 B.mp3");
        stats.setFavorite(false, QList<QUrl>{a, b});
        QCOMPARE(changed.count(), 0);
        QCOMPARE(stats.pendingWrites(m_album), 0);
        QVERIFY(!QFile::exists(statsPath()));

        stats.setFavorite(true, a);
        settle(stats, m_album);
        const int before = changed.count();
        stats.setFavorite(true, QList<QUrl>{a, b}); // only b changes
        QCOMPARE(changed.count(), before + 1);
        QCOMPARE(stats.pendingWrites(m_album), 1);
        settle(stats, m_album);
        QCOMPARE(fileContent()->tracks.value("02 B.mp3").favorite, true);
    }

    void singleTrackFavouriteAlwaysWrites()
    {
        LibraryStats stats;
        const QUrl a = trackIn(m_album, "01 A.mp3");
        stats.setFavorite(false, a); // already reads as not a favourite
        QCOMPARE(stats.pendingWrites(m_album), 1);
        settle(stats, m_album);
        QVERIFY(fileContent()->tracks.contains("01 A.mp3"));
    }

    void queuedWritesSurviveShutdown()
    {
        // Changes made just before the application goes away: none may be lost.
        QStringList albums;
        {
            LibraryStats stats;
            for (int i = 0; i < 5; ++i) {
                const QString folder = m_album + QStringLiteral("/Disc %1").arg(i);
                QVERIFY(QDir().mkpath(folder));
                albums << folder;
                for (int t = 0; t < 10; ++t) {
                    stats.setFavorite(t % 2 == 0, trackIn(folder, QStringLiteral("%1.mp3").arg(t)));
                    stats.recordPlay(trackIn(folder, QStringLiteral("%1.mp3").arg(t)));
                }
            }
        } // destroyed without returning to the event loop
        for (const QString &folder : albums) {
            const std::optional<AlbumStats> content = AlbumStatsFile::read(QUrl::fromLocalFile(folder));
            QVERIFY(content);
            QCOMPARE(content->tracks.size(), 10);
            for (int t = 0; t < 10; ++t)
                QCOMPARE(content->tracks.value(QStringLiteral("%1.mp3").arg(t)), (TrackStats{t % 2 == 0, 1}));
        }
    }
};

QTEST_GUILESS_MAIN(TestLibraryStats)
#include "tst_librarystats.moc"
