#include "app/RipSession.h"
#include "engine/AudioDisc.h"
#include "engine/RipEngine.h"
#include "support/CDVolumeFixture.h"
#include "support/RipReportFromEvents.h"
#include "support/ScriptedRipEngine.h"
#include "support/SmallAlbum.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ripwell;
using ripwell::testsupport::ScriptedRipEngine;
using ripwell::testsupport::smallAlbum;

namespace {

using Kind = TrackRipState::Kind;

QUrl trackFile(qint64 number)
{
    return QUrl::fromLocalFile(QStringLiteral("/library/Band/Album/%1 Song.mp3").arg(number));
}

RipJob threeTrackJob()
{
    RipJob job;
    for (qint64 n = 1; n <= 3; ++n)
        job.tracks.append(AudioDisc::Track{n, 60.0 * double(n), trackFile(n), std::nullopt});
    job.album = smallAlbum();
    job.destination = QUrl::fromLocalFile(QStringLiteral("/library"));
    return job;
}

// The summaries a session's completion received.
struct Completions {
    QList<RipSession::Summary> received;
    std::function<void(RipSession::Summary)> callback()
    {
        return [this](RipSession::Summary summary) { received.append(summary); };
    }
};

// Runs the event loop until the session has stopped running.
void waitUntilStopped(RipSession &session)
{
    if (!session.isRunning())
        return;
    QEventLoop loop;
    QObject::connect(&session, &RipSession::isRunningChanged, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

Q_DECLARE_METATYPE(QList<ripwell::RipEvent>)
Q_DECLARE_METATYPE(QList<ripwell::RipReport::Outcome>)

class TestRipSession : public QObject {
    Q_OBJECT

private slots:
    void estimate()
    {
        // 31,752,000 bytes in all; 3,175,200 bytes after 3.0 s is six times real time, 27 s to go.
        RipSession session;
        double clock = 100;
        session.setClock([&] { return clock; });
        const qint64 total = 31'752'000;
        auto progressAt = [&](double seconds, qint64 completed) {
            clock = 100 + seconds;
            session.handle(RipEvent::Progress{1, 0.1, completed, total});
        };

        progressAt(0, 0);
        progressAt(1.0, 1'000'000);
        progressAt(2.9, 3'000'000);
        QCOMPARE(session.speedMultiple(), std::nullopt);
        QCOMPARE(session.secondsRemaining(), std::nullopt);

        progressAt(3.0, 3'175'200);
        QCOMPARE(session.speedMultiple(), std::optional(6.0));
        QCOMPARE(session.secondsRemaining(), std::optional(27.0));

        // Less than a second after that update: no new estimate.
        progressAt(3.5, 5'000'000);
        QCOMPARE(session.speedMultiple(), std::optional(6.0));

        // A second later it follows the bytes again: 4,233,600 bytes in 4 s is also 6x.
        progressAt(4.0, 4'233'600);
        QCOMPARE(session.speedMultiple(), std::optional(6.0));
        QCOMPARE(session.secondsRemaining(), std::optional((31'752'000.0 - 4'233'600.0) / 1'058'400.0));

        // Samples older than 20 s leave the window; bytes that don't grow past the oldest sample
        // keep the last estimate.
        progressAt(30.0, 5'000'000);
        QCOMPARE(session.samples().size(), 1);
        QCOMPARE(session.speedMultiple(), std::optional(6.0));
        progressAt(33.0, 5'000'000 + 3 * 176'400);
        QCOMPARE(session.speedMultiple(), std::optional(1.0));
    }

    void eventsChangeState()
    {
        RipSession session;
        QList<double> dock;
        session.onDockProgress = [&](double fraction) { dock.append(fraction); };
        QList<std::pair<qint64, QString>> failures;
        session.onTrackFailed = [&](qint64 number, const QString &message) { failures.append({number, message}); };
        QSignalSpy trackChanges(&session, &RipSession::trackStateChanged);

        session.handle(RipEvent::TrackStarted{1, RipPhase::reading});
        QCOMPARE(session.trackStates().value(1), TrackRipState::active(RipPhase::reading, 0));
        session.handle(RipEvent::Progress{1, 0.5, 0, 0});
        QCOMPARE(session.overallFraction(), 0.0);
        QCOMPARE(dock, QList<double>{0.0});
        // The next pass of the same track keeps its fraction.
        session.handle(RipEvent::TrackStarted{1, RipPhase::encoding});
        QCOMPARE(session.trackStates().value(1), TrackRipState::active(RipPhase::encoding, 0.5));
        QCOMPARE(session.currentTrack(), std::optional<qint64>(1));
        QVERIFY(session.currentPhase() == RipPhase::encoding);
        session.handle(RipEvent::Progress{1, 0.75, 300, 400});
        QCOMPARE(session.overallFraction(), 0.75);
        QCOMPARE(dock.last(), 0.75);

        session.handle(RipEvent::TrackStats{1, 1000, 2.0, 1, 0});
        session.handle(RipEvent::TrackStats{1, 2000, 3.0, 4, 1});
        QCOMPARE(session.trackStats().value(1), (RipSession::TrackStatistics{2000, 3.0, 4, 1}));
        session.handle(RipEvent::TrackFailed{2, QStringLiteral("The drive gave up.")});
        QCOMPARE(session.trackStates().value(2), TrackRipState::failed(QStringLiteral("The drive gave up.")));
        QCOMPARE(failures, (QList<std::pair<qint64, QString>>{{2, QStringLiteral("The drive gave up.")}}));
        session.handle(RipEvent::Finished{QUrl::fromLocalFile(QStringLiteral("/library/Band/Album"))});
        QCOMPARE(session.overallFraction(), 1.0);
        QCOMPARE(dock.size(), 2);
        // Every in-place change is announced for its track, equal or not.
        QCOMPARE(trackChanges.count(), 5);
        QCOMPARE(trackChanges.last().at(0).value<qint64>(), 2);
    }

    void summaryAndReport_data()
    {
        QTest::addColumn<QList<RipEvent>>("events");
        QTest::addColumn<RipSession::Summary>("expected");
        QTest::addColumn<QList<RipReport::Outcome>>("outcomes");

        const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/library/Band/Album"));
        using Outcome = RipReport::Outcome;

        QTest::newRow("finished, verified, differed and unverified")
            << QList<RipEvent>{RipEvent::TrackFinished{1, trackFile(1), true},
                               RipEvent::TrackFinished{2, trackFile(2), false},
                               RipEvent::TrackFinished{3, trackFile(3), std::nullopt}, RipEvent::Finished{folder}}
            << RipSession::Summary{folder, 3, 0, 1, false, 0}
            << QList<Outcome>{Outcome::ripped(true), Outcome::ripped(false), Outcome::ripped(std::nullopt)};
        QTest::newRow("ended without finished: stopped")
            << QList<RipEvent>{RipEvent::TrackFinished{1, trackFile(1), std::nullopt},
                               RipEvent::TrackStarted{2, RipPhase::encoding}, RipEvent::Progress{2, 0.4, 10, 100}}
            << RipSession::Summary{std::nullopt, 1, 0, 0, true, 0}
            << QList<Outcome>{Outcome::ripped(std::nullopt), Outcome::notRipped(), Outcome::notRipped()};
        QTest::newRow("every track failed, no folder: not cancelled")
            << QList<RipEvent>{RipEvent::TrackFailed{1, QStringLiteral("No room")},
                               RipEvent::TrackFailed{2, QStringLiteral("No room")},
                               RipEvent::TrackFailed{3, QStringLiteral("No room")}}
            << RipSession::Summary{std::nullopt, 0, 3, 0, false, 0}
            << QList<Outcome>{Outcome::failed(QStringLiteral("No room")), Outcome::failed(QStringLiteral("No room")),
                              Outcome::failed(QStringLiteral("No room"))};
        // The engine's end of a rip that saved nothing names no folder (it took back the one it
        // made): the report offers none to show.
        QTest::newRow("every track failed, finished without a folder")
            << QList<RipEvent>{RipEvent::TrackFailed{1, QStringLiteral("No room")},
                               RipEvent::TrackFailed{2, QStringLiteral("No room")},
                               RipEvent::TrackFailed{3, QStringLiteral("No room")}, RipEvent::Finished{}}
            << RipSession::Summary{std::nullopt, 0, 3, 0, false, 0}
            << QList<Outcome>{Outcome::failed(QStringLiteral("No room")), Outcome::failed(QStringLiteral("No room")),
                              Outcome::failed(QStringLiteral("No room"))};
        QTest::newRow("one failed, the rest finished")
            << QList<RipEvent>{RipEvent::TrackFinished{1, trackFile(1), true},
                               RipEvent::TrackFailed{2, QStringLiteral("Unreadable")},
                               RipEvent::TrackFinished{3, trackFile(3), true}, RipEvent::Finished{folder}}
            << RipSession::Summary{folder, 2, 1, 0, false, 0}
            << QList<Outcome>{Outcome::ripped(true), Outcome::failed(QStringLiteral("Unreadable")),
                              Outcome::ripped(true)};
    }

    void summaryAndReport()
    {
        QFETCH(QList<RipEvent>, events);
        QFETCH(RipSession::Summary, expected);
        QFETCH(QList<RipReport::Outcome>, outcomes);

        RipSession session;
        double clock = 50;
        session.setClock([&] { return clock; });
        ScriptedRipEngine engine;
        session.setEngineStart(engine.starter());
        Completions completions;
        RipJob job = threeTrackJob();
        job.album.tracks.removeLast(); // track 3 has no title of its own
        session.start(job, completions.callback());
        QVERIFY(session.isRunning());
        QCOMPARE(session.trackStates().size(), 3);
        QVERIFY(session.startDate().has_value());

        engine.send(events);
        clock = 62.5;
        engine.finish(session);

        expected.elapsed = 12.5;
        QCOMPARE(completions.received, QList<RipSession::Summary>{expected});
        QCOMPARE(session.summary(), std::optional(expected));
        // Only saved and failed tracks keep a state.
        for (auto it = session.trackStates().cbegin(); it != session.trackStates().cend(); ++it)
            QVERIFY(it->isDone() || it->isFailed());
        QCOMPARE(session.currentTrack(), std::nullopt);

        const RipReport report = *session.report();
        QCOMPARE(report.albumTitle, QStringLiteral("Album"));
        QCOMPARE(report.artist, QStringLiteral("Band"));
        QCOMPARE(report.folder, expected.folder);
        QCOMPARE(report.wasCancelled, expected.wasCancelled);
        QCOMPARE(report.elapsed, 12.5);
        QCOMPARE(report.entries.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(report.entries.at(i).outcome, outcomes.at(i));
        QCOMPARE(report.entries.at(0).title, QStringLiteral("One"));
        QCOMPARE(report.entries.at(2).title, QStringLiteral("Track 3"));
        QCOMPARE(report.entries.at(2).artist, QString());
        QCOMPARE(report.entries.at(1).duration, 120.0);

        // The album folder of what was saved is known even without a finished event.
        if (expected.succeeded > 0)
            QCOMPARE(session.savedAlbumFolder(),
                     std::optional(QUrl::fromLocalFile(QStringLiteral("/library/Band/Album"))));
        else
            QCOMPARE(session.savedAlbumFolder(), std::nullopt);

        // reset() clears the outcome, but not the start date.
        session.reset();
        QVERIFY(session.trackStates().isEmpty());
        QCOMPARE(session.summary(), std::nullopt);
        QCOMPARE(session.report(), std::nullopt);
        QVERIFY(session.startDate().has_value());
    }

    void startWhileRunningIsIgnored()
    {
        RipSession session;
        ScriptedRipEngine engine;
        session.setEngineStart(engine.starter());
        Completions first, second;
        session.start(threeTrackJob(), first.callback());
        engine.send({RipEvent::TrackStarted{1, RipPhase::encoding}});
        const auto states = session.trackStates();
        RipJob other = threeTrackJob();
        other.tracks.removeLast();
        session.start(other, second.callback());
        session.reset();
        QCOMPARE(engine.jobs.size(), 1);
        QCOMPARE(session.trackStates(), states);

        engine.finish(session);
        QCOMPARE(first.received.size(), 1);
        QCOMPARE(second.received.size(), 0);
    }

    void cancelStopsTheEngine()
    {
        RipSession session;
        ScriptedRipEngine engine;
        session.setEngineStart(engine.starter());
        Completions completions;
        session.start(threeTrackJob(), completions.callback());
        engine.send({RipEvent::TrackStarted{1, RipPhase::encoding}, RipEvent::TrackFinished{1, trackFile(1), true},
                     RipEvent::TrackStarted{2, RipPhase::encoding}});
        QCOMPARE(session.trackStates().value(2).kind, Kind::active);

        // Events queued when the rip is stopped are never applied.
        QVERIFY(engine.events->yield(RipEvent::TrackFinished{2, trackFile(2), true}));
        session.task()->cancel();
        QVERIFY(engine.events->isCancelled());
        QVERIFY(!engine.events->yield(RipEvent::TrackFinished{3, trackFile(3), true}));
        waitUntilStopped(session);
        ScriptedRipEngine::drain();

        QCOMPARE(completions.received.size(), 1);
        const RipSession::Summary summary = completions.received.constFirst();
        QCOMPARE(summary.succeeded, 1);
        QVERIFY(summary.wasCancelled);
        QCOMPARE(session.trackStates().keys(), QList<qint64>{1});
        QCOMPARE(session.report()->entries.at(1).outcome, RipReport::Outcome::notRipped());
        // Cancelling again afterwards does nothing more.
        session.task()->cancel();
        ScriptedRipEngine::drain();
        QCOMPARE(completions.received.size(), 1);
    }

    void ripsARealFolderVolume()
    {
        using namespace ripwell::testsupport;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const CDVolume volume = writeCDVolume(dir.filePath(QStringLiteral("volume")), makeDisc(DiscLayout::plainAudio));
        const AudioDisc disc = AudioDisc::load(volume.url);
        RipJob job;
        job.tracks = disc.tracks;
        job.album = smallAlbum();
        job.settings.format = AudioFormat::flac;
        job.verify = true;
        job.destination = QUrl::fromLocalFile(dir.filePath(QStringLiteral("library")));

        // The real engine, with every event it sends kept aside on the way to the session.
        QList<RipEvent> sent;
        RipSession session;
        session.setEngineStart([&sent](RipJob j) {
            auto [stream, continuation] = AsyncStream<RipEvent>::create();
            startMainTask([&sent, j, continuation](MainTaskHandle task) -> QCoro::Task<> {
                AsyncStream<RipEvent> engine = RipEngine::run(j);
                for (;;) {
                    QCoro::Task<std::optional<RipEvent>> next = engine.next();
                    std::optional<RipEvent> event = co_await std::move(next);
                    if (!event)
                        break;
                    sent.append(*event);
                    continuation.yield(*event);
                }
                continuation.finish();
                task->markFinished();
            });
            return std::move(stream);
        });
        Completions completions;
        session.start(job, completions.callback());
        waitUntilStopped(session);

        QCOMPARE(completions.received.size(), 1);
        const RipSession::Summary summary = completions.received.constFirst();
        QCOMPARE(summary.succeeded, 3);
        QCOMPARE(summary.unverified, 0);
        QVERIFY(summary.folder.has_value());
        QCOMPARE(session.savedAlbumFolder(), summary.folder);
        RipReport expected = ripReportFrom(job, sent, summary.elapsed);
        expected.id = session.report()->id;
        QCOMPARE(*session.report(), expected);
    }
};

QTEST_MAIN(TestRipSession)
#include "tst_ripsession.moc"
