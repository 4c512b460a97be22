// States of the disc screen (no disc, access, failure, loading, ready, a rip and its outcomes) and
// of the lookup sheet's frame, on a real application model over stand-ins.

#include "Gallery.h"

#include "support/DiscScreenModel.h"
#include "support/SolidImage.h"
#include "views/disc/DiscView.h"
#include "views/disc/LookupSheet.h"

#include <QDir>
#include <QVBoxLayout>

namespace ripwell::gallery {

namespace {

using testsupport::DiscScreenModel;

// A picture's widget: it owns the model the screen shows, and lets the screen go first.
class Host : public QWidget {
public:
    Host() : model(fixture.make())
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    ~Host() override
    {
        // The screen observes the model: it goes before the model does.
        for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete child;
    }

    void show(QWidget *screen, QSize size)
    {
        layout()->addWidget(screen);
        resize(size);
    }

    DiscScreenModel fixture;
    AppModel &model;
};

const QStringList kTitles = {
    QStringLiteral("Morning Tide"),  QStringLiteral("Salt & Cedar"),   QStringLiteral("The Long Way Round"),
    QStringLiteral("Lanterns"),      QStringLiteral("Paper Boats"),    QStringLiteral("Northbound"),
    QStringLiteral("Quiet Harbour"), QStringLiteral("Undertow"),       QStringLiteral("Glass Houses"),
    QStringLiteral("Small Hours"),   QStringLiteral("Driftwood Waltz"), QStringLiteral("Homeward"),
};

// A twelve-track disc with its album filled in and a cover, as after a MusicBrainz suggestion.
void insertAlbum(Host &host, MetadataStatus status = MetadataStatus::suggested)
{
    host.fixture.insert(DiscScreenModel::disc(12, 242.6));
    // The background lookup answers first (the stand-in server knows no disc), so that the
    // status set below is the one pictured.
    if (!QTest::qWaitFor([&] { return host.model.metadataStatus() != MetadataStatus::searching; }, 5000))
        qWarning("the background lookup never answered");
    AlbumInfo album = host.model.album();
    album.title = QStringLiteral("Harbour Lights");
    album.artist = QStringLiteral("The Marram Quartet");
    album.genre = QStringLiteral("Folk");
    album.year = QStringLiteral("2019");
    for (int i = 0; i < album.tracks.size() && i < kTitles.size(); ++i)
        album.tracks[i].title = kTitles[i];
    album.tracks[4].artist = QStringLiteral("Ina Falk");
    host.model.setAlbum(album);
    host.model.setCoverData(testsupport::solidImage(600, 600, "PNG", QColor(0x2f, 0x6f, 0x8f)));
    host.model.setMetadataStatus(status);
}

std::unique_ptr<QWidget> discScreen(const std::function<void(Host &)> &prepare, QSize size = {980, 760})
{
    auto host = std::make_unique<Host>();
    prepare(*host);
    host->show(new DiscView(host->model), size);
    return host;
}

// Ends a rip of the first `saved` tracks: verified, one that differed when `differed`, one that
// failed when `failed`, and with the album folder unless cancelled.
void finishRip(Host &host, bool differed, bool failed, bool cancelled)
{
    DiscScreenModel &f = host.fixture;
    f.startRip();
    QList<RipEvent> events;
    const qint64 saved = cancelled ? 3 : 12;
    for (qint64 n = 1; n <= saved; ++n) {
        events << RipEvent(RipEvent::TrackStarted{n, RipPhase::encoding});
        if (failed && n == 7)
            events << RipEvent(RipEvent::TrackFailed{n, QStringLiteral("The drive couldn’t read this track after several tries. The disc may be scratched or dirty.")});
        else
            events << RipEvent(RipEvent::TrackFinished{n, f.savedFile(n), !(differed && n == 4)});
    }
    if (!cancelled)
        events << RipEvent(RipEvent::Finished{f.albumFolder()});
    f.engine.send(events);
    if (cancelled)
        host.model.rip().task()->cancel();
    else
        f.engine.finish(host.model.rip());
    testsupport::ScriptedRipEngine::drain();
}

const Registration noDisc(QStringLiteral("disc/no-disc"), [] { return discScreen([](Host &) {}); });

const Registration loading(QStringLiteral("disc/loading"), [] {
    return discScreen([](Host &host) { host.fixture.startLoading(); });
});

const Registration needsAccess(QStringLiteral("disc/needs-access"), [] {
    return discScreen([](Host &host) {
        QDir(host.fixture.dir.path()).mkdir(QStringLiteral("Harbour Lights"));
        host.fixture.refuse(QUrl::fromLocalFile(host.fixture.dir.filePath(QStringLiteral("Harbour Lights"))));
    });
});

const Registration failed(QStringLiteral("disc/failed"), [] {
    return discScreen([](Host &host) {
        host.fixture.fail(QStringLiteral("The drive didn’t respond. The disc may be damaged or dirty."));
    });
});

const Registration ready(QStringLiteral("disc/ready"), [] {
    return discScreen([](Host &host) { insertAlbum(host); });
});

const Registration readyConfirmed(QStringLiteral("disc/ready-confirmed"), [] {
    return discScreen([](Host &host) {
        insertAlbum(host, MetadataStatus::confirmed);
        host.model.setIncludedTracks({1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12});
        host.model.playDisc(2);
    });
});

const Registration ripping(QStringLiteral("disc/ripping"), [] {
    return discScreen([](Host &host) {
        insertAlbum(host, MetadataStatus::confirmed);
        DiscScreenModel &f = host.fixture;
        auto clock = std::make_shared<double>(0);
        host.model.rip().setClock([clock] { return *clock; });
        f.startRip();
        const qint64 total = 12 * 42'000'000;
        QList<RipEvent> events;
        events << RipEvent(RipEvent::TrackStarted{1, RipPhase::encoding})
               << RipEvent(RipEvent::TrackFinished{1, f.savedFile(1), std::nullopt})
               << RipEvent(RipEvent::TrackStarted{2, RipPhase::encoding})
               << RipEvent(RipEvent::TrackFinished{2, f.savedFile(2), true})
               << RipEvent(RipEvent::TrackStarted{3, RipPhase::encoding})
               << RipEvent(RipEvent::TrackFinished{3, f.savedFile(3), false})
               << RipEvent(RipEvent::TrackStarted{4, RipPhase::encoding})
               << RipEvent(RipEvent::TrackFailed{4, QStringLiteral("The drive couldn’t read this track after several tries. The disc may be scratched or dirty.")})
               << RipEvent(RipEvent::TrackStarted{5, RipPhase::reading});
        f.engine.send(events);
        // Samples over ten seconds at about seven times the speed of the disc.
        for (int second = 0; second <= 10; ++second) {
            *clock = second;
            f.engine.send({RipEvent::Progress{5, 0.06 * second, 4 * 42'000'000 + qint64(second) * 1'290'000, total}});
        }
    });
});

const Registration finished(QStringLiteral("disc/finished"), [] {
    return discScreen([](Host &host) {
        insertAlbum(host, MetadataStatus::confirmed);
        finishRip(host, false, false, false);
    });
});

const Registration finishedWithProblems(QStringLiteral("disc/finished-with-problems"), [] {
    return discScreen([](Host &host) {
        insertAlbum(host, MetadataStatus::confirmed);
        finishRip(host, true, true, false);
    });
});

const Registration cancelled(QStringLiteral("disc/cancelled"), [] {
    return discScreen([](Host &host) {
        insertAlbum(host, MetadataStatus::confirmed);
        finishRip(host, false, false, true);
    });
});

const Registration finishedNarrow(QStringLiteral("disc/finished-narrow"), [] {
    return discScreen(
        [](Host &host) {
            insertAlbum(host, MetadataStatus::confirmed);
            finishRip(host, false, false, false);
        },
        QSize(640, 760));
});

// The lookup sheet's frame, embedded in the picture's widget rather than a window of its own.
std::unique_ptr<QWidget> lookupFrame(bool startsRip, const std::function<void(Host &, LookupModel &)> &prepare)
{
    auto host = std::make_unique<Host>();
    insertAlbum(*host);
    host->model.openLookup(startsRip);
    LookupModel &lookup = *host->model.lookup();
    prepare(*host, lookup);
    auto *sheet = new LookupSheet(lookup, host->model);
    sheet->setWindowFlags(Qt::Widget);
    host->show(sheet, QSize(LookupSheet::sheetWidth, LookupSheet::sheetHeight));
    return host;
}

const Registration albumChosen(QStringLiteral("lookup-frame/album-chosen"), [] {
    return lookupFrame(true, [](Host &, LookupModel &lookup) { lookup.setSelectedID(QStringLiteral("release-1")); });
});

const Registration albumNone(QStringLiteral("lookup-frame/album-none"), [] {
    return lookupFrame(true, [](Host &, LookupModel &) {});
});

const Registration coverCommitting(QStringLiteral("lookup-frame/cover-committing"), [] {
    return lookupFrame(true, [](Host &host, LookupModel &lookup) {
        // The chosen cover's download is held back, so the commit is still under way.
        HttpTestServer::Answer slow = HttpTestServer::Answer::withStatus(404);
        slow.delay = std::chrono::seconds(2);
        host.fixture.server.setAnswer(QStringLiteral("/caa/slow.jpg"), slow);
        lookup.showCovers();
        const QUrl image = host.fixture.server.url(QStringLiteral("/caa/slow.jpg"));
        lookup.setSelectedCover(CoverOption{image, image, QStringLiteral("release")});
        lookup.commit();
    });
});

const Registration confirmRip(QStringLiteral("lookup-frame/confirm-rip"), [] {
    return lookupFrame(true, [](Host &, LookupModel &lookup) { lookup.setStep(LookupModel::Step::confirm); });
});

const Registration confirmDone(QStringLiteral("lookup-frame/confirm-done"), [] {
    return lookupFrame(false, [](Host &, LookupModel &lookup) { lookup.setStep(LookupModel::Step::confirm); });
});

} // namespace

} // namespace ripwell::gallery
