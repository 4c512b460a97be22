// States of the rip progress card on its own: a rip under way and the summaries it ends with.

#include "Gallery.h"

#include "support/ScriptedRipEngine.h"
#include "views/disc/RipProgressCard.h"

#include <QVBoxLayout>

namespace ripwell::gallery {

namespace {

using testsupport::ScriptedRipEngine;

// The card on a page of the window's colour, over a session it owns.
class CardPage : public QWidget {
public:
    CardPage()
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 16, 24, 16);
        // The session is set up before the card is built on it. The clock lambda holds a copy of
        // the shared pointer, not of the number, so a later write to *clock is what the session
        // reads next.
        session.setEngineStart(engine.starter());
        session.setClock([clock = clock] { return *clock; });
        card = new RipProgressCard(session, this);
        AlbumInfo album;
        album.title = QStringLiteral("Harbour Lights");
        for (qint64 n = 1; n <= 12; ++n)
            album.tracks.append(
                TrackInfo{n, n == 5 ? QStringLiteral("Paper Boats") : QStringLiteral("Track %1").arg(n), {}});
        card->setAlbum(album);
        layout->addWidget(card);
        layout->addStretch(1);
    }
    // The card goes first, by hand: left to QWidget's own destructor it would outlive the session
    // member it was built on.
    ~CardPage() override { delete card; }

    void start()
    {
        RipJob job;
        for (qint64 n = 1; n <= 12; ++n)
            job.tracks.append(AudioDisc::Track{n, 240, QUrl::fromLocalFile(QStringLiteral("/cd/%1.aiff").arg(n)),
                                               std::nullopt, std::nullopt});
        session.start(job, [](RipSession::Summary) {});
        ScriptedRipEngine::drain();
    }

    // Ends a rip: all twelve saved unless `cancelled` (three), one differing read, one failure.
    void finish(bool differed, bool failed, bool cancelled)
    {
        start();
        const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/music/The Marram Quartet/Harbour Lights"));
        QList<RipEvent> events;
        // A cancelled rip stops after track 3, so it never reaches track 4, which can differ, or
        // track 7, which can fail.
        for (qint64 n = 1; n <= (cancelled ? 3 : 12); ++n) {
            events << RipEvent(RipEvent::TrackStarted{n, RipPhase::encoding});
            if (failed && n == 7)
                events << RipEvent(RipEvent::TrackFailed{n, QStringLiteral("The drive didn’t respond.")});
            else
                events << RipEvent(RipEvent::TrackFinished{
                    n, QUrl::fromLocalFile(folder.toLocalFile() + QStringLiteral("/%1.flac").arg(n)),
                    !(differed && n == 4)});
        }
        // A cancelled rip sends no Finished event; it ends through the task's cancel() below.
        if (!cancelled)
            events << RipEvent(RipEvent::Finished{folder});
        *clock = 754.2;
        // The clock already stands at 754.2 here, so anything that reads it while handling these
        // events sees the end time and not 0.
        engine.send(events);
        if (cancelled) {
            session.task()->cancel();
            ScriptedRipEngine::drain();
        } else {
            engine.finish(session);
        }
    }

    std::shared_ptr<double> clock = std::make_shared<double>(0);
    RipSession session;
    ScriptedRipEngine engine;
    RipProgressCard *card = nullptr;
};

// `prepare` runs on the complete page before it gets its size. The page must outlive the call,
// since it owns the session and engine behind the card.
std::unique_ptr<QWidget> cardPage(const std::function<void(CardPage &)> &prepare, int width = 900)
{
    auto page = std::make_unique<CardPage>();
    prepare(*page);
    page->resize(width, 160);
    return page;
}

const Registration running(QStringLiteral("rip-card/running"), [] {
    return cardPage([](CardPage &page) {
        page.start();
        page.engine.send({RipEvent::TrackStarted{5, RipPhase::reading}});
        const qint64 total = 12 * 42'336'000;
        // Eleven reports, one second apart on the page's clock, which moves before each is sent.
        // The four tracks before track 5 count as done: at second 10 the bytes are 169,344,000 +
        // 12,900,000 = 182,244,000 of 508,032,000, with track 5 at 0.6.
        for (int second = 0; second <= 10; ++second) {
            *page.clock = second;
            page.engine.send(
                {RipEvent::Progress{5, 0.06 * second, 4 * 42'336'000 + qint64(second) * 1'290'000, total}});
        }
    });
});

const Registration starting(QStringLiteral("rip-card/starting"),
                            [] { return cardPage([](CardPage &page) { page.start(); }); });

const Registration finished(QStringLiteral("rip-card/finished"),
                            [] { return cardPage([](CardPage &page) { page.finish(false, false, false); }); });

// Eleven tracks are saved, track 4 among them with a differing read, and track 7 fails.
const Registration problems(QStringLiteral("rip-card/finished-with-problems"),
                            [] { return cardPage([](CardPage &page) { page.finish(true, true, false); }); });

const Registration cancelled(QStringLiteral("rip-card/cancelled"),
                             [] { return cardPage([](CardPage &page) { page.finish(false, false, true); }); });

const Registration narrow(QStringLiteral("rip-card/finished-narrow"),
                          [] { return cardPage([](CardPage &page) { page.finish(false, false, false); }, 600); });

} // namespace

} // namespace ripwell::gallery
