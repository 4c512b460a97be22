/*
 * Drives a MoveLibrarySession over real folders in a temporary directory and compares its steps,
 * problem texts, transfer rate and the files on disk with what each case expects. Apart from
 * backToChoice, the tests begin with makeLibrary, which rebuilds the source and an empty
 * destination and records the source in m_library; confirmed() then brings a session to the point
 * where start() may be called. The work runs in the background and its results arrive through the
 * event loop, so the tests wait in waitForStep, while a step that a call sets itself is compared
 * before the loop runs again. The commit, clock, folder chooser, rip state and activity are
 * lambdas, which lets a test decide each of them.
 */
#include "librarymove/MoveLibrarySession.h"

#include "library/FileQueue.h"
#include "library/AlbumStatsFile.h"
#include "library/LibraryManifest.h"

#include "MoveFixture.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace ripwell;
using namespace ripwell::LibraryMove;
using namespace movefixture;
using Kind = MoveLibrarySession::Step::Kind;

namespace {

// A clock the test moves by hand.
struct FakeClock {
    // An hour past the clock's epoch, so the first reading differs from a default-constructed time
    // point.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    void advance(double seconds)
    {
        // The cast is needed because seconds held in a double do not convert implicitly to the
        // clock's integer ticks; a fraction of a tick is cut off.
        now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }
};

// Runs the event loop until the session is in one of the kinds, or gives false after 60 seconds.
// It looks at the current step, so it returns at once if that already matches. Callers list every
// ending they can get and compare the exact one afterwards, so a wrong ending shows as a mismatch
// and not as a minute's wait.
bool waitForStep(MoveLibrarySession &session, std::initializer_list<Kind> kinds)
{
    return QTest::qWaitFor([&] { return std::find(kinds.begin(), kinds.end(), session.step().kind) != kinds.end(); },
                           60000);
}

} // namespace

// The slots share one temporary directory, so makeLibrary has to wipe both folders before a row
// can count files.
class TestMoveLibrarySession : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Empty until makeLibrary has run; sessions built on url(m_lib) depend on that call.
    QString m_lib;
    QString m_dest;
    // The library as makeLibrary left it. Later trees of either folder are compared with it, so it
    // must not be taken again after a move has begun.
    QMap<QString, QByteArray> m_library;

    // Writes two tracks and a statistics file, plus the album list if asked for: four files with
    // the list, three without. The counts of 4 and 3 in the tests come from here, so a file added
    // here changes them.
    void makeLibrary(bool withManifest = true)
    {
        m_lib = m_dir.path() + QStringLiteral("/Library");
        m_dest = m_dir.path() + QStringLiteral("/Dest");
        QDir(m_lib).removeRecursively();
        QDir(m_dest).removeRecursively();
        QDir().mkpath(m_dest);
        // Two whole blocks and three bytes over, so the size is not a multiple of blockSize.
        put(m_lib, QStringLiteral("Artist/Album/01.mp3"), bytes(2 * blockSize + 3));
        put(m_lib, QStringLiteral("Artist/Album/02.mp3"), bytes(5000, 'k'));
        // Default statistics, so the play count of 1 that statisticsFollowTheMove looks for can
        // come only from the play it records itself.
        put(m_lib, QStringLiteral("Artist/Album/.ripwell.json"), AlbumStats{}.encode());
        if (withManifest)
            LibraryManifest{1, {QStringLiteral("Artist/Album")}}.write(url(m_lib));
        // Taken after the album list is written, so the list has to arrive in the new folder too.
        m_library = tree(m_lib);
    }

    // A session brought to its confirm step.
    std::unique_ptr<MoveLibrarySession> confirmed(MoveLibrarySession::Commit commit, bool onlyAlbums = true)
    {
        auto session = std::make_unique<MoveLibrarySession>(url(m_lib), onlyAlbums, std::move(commit));
        // The step is already checking when this returns, so the choose step a new session is in
        // cannot end the wait below. Choose at that point means the check was refused.
        session->check(url(m_dest));
        if (!waitForStep(*session, {Kind::confirm, Kind::choose}))
            return nullptr;
        // Also returned after a refused check; null means only that the wait ran out. Callers
        // therefore test both the pointer and Kind::confirm.
        return session;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The destination is a name below the temporary directory, so "Library" is the source itself.
    // The expected problems are taken from Failure, so a change of wording there does not break
    // the rows; they check which reason is given.
    void checkOutcomes_data()
    {
        QTest::addColumn<bool>("withManifest");
        QTest::addColumn<bool>("onlyAlbums");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("problem"); // empty: confirm
        QTest::newRow("albums listed") << true << true << "Dest"
                                       << "";
        QTest::newRow("no album list") << false << true << "Dest" << Failure(FailureCode::noAlbumList).message();
        QTest::newRow("whole folder needs no list") << false << false << "Dest"
                                                    << "";
        QTest::newRow("the library itself") << true << true << "Library" << Failure(FailureCode::sameFolder).message();
    }

    void checkOutcomes()
    {
        QFETCH(bool, withManifest);
        QFETCH(bool, onlyAlbums);
        QFETCH(QString, destination);
        QFETCH(QString, problem);
        makeLibrary(withManifest);
        MoveLibrarySession session(url(m_lib), onlyAlbums, [](const QUrl &) { return true; });
        // Connected before check(), so that the change to checking is counted as well.
        QSignalSpy steps(&session, &MoveLibrarySession::stepChanged);
        session.check(url(m_dir.path() + QLatin1Char('/') + destination));
        QCOMPARE(session.step().kind, Kind::checking);
        QVERIFY(waitForStep(session, {Kind::confirm, Kind::choose}));
        // One change to checking and one to the result; a further change in between would show
        // here.
        QCOMPARE(steps.size(), 2);
        QCOMPARE(session.problem(), problem);
        QCOMPARE(session.step().kind, problem.isEmpty() ? Kind::confirm : Kind::choose);
        if (problem.isEmpty()) {
            // Albums only: two tracks, the statistics file and the album list make 4. The whole
            // folder without a list gives 3 + 0 = 3.
            QCOMPARE(session.step().plan.entries.size(), onlyAlbums ? 4 : 3 + int(withManifest));
        } else {
            // The next check clears the reason at once.
            session.check(url(m_dest));
            QVERIFY(!session.problemText());
        }
    }

    // The commit lambda compares both trees while the move is waiting for its answer, which proves
    // the order from inside: copy, commit, then remove. Had either tree differed, it would return
    // false and the move would end as failed.
    void moveCommitsAndRemoves()
    {
        makeLibrary();
        QList<QUrl> committed;
        auto session = confirmed([&](const QUrl &to) {
            committed.append(to);
            // The new folder is complete when it is committed; the old one is still whole.
            return tree(m_dest) == m_library && tree(m_lib) == m_library;
        });
        QVERIFY(session && session->step().kind == Kind::confirm);
        int begun = 0, ended = 0;
        QString reason;
        // The session calls this when the move begins and calls the returned function when it is
        // over. Both counters must end at 1, although start() is called twice.
        session->setBeginActivity([&](const QString &why) {
            ++begun;
            reason = why;
            return std::function<void()>([&] { ++ended; });
        });
        session->start();
        QCOMPARE(session->step().kind, Kind::running);
        // The byte total is borrowed from the step itself, so it is not tested here; the phase,
        // the zero progress and the four files are. The parentheses keep the commas inside the
        // braces from splitting the macro's arguments.
        QCOMPARE(session->step().progress, (Progress{Phase::copying, 0, session->step().progress.bytesTotal, 0, 4}));
        session->start(); // a second start does nothing
        QVERIFY(waitForStep(*session, {Kind::finished, Kind::failed, Kind::cancelled}));

        QCOMPARE(session->step().kind, Kind::finished);
        QCOMPARE(committed, QList<QUrl>{url(m_dest)});
        QCOMPARE(session->step().removal.removed, 4);
        QVERIFY(!session->step().removal.folderRemains);
        QCOMPARE(tree(m_dest), m_library);
        QVERIFY(!QFileInfo::exists(m_lib));
        QCOMPARE(begun, 1);
        QCOMPARE(ended, 1);
        QCOMPARE(reason, QStringLiteral("Moving the music library"));
        // A late report changes nothing.
        session->applyProgress(Progress{Phase::verifying, 1, 2, 0, 4});
        QCOMPARE(session->step().kind, Kind::finished);
    }

    // A commit that returns false undoes the move: the copies and the folders made for them go,
    // the library keeps every file, and the activity is ended just as after a success.
    void refusedCommitRollsBack()
    {
        makeLibrary();
        auto session = confirmed([](const QUrl &) { return false; });
        QVERIFY(session && session->step().kind == Kind::confirm);
        int ended = 0;
        session->setBeginActivity([&](const QString &) { return std::function<void()>([&] { ++ended; }); });
        session->start();
        QVERIFY(waitForStep(*session, {Kind::finished, Kind::failed, Kind::cancelled}));
        QCOMPARE(session->step().kind, Kind::failed);
        QCOMPARE(session->step().text, QStringLiteral("The new folder couldn’t be saved as your library’s location."));
        QVERIFY(tree(m_dest).isEmpty());
        QVERIFY(folders(m_dest).isEmpty());
        QCOMPARE(tree(m_lib), m_library);
        QCOMPARE(ended, 1);
    }

    // `at` is the step in which cancel() is called, `expected` the one the session settles in.
    // Choosing and confirming stay where they are, a check falls back to choosing and gives a
    // reason, and a running move ends as cancelled without a problem text.
    void cancelEffects_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("problem");
        QTest::newRow("choose") << int(Kind::choose) << int(Kind::choose) << "";
        QTest::newRow("confirm") << int(Kind::confirm) << int(Kind::confirm) << "";
        QTest::newRow("checking") << int(Kind::checking) << int(Kind::choose) << "The move was cancelled.";
        QTest::newRow("running") << int(Kind::running) << int(Kind::cancelled) << "";
    }

    void cancelEffects()
    {
        QFETCH(int, at);
        QFETCH(int, expected);
        QFETCH(QString, problem);
        makeLibrary();
        MoveLibrarySession session(url(m_lib), true, [](const QUrl &) { return true; });
        // Holds the file queue so the check cannot begin before the stop is asked for.
        QSemaphore gate;
        const bool holdQueue = at == int(Kind::checking);
        // One blocker for each thread of the queue; with a thread left over, the check could run
        // before cancel(). The condition includes holdQueue, so the other rows queue nothing.
        for (int i = 0; holdQueue && i < fileQueue()->maxThreadCount(); ++i)
            runOnFileQueue([&gate] { gate.acquire(); });
        if (at != int(Kind::choose)) {
            session.check(url(m_dest));
            if (at != int(Kind::checking))
                QVERIFY(waitForStep(session, {Kind::confirm}));
            if (at == int(Kind::running))
                session.start();
        }
        QCOMPARE(int(session.step().kind), at);
        session.cancel();
        // True in all four rows, even where cancel() leaves the step alone.
        QVERIFY(session.isCancelling());
        // Only now can the check run, with the stop already asked for.
        if (holdQueue)
            gate.release(fileQueue()->maxThreadCount());
        QVERIFY(waitForStep(session, {Kind(expected)}));
        // In the choose and confirm rows the wait above returns at once, so this gives an unwanted
        // later step change time to arrive before the comparison.
        QTest::qWait(50);
        QCOMPARE(int(session.step().kind), expected);
        QCOMPARE(session.problem(), problem);
        QCOMPARE(tree(m_lib), m_library);
        QVERIFY(tree(m_dest).isEmpty());
        if (at == int(Kind::confirm)) {
            session.start(); // a new control: the earlier stop does not carry over
            QVERIFY(!session.isCancelling());
            QVERIFY(waitForStep(session, {Kind::finished, Kind::failed, Kind::cancelled}));
            QCOMPARE(session.step().kind, Kind::finished);
        }
    }

    void rate_data()
    {
        QTest::addColumn<QList<double>>("seconds"); // clock time of each report
        QTest::addColumn<QList<int>>("phases");
        QTest::addColumn<QList<qint64>>("bytes");
        QTest::addColumn<QList<double>>("rates"); // after each report
        // At 0.8 s less than a second has been measured, so the rate is 0; at 2.0 s it is
        // 500,000,000 / 2.0 = 250,000,000.
        QTest::newRow("first second shows nothing")
            << QList<double>{0.8, 2.0} << QList<int>{0, 0} << QList<qint64>{200'000'000, 500'000'000}
            << QList<double>{0, 250'000'000};
        // The first report gives 400,000,000 / 2.0 = 200,000,000. The new phase is first reported
        // at 2.5 s and has no second behind it, so the old rate stays. At 4.5 s the phase is 2.0 s
        // old: 300,000,000 / 2.0 = 150,000,000, with the 10 bytes of its first report not
        // subtracted.
        QTest::newRow("a new phase keeps the old rate for a second")
            << QList<double>{2.0, 2.5, 4.5} << QList<int>{0, 1, 1} << QList<qint64>{400'000'000, 10, 300'000'000}
            << QList<double>{200'000'000, 200'000'000, 150'000'000};
    }

    void rate()
    {
        QFETCH(QList<double>, seconds);
        QFETCH(QList<int>, phases);
        QFETCH(QList<qint64>, bytes);
        QFETCH(QList<double>, rates);
        makeLibrary();
        // The real move still runs behind the made-up reports. Refusing the commit gives it a
        // known ending, failed, to wait for at the end of the test.
        auto session = confirmed([](const QUrl &) { return false; });
        QVERIFY(session && session->step().kind == Kind::confirm);
        FakeClock clock;
        const auto start = clock.now;
        // Must come before start(), since the first phase is measured from there on this clock.
        session->setClock([&] { return clock.now; });
        session->start();
        // Nothing of the move has reached the main thread yet: the reports below are the only ones.
        for (int i = 0; i < seconds.size(); ++i) {
            // The seconds in a row count from the start, not from the previous report, so the
            // clock is set back before each advance.
            clock.now = start;
            clock.advance(seconds[i]);
            session->applyProgress(Progress{Phase(phases[i]), bytes[i], 1'000'000'000, 0, 4});
            QCOMPARE(session->bytesPerSecond(), rates[i]);
            QCOMPARE(session->step().progress.bytesDone, bytes[i]);
        }
        // The event loop runs again here for the first time since start(), and the real move is
        // brought to its end before the session is destroyed.
        QVERIFY(waitForStep(*session, {Kind::failed}));
    }

    void refusesWhileBusy()
    {
        makeLibrary();
        auto session = confirmed([](const QUrl &) { return true; });
        QVERIFY(session && session->step().kind == Kind::confirm);
        bool ripping = true;
        // Asked again at each start(), so flipping the flag is enough to let the same session go
        // ahead.
        session->setRipRunning([&] { return ripping; });
        session->start();
        // A refused start keeps the confirmed plan and only sets a problem, so no new check is
        // needed before the second start().
        QCOMPARE(session->step().kind, Kind::confirm);
        QVERIFY(!session->problem().isEmpty());
        ripping = false;
        session->start();
        QCOMPARE(session->step().kind, Kind::running);
        // A folder dropped while the move runs does not take the sheet away from it.
        session->check(url(m_dir.path()));
        QCOMPARE(session->step().kind, Kind::running);
        QVERIFY(waitForStep(*session, {Kind::finished, Kind::failed, Kind::cancelled}));
        QCOMPARE(session->step().kind, Kind::finished);
    }

    // Going back to the folder choice drops the last refusal's text before the step changes (the
    // sheet builds the choice when it does), and never leaves a check or a move that runs.
    void backToChoice_data()
    {
        QTest::addColumn<int>("from"); // a Kind
        QTest::addColumn<bool>("goesBack");
        QTest::newRow("from the plan") << int(Kind::confirm) << true;
        QTest::newRow("after a failed move") << int(Kind::failed) << true;
        QTest::newRow("after a stopped move") << int(Kind::cancelled) << true;
        QTest::newRow("while checking") << int(Kind::checking) << false;
        QTest::newRow("while moving") << int(Kind::running) << false;
    }

    void backToChoice()
    {
        QFETCH(int, from);
        QFETCH(bool, goesBack);
        const QString refusal = QStringLiteral("That folder is inside your library.");
        MoveLibrarySession session(url(m_dir.path()), true, [](const QUrl &) { return true; });
        MoveLibrarySession::Step step;
        step.kind = Kind(from);
        // Step and problem are put in place directly, with no check or move behind them, and
        // before the connection below, so the list records only what backToChoice() causes.
        session.setStep(step);
        session.setProblem(refusal);
        // Takes the text at the moment of the signal. Looking after the call could not tell
        // whether the text was cleared before or after the step changed.
        QList<std::optional<QString>> problemAtEachStep;
        connect(&session, &MoveLibrarySession::stepChanged, &session,
                [&] { problemAtEachStep.append(session.problemText()); });

        session.backToChoice();
        if (goesBack) {
            QCOMPARE(problemAtEachStep.size(), 1);
            QVERIFY(!problemAtEachStep.first()); // already gone when the choice is shown
            QCOMPARE(session.step().kind, Kind::choose);
        } else {
            QVERIFY(problemAtEachStep.isEmpty());
            QCOMPARE(session.step().kind, Kind(from));
            QCOMPARE(session.problem(), refusal);
        }
    }

    void chooseFolder()
    {
        makeLibrary();
        MoveLibrarySession session(url(m_lib), true, [](const QUrl &) { return true; });
        QStringList asked;
        // No value stands for a chooser closed without a choice: the session stays at choose. With
        // a folder, chooseFolder() goes straight on to the check.
        std::optional<QUrl> answer;
        session.setFolderChooser([&](const QString &prompt, const QString &message) {
            asked << prompt << message;
            return answer;
        });
        session.chooseFolder();
        // Compared before the second call, which appends the same two texts again.
        QCOMPARE(asked, (QStringList{"Choose", "Choose the new folder for your library."}));
        QCOMPARE(session.step().kind, Kind::choose);
        answer = url(m_dest);
        session.chooseFolder();
        QCOMPARE(session.step().kind, Kind::checking);
        QVERIFY(waitForStep(session, {Kind::confirm}));
    }

    // Plays counted while the files are copied are written to the new folder afterwards, and the
    // copy is not disturbed by them; nor is it by plays counted while the plan waits to be
    // confirmed, since the sheet asks the user to keep listening.
    void statisticsFollowTheMove_data()
    {
        QTest::addColumn<bool>("commits");
        QTest::addColumn<bool>("whileConfirming");
        QTest::newRow("moved") << true << false;
        QTest::newRow("rolled back") << false << false;
        QTest::newRow("played while confirming, moved") << true << true;
    }

    void statisticsFollowTheMove()
    {
        QFETCH(bool, commits);
        QFETCH(bool, whileConfirming);
        makeLibrary();
        auto session = confirmed([&](const QUrl &) { return commits; });
        QVERIFY(session && session->step().kind == Kind::confirm);
        if (!whileConfirming)
            session->start();
        const QUrl album = url(m_lib + QStringLiteral("/Artist/Album"));
        // The play is recorded against the old folder on the statistics queue; `album` is captured
        // by value because the job runs on another thread.
        QFuture<AlbumStats> played = QtConcurrent::run(AlbumStatsFile::queue(), [album] {
            return AlbumStatsFile::update(album, QStringLiteral("01.mp3"), [](TrackStats &s) { s.playCount += 1; });
        });
        AlbumStatsFile::queue()->waitForDone(); // not waitForFinished: that may run the job here
        QCOMPARE(played.result().tracks.value(QStringLiteral("01.mp3")).playCount, 1);
        // In this row the statistics file has changed since the plan was made, and the move must
        // still succeed.
        if (whileConfirming)
            session->start();
        QVERIFY(waitForStep(*session, {Kind::finished, Kind::failed, Kind::cancelled}));
        QVERIFY2(session->step().kind == (commits ? Kind::finished : Kind::failed), qPrintable(session->step().text));
        // Statistics held back during the move may still be on their way to the file when the last
        // step is shown.
        AlbumStatsFile::queue()->waitForDone();
        const QString where = commits ? m_dest : m_lib;
        const auto stats = AlbumStats::decode(
            ripwell::testsupport::readFileBytes(where + QStringLiteral("/Artist/Album/.ripwell.json")));
        QVERIFY(stats);
        // Exactly 1: the play is neither lost nor counted twice, whether the library moved or
        // stayed.
        QCOMPARE(stats->tracks.value(QStringLiteral("01.mp3")).playCount, 1);
    }
};

// A QCoreApplication is enough, as the tests need events but no window. The .moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMoveLibrarySession)
#include "tst_movelibrarysession.moc"
