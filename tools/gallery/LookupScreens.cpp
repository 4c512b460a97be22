// States of the album lookup sheet's steps (the album search and its candidates, the cover grid,
// the confirm page), on a real application model whose MusicBrainz and Cover Art Archive are the
// stand-in server, answering with recorded answers.

#include "Gallery.h"

#include "DiscHost.h"

#include "metadata/MusicBrainzClient.h"
#include "metadata/MusicBrainzTypes.h"
#include "support/HttpTestServer.h"
#include "support/SolidImage.h"
#include "support/TwelveTrackDisc.h"
#include "views/disc/ThumbnailLoader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <chrono>

namespace ripwell::gallery {

namespace {

using Answer = HttpTestServer::Answer;

const QString kDiscPath = QStringLiteral("/ws/2/discid/") + testsupport::twelveTrackDiscID();
// The recorded release: one CD of twelve tracks, with a front cover.
const QString kReleaseID = QStringLiteral("94ad3a58-a1cc-46a3-acf4-9cb6c1d6f032");
const QString kReleaseGroupID = QStringLiteral("05ce100c-eddf-4967-8d7e-33fc0883fe39");

// An answer that doesn't come while the picture is taken.
Answer heldBack(Answer answer = Answer::withStatus(404))
{
    answer.delay = std::chrono::minutes(1);
    return answer;
}

Answer picture(const QColor &color, int side)
{
    Answer answer;
    answer.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("image/jpeg")}};
    answer.body = testsupport::solidImage(side, side, "JPEG", color);
    return answer;
}

QByteArray recorded(const QString &name)
{
    return HttpTestServer::fixture(QStringLiteral("musicbrainz/") + name);
}

// What the disc's lookup finds, one answer of each kind: the recorded release with this disc's
// ID, releases with a similar table of contents, and an unverified CD stub.
QList<ReleaseCandidate> foundCandidates()
{
    const TOC toc = testsupport::twelveTrackTOC();
    const QByteArray exact = QByteArrayLiteral("{\"id\": \"") + testsupport::twelveTrackDiscID().toLatin1()
        + QByteArrayLiteral("\", \"releases\": [") + recorded(QStringLiteral("release-single-cd.json"))
        + QByteArrayLiteral("]}");
    QList<ReleaseCandidate> found = MusicBrainzClient::lookupCandidates(MBDiscResponse::fromJSON(exact), toc);
    found += MusicBrainzClient::lookupCandidates(
        MBDiscResponse::fromJSON(recorded(QStringLiteral("discid-similar.json"))), toc);
    found += MusicBrainzClient::lookupCandidates(MBDiscResponse::fromJSON(recorded(QStringLiteral("discid-stub.json"))),
                                                 toc);
    return found;
}

// A release of the service's answers with a long title and artist.
QJsonObject longTitled(QJsonObject release)
{
    release.insert(QStringLiteral("title"), longTitle());
    QJsonArray credits = release.value(QStringLiteral("artist-credit")).toArray();
    if (!credits.isEmpty()) {
        QJsonObject first = credits.first().toObject();
        first.insert(QStringLiteral("name"), longArtist());
        credits.replace(0, first);
        release.insert(QStringLiteral("artist-credit"), credits);
    }
    return release;
}

// The first `count` releases of `answer` (a disc's lookup or a search) with long titles and
// artists: as many as the list shows whole, so that every thumbnail is asked for.
QByteArray withLongTitles(const QByteArray &answer, qsizetype count = 5)
{
    QJsonObject object = QJsonDocument::fromJson(answer).object();
    QJsonArray releases;
    for (const QJsonValue &release : object.value(QStringLiteral("releases")).toArray()) {
        if (releases.size() < count)
            releases.append(longTitled(release.toObject()));
    }
    object.insert(QStringLiteral("releases"), releases);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// What the disc's lookup finds, the recorded release with this disc's ID, under a long title.
QByteArray exactAnswerWithLongTitles()
{
    QJsonObject answer;
    answer.insert(QStringLiteral("id"), testsupport::twelveTrackDiscID());
    answer.insert(QStringLiteral("releases"),
                  QJsonArray{QJsonDocument::fromJson(recorded(QStringLiteral("release-single-cd.json"))).object()});
    return withLongTitles(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

// The sheet opened on the candidates the background lookup found, the first (the recorded
// release) chosen; each candidate's thumbnail is a picture of its own colour.
void openOnCandidates(DiscHost &host, bool withCover = true, bool longTitles = false)
{
    insertAlbum(host);
    if (!withCover)
        host.model.setCoverData(std::nullopt);
    QList<ReleaseCandidate> found = foundCandidates();
    if (longTitles) {
        for (ReleaseCandidate &candidate : found) {
            candidate.title = longTitle();
            candidate.artist = longArtist();
            // Every other track title needs more than the pane's two lines.
            for (qsizetype t = 0; t < candidate.tracks.size(); t += 2)
                candidate.tracks[t].title = longTrackTitle();
        }
    }
    const QList<QColor> colors = {QColor(0xc0, 0x6c, 0x3e), QColor(0x4a, 0x7c, 0x59), QColor(0x6a, 0x5a, 0x9e),
                                  QColor(0xb8, 0x9b, 0x3c), QColor(0x3e, 0x6e, 0x9c)};
    qsizetype next = 0;
    for (const ReleaseCandidate &candidate : found) {
        if (const std::optional<QUrl> url = candidate.thumbnailURL())
            serviceServer().setAnswer(url->path(), picture(colors[next++ % colors.size()], 250));
    }
    host.model.setLookup(new LookupModel(*host.model.disc(), &host.model, true, found, &host.model));
}

// A loopback address where nothing listens. The client asks for listed covers over https, which
// the stand-in server doesn't speak: their thumbnails fail at once here instead of going out.
QString unreachableArchive()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// The recorded listings of the release and its release group, for the chosen release.
void answerListings(DiscHost &host)
{
    const QString archive = unreachableArchive();
    const auto listing = [&](const QString &name) {
        return Answer::json(
            QString::fromUtf8(recorded(name)).replace(QStringLiteral("coverartarchive.org"), archive).toUtf8());
    };
    host.fixture.server.setAnswer(QStringLiteral("/caa/release/") + kReleaseID,
                                  listing(QStringLiteral("coverart-listing-release.json")));
    host.fixture.server.setAnswer(QStringLiteral("/caa/release-group/") + kReleaseGroupID,
                                  listing(QStringLiteral("coverart-listing-group.json")));
}

DiscHost &hostOf(QWidget *widget)
{
    return *static_cast<DiscHost *>(widget);
}

// Every thumbnail on the sheet's page has come, or failed.
bool thumbnailsSettled(QWidget *widget)
{
    LookupModel *lookup = hostOf(widget).model.lookup();
    auto *loader = widget->findChild<ThumbnailLoader *>();
    if (!lookup || !loader)
        return false;
    QList<QUrl> shown;
    if (lookup->step() == LookupModel::Step::album) {
        for (const ReleaseCandidate &candidate : lookup->candidates()) {
            if (const std::optional<QUrl> url = candidate.thumbnailURL())
                shown.append(*url);
        }
    } else if (lookup->step() == LookupModel::Step::cover) {
        for (const CoverOption &cover : lookup->covers())
            shown.append(cover.thumbnailURL);
    }
    for (const QUrl &url : shown) {
        const ThumbnailLoader::State state = loader->state(url);
        if (state != ThumbnailLoader::State::loaded && state != ThumbnailLoader::State::failed)
            return false;
    }
    return true;
}

std::unique_ptr<QWidget> lookupSheet(const std::function<void(DiscHost &)> &prepare)
{
    auto host = std::make_unique<DiscHost>();
    prepare(*host);
    showLookupSheet(*host);
    return host;
}

// --- Album step ----------------------------------------------------------------------------------

const Registration albumSearching(QStringLiteral("lookup/album-searching"), [] {
    return lookupSheet([](DiscHost &host) {
        insertAlbum(host);
        host.fixture.server.setAnswer(kDiscPath, heldBack());
        host.model.openLookup(true);
    });
});

const Registration albumError(
    QStringLiteral("lookup/album-error"),
    [] {
        return lookupSheet([](DiscHost &host) {
            insertAlbum(host);
            // Busy, and still busy when asked again.
            host.fixture.server.setAnswer(kDiscPath, Answer::withStatus(503));
            host.model.openLookup(true);
        });
    },
    [](QWidget *widget) { return hostOf(widget).model.lookup()->errorMessage().has_value(); });

const Registration albumCandidates(
    QStringLiteral("lookup/album-candidates"),
    [] { return lookupSheet([](DiscHost &host) { openOnCandidates(host); }); }, thumbnailsSettled);

const Registration albumLongTitles(
    QStringLiteral("lookup/album-long-titles"),
    [] { return lookupSheet([](DiscHost &host) { openOnCandidates(host, true, true); }); }, thumbnailsSettled);

// States whose list comes while the sheet shows: the first time the gallery asks whether the
// state is ready, the sheet is on screen, and the list is asked for then.
IsReady listArrivesWhileShown(const std::function<void(DiscHost &, LookupModel &)> &ask)
{
    // Asked once for each window made of the state: a walk makes a state anew after a press.
    return [ask](QWidget *widget) {
        DiscHost &host = hostOf(widget);
        LookupModel &lookup = *host.model.lookup();
        static const char *const askedProperty = "ripwellListAsked";
        if (!widget->property(askedProperty).toBool()) {
            widget->setProperty(askedProperty, true);
            ask(host, lookup);
            return false;
        }
        return !lookup.isSearching() && !lookup.candidates().isEmpty() && thumbnailsSettled(widget);
    };
}

// "Try Again" after the service was busy: the list of long titles replaces the error.
const Registration albumLongAfterRetry(
    QStringLiteral("lookup/album-long-after-retry"),
    [] {
        return lookupSheet([](DiscHost &host) {
            insertAlbum(host);
            host.fixture.server.setAnswer(kDiscPath, Answer::withStatus(503));
            host.model.openLookup(true);
            LookupModel &lookup = *host.model.lookup();
            if (!QTest::qWaitFor([&] { return lookup.errorMessage().has_value(); }, 5000))
                qWarning("the lookup never failed");
        });
    },
    listArrivesWhileShown([](DiscHost &host, LookupModel &lookup) {
        host.fixture.server.setAnswer(kDiscPath, Answer::json(exactAnswerWithLongTitles()));
        lookup.lookUp();
    }));

// A search typed while the disc's matches show: its answers, long titles all, replace them.
const Registration albumLongSearch(
    QStringLiteral("lookup/album-long-search"),
    [] { return lookupSheet([](DiscHost &host) { openOnCandidates(host); }); },
    listArrivesWhileShown([](DiscHost &host, LookupModel &lookup) {
        host.fixture.server.setAnswer(QStringLiteral("/ws/2/release"),
                                      Answer::json(withLongTitles(recorded(QStringLiteral("search-releases.json")))));
        lookup.setQuery(QStringLiteral("winter northern lights"));
        lookup.search();
    }));

const Registration albumNoMatches(
    QStringLiteral("lookup/album-no-matches"),
    [] {
        return lookupSheet([](DiscHost &host) {
            insertAlbum(host);
            host.model.openLookup(true);
        });
    },
    [](QWidget *widget) { return !hostOf(widget).model.lookup()->isSearching(); });

// --- Cover step ----------------------------------------------------------------------------------

const Registration coverLoading(QStringLiteral("lookup/cover-loading"), [] {
    return lookupSheet([](DiscHost &host) {
        openOnCandidates(host);
        host.fixture.server.setAnswer(QStringLiteral("/caa/release/") + kReleaseID, heldBack());
        host.model.lookup()->showCovers();
    });
});

const Registration coverCurrent(
    QStringLiteral("lookup/cover-current"),
    [] {
        return lookupSheet([](DiscHost &host) {
            // The album's cover came from elsewhere: it leads the grid, chosen.
            openOnCandidates(host);
            answerListings(host);
            host.model.lookup()->showCovers();
        });
    },
    [](QWidget *widget) { return !hostOf(widget).model.lookup()->isLoadingCovers() && thumbnailsSettled(widget); });

const Registration coverNoneFound(
    QStringLiteral("lookup/cover-none-found"),
    [] {
        return lookupSheet([](DiscHost &host) {
            // An album without a cover, and a release the archive holds nothing for.
            openOnCandidates(host, false);
            host.model.lookup()->showCovers();
        });
    },
    [](QWidget *widget) { return !hostOf(widget).model.lookup()->isLoadingCovers(); });

// --- Confirm step --------------------------------------------------------------------------------

bool confirmed(QWidget *widget)
{
    const LookupModel *lookup = hostOf(widget).model.lookup();
    return lookup->step() == LookupModel::Step::confirm && !lookup->isCommitting();
}

const Registration confirmNotice(
    QStringLiteral("lookup/confirm-notice"),
    [] {
        return lookupSheet([](DiscHost &host) {
            // Nothing found for the disc: the details are entered by hand.
            insertDisc(host);
            host.model.openLookup(true);
            LookupModel &lookup = *host.model.lookup();
            if (!QTest::qWaitFor([&] { return !lookup.isSearching(); }, 5000))
                qWarning("the lookup never answered");
            lookup.showCovers();
            lookup.commit();
        });
    },
    confirmed);

const Registration confirmFilled(
    QStringLiteral("lookup/confirm-filled"),
    [] {
        return lookupSheet([](DiscHost &host) {
            openOnCandidates(host);
            host.fixture.server.setAnswer(QStringLiteral("/ws/2/release-group/") + kReleaseGroupID,
                                          Answer::json(R"({"genres": [{"name": "pop", "count": 4},
                                                                      {"name": "folk pop", "count": 2}]})"));
            answerListings(host);
            LookupModel &lookup = *host.model.lookup();
            lookup.showCovers();
            if (!QTest::qWaitFor([&] { return !lookup.isLoadingCovers(); }, 5000))
                qWarning("the covers were never listed");
            // The album's present cover is kept.
            lookup.commit();
        });
    },
    [](QWidget *widget) { return confirmed(widget) && !hostOf(widget).model.album().genre.isEmpty(); });

} // namespace

} // namespace ripwell::gallery
