/*
 * Runs LookupModel against a local HTTP test server and checks what reaches the AppModel that
 * holds it. A test takes a model with a twelve-track disc from loadedModel, where the first disc
 * lookup has already failed, and then hands it a LookupModel with ready-made candidates or lets it
 * fetch them. Choices of release and cover go in through setters, commit() carries them into the
 * AppModel, and the checks read the album, the cover with its origin, the step and the server's
 * request log. Server answers have to be set before the call that asks for them, and a lookup
 * belongs to the model once setLookup has been called.
 */
#include "AppTestSupport.h"

#include "support/CDVolumeFixture.h"
#include "support/TaskRunner.h"

#include <QFile>

using namespace apptest;
using Answer = HttpTestServer::Answer;

namespace {

// Without tracks the candidate still claims a track count of 12. That is the state in which the
// model has to fetch the release before it can apply it, and stoppingACommit relies on it.
ReleaseCandidate candidate(int n, bool withTracks)
{
    ReleaseCandidate c;
    // The suffix makes the candidate's id differ from its release ID, so mixing up the two shows:
    // selections are compared by id, the album by releaseID.
    c.id = mbid(n) + QStringLiteral("#1");
    c.releaseID = mbid(n);
    c.releaseGroupID = groupID(n);
    c.title = QStringLiteral("Release %1").arg(n);
    c.artist = QStringLiteral("Artist");
    c.match = ReleaseCandidate::Match::exact;
    c.trackCount = 12;
    if (withTracks) {
        // Track numbers start at 1, so the album's tracks[0] is "Song 1" after such a candidate
        // has been applied.
        for (int i = 1; i <= 12; ++i)
            c.tracks.append(TrackInfo{i, QStringLiteral("Song %1").arg(i), QStringLiteral("Artist")});
    }
    return c;
}

// The bytes pass through unchanged, so a test can compare the cover in the model byte for byte
// with what the server sent.
Answer imageAnswer(const QByteArray &image)
{
    return Answer{200, {{"Content-Type", "image/png"}}, image, std::chrono::milliseconds(0)};
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name. loadedModel is no slot, so it is not run by itself.
class TestLookupModel : public QObject {
    Q_OBJECT

private slots:
    void prefetchedCandidateWithTheAlbumsRelease();
    void prefetchedCandidatesWithoutMatch();
    void noPrefetchedCandidatesLooksUp();
    void blankSearchLooksTheDiscUp();
    void failedSearchKeepsCandidates();
    void onlyTheNewestSearchWrites();
    void switchingQuicklyFetchesTheFinalChoiceOnce();
    void coverListing_data();
    void coverListing();
    void enterManuallyListsNothing();
    void useListCover();
    void customCoverFromFile_data();
    void customCoverFromFile();
    void failedDownloadThenRetry();
    void successfulDownloadBecomesCurrent();
    void stoppingACommit_data();
    void stoppingACommit();
    void doneWithoutRip();

private:
    // A model whose disc is loaded and whose background lookup found nothing.
    static AppModel &loadedModel(Harness &harness);
};

AppModel &TestLookupModel::loadedModel(Harness &harness)
{
    // Destination and server answer are in place before the disc is applied, because applying it
    // starts the lookup that asks for kDiscPath.
    harness.setDestination(harness.libraryPath());
    harness.server.setAnswer(kDiscPath, Answer::withStatus(404));
    AppModel &model = harness.make();
    model.applyLoadedDisc(discWithTracks(12));
    // On failure QVERIFY leaves the enclosing function with a plain return, which a function
    // returning a reference doesn't allow; the lambda gives it a void function to leave. A timeout
    // is thus recorded as a failure, but the caller still gets the model. Waiting here also keeps
    // the background lookup from using up answers that a test sets later.
    [&] { QVERIFY(waitFor([&] { return model.metadataStatus() == MetadataStatus::notFound; })); }();
    return model;
}

void TestLookupModel::prefetchedCandidateWithTheAlbumsRelease()
{
    Harness harness;
    AppModel &model = loadedModel(harness);
    AlbumInfo album = model.album();
    // The album names release 2, the second candidate, so choosing by position instead of by
    // release would pick the wrong one. The edited title later tells whether commit() has
    // overwritten the album.
    album.releaseID = mbid(2);
    album.title = QStringLiteral("Edited on the disc screen");
    model.setAlbum(album);
    const QByteArray image = pngImage();
    harness.server.setAnswer(QStringLiteral("/img/cover.png"), imageAnswer(image));

    // There is no delete here: setLookup hands the object to the model, which disposes of it when
    // the lookup ends.
    auto *lookup =
        new LookupModel(*model.disc(), &model, false, QList<ReleaseCandidate>{candidate(1, true), candidate(2, true)});
    model.setLookup(lookup);
    QCOMPARE(lookup->selectedID(), candidate(2, true).id);
    QCOMPARE(lookup->appliedCandidateID(), candidate(2, true).id);
    QCOMPARE(lookup->query(), album.title);

    // Only the full image has an answer on the server. The commit needs nothing from the thumbnail
    // address, and the origin records the full image's address.
    lookup->setSelectedCover(CoverOption{harness.server.url("/img/cover-250.png"), harness.server.url("/img/cover.png"),
                                         QStringLiteral("This Release")});
    awaitTask(lookup->commit());
    QCOMPARE(lookup->step(), LookupModel::Step::confirm);
    // The chosen candidate counts as applied already, so commit() takes over the cover only. Had
    // it applied the release again, the title would now be "Release 2".
    QCOMPARE(model.album(), album);
    QCOMPARE(model.coverData(), std::optional<QByteArray>(image));
    QCOMPARE(model.coverOrigin(),
             std::optional<CoverOrigin>(CoverOrigin::picked(harness.server.url("/img/cover.png"))));
    QVERIFY(!lookup->isCommitting());
}

void TestLookupModel::prefetchedCandidatesWithoutMatch()
{
    Harness harness;
    AppModel &model = loadedModel(harness);
    auto *lookup =
        new LookupModel(*model.disc(), &model, false, QList<ReleaseCandidate>{candidate(1, true), candidate(2, true)});
    model.setLookup(lookup);
    // With no match the first candidate is preselected but not yet applied, and so the commit
    // below does write its release ID and tracks into the album.
    QCOMPARE(lookup->selectedID(), candidate(1, true).id);
    QVERIFY(!lookup->appliedCandidateID());
    awaitTask(lookup->commit());
    QCOMPARE(model.album().releaseID, mbid(1));
    QCOMPARE(model.album().tracks[0].title, QStringLiteral("Song 1"));
    QCOMPARE(lookup->appliedCandidateID(), candidate(1, true).id);
}

void TestLookupModel::noPrefetchedCandidatesLooksUp()
{
    Harness harness;
    AppModel &model = loadedModel(harness);
    // Replaces the 404 from loadedModel. The background lookup left no candidates to reuse, so
    // opening the sheet asks for the disc again.
    harness.server.setAnswer(kDiscPath, Answer::json(discAnswer({FakeRelease{1}, FakeRelease{2}})));
    model.openLookup(false);
    LookupModel *lookup = model.lookup();
    QVERIFY(lookup);
    // Checked before control returns to the event loop, so the flag has to be set by the time
    // openLookup returns, not when the answer comes in.
    QVERIFY(lookup->isSearching());
    QVERIFY(waitFor([&] { return !lookup->isSearching(); }));
    QCOMPARE(lookup->candidates().size(), 2);
    QCOMPARE(lookup->selectedID(), lookup->candidates().first().id);
    QVERIFY(!lookup->errorMessage());
}

void TestLookupModel::blankSearchLooksTheDiscUp()
{
    Harness harness;
    AppModel &model = loadedModel(harness);
    auto *lookup = new LookupModel(*model.disc(), &model, false, QList<ReleaseCandidate>{candidate(1, true)});
    model.setLookup(lookup);
    harness.server.setAnswer(kDiscPath, Answer::json(discAnswer({FakeRelease{3}})));
    // loadedModel has already asked for this path, so the test counts from here: one request
    // before means two after the blank search.
    const int discRequests = int(harness.server.requests(kDiscPath).size());

    // A query of nothing but spaces counts as blank. search() then goes to the disc path and
    // leaves the search path alone, while the field keeps the spaces as typed.
    lookup->setQuery(QStringLiteral("   "));
    awaitTask(lookup->search());
    QCOMPARE(harness.server.requests(kDiscPath).size(), discRequests + 1);
    QCOMPARE(harness.server.requests(kSearchPath).size(), 0);
    QCOMPARE(lookup->query(), QStringLiteral("   "));
    QCOMPARE(lookup->candidates().size(), 1);
    QCOMPARE(lookup->candidates().first().releaseID, mbid(3));
}

void TestLookupModel::failedSearchKeepsCandidates()
{
    Harness harness;
    AppModel &model = loadedModel(harness);
    auto *lookup =
        new LookupModel(*model.disc(), &model, false, QList<ReleaseCandidate>{candidate(1, true), candidate(2, true)});
    model.setLookup(lookup);
    // Selects the second candidate rather than the preselected first, so that a failed search
    // falling back to the first would be noticed.
    lookup->setSelectedID(candidate(2, true).id);
    harness.server.setAnswer(kSearchPath, Answer::withStatus(500));

    // The outer spaces are there to be trimmed; the last two checks compare the request with the
    // field's own text.
    lookup->setQuery(QStringLiteral(" Blue Train "));
    awaitTask(lookup->search());
    QVERIFY(lookup->errorMessage());
    QCOMPARE(*lookup->errorMessage(), QStringLiteral("The album database returned an error (500)."));
    QCOMPARE(lookup->candidates().size(), 2);
    QCOMPARE(lookup->selectedID(), candidate(2, true).id);
    QVERIFY(!lookup->isSearching());
    // The text was trimmed for the request only.
    QVERIFY(harness.server.requests(kSearchPath).first().query.startsWith(QStringLiteral("query=Blue%20Train")));
    QCOMPARE(lookup->query(), QStringLiteral(" Blue Train "));
}

void TestLookupModel::onlyTheNewestSearchWrites()
{
    Harness harness;
    AppModel &model = loadedModel(harness);
    auto *lookup = new LookupModel(*model.disc(), &model, false, QList<ReleaseCandidate>{candidate(1, true)});
    model.setLookup(lookup);
    FakeRelease older{4};
    FakeRelease newer{5};
    Answer slow = Answer::json(searchAnswer({older}));
    // The delay has to outlast the whole second search. Otherwise the older answer would arrive
    // first and the test would no longer cover a late one.
    slow.delay = 2500ms;
    // The answers are given out in the order of the requests, so the slow one goes to the first
    // search.
    harness.server.setAnswers(kSearchPath, {slow, Answer::json(searchAnswer({newer}))});

    lookup->setQuery(QStringLiteral("older"));
    // A QCoro task runs as soon as it is called, up to its first suspension, so this search is
    // under way before the query changes. The task is kept in order to be awaited later.
    QCoro::Task<> first = lookup->search();
    lookup->setQuery(QStringLiteral("newer"));
    QCoro::Task<> second = lookup->search();
    awaitTask(std::move(second));
    QCOMPARE(lookup->candidates().first().releaseID, mbid(5));
    // The older search is still waiting for its answer here, yet the flag is down: it follows the
    // newest search only.
    QVERIFY(!lookup->isSearching());
    // Letting the older search finish gives it its chance to write. The list must still hold
    // release 5 alone, and the flag must not come up again.
    awaitTask(std::move(first));
    QCOMPARE(lookup->candidates().size(), 1);
    QCOMPARE(lookup->candidates().first().releaseID, mbid(5));
    QVERIFY(!lookup->isSearching());
}

void TestLookupModel::switchingQuicklyFetchesTheFinalChoiceOnce()
{
    Harness harness;
    AppModel &model = loadedModel(harness);
    FakeRelease two{2};
    // Releases 2 and 3 come without tracks in the disc answer, so choosing one makes the model
    // fetch the release. Release 1 keeps its tracks, and its preselection asks for nothing.
    two.withTracks = false;
    FakeRelease three{3};
    three.withTracks = false;
    harness.server.setAnswer(kDiscPath, Answer::json(discAnswer({FakeRelease{1}, two, three})));
    harness.server.setAnswer(releasePath(2), Answer::json(releaseAnswer(FakeRelease{2})));
    harness.server.setAnswer(releasePath(3), Answer::json(releaseAnswer(FakeRelease{3})));
    model.openLookup(false);
    LookupModel *lookup = model.lookup();
    QVERIFY(waitFor([&] { return lookup->candidates().size() == 3; }));
    QVERIFY(!lookup->candidates()[0].tracks.isEmpty());

    // The first choice waits for the client's turn and is dropped before it is asked.
    lookup->setSelectedID(lookup->candidates()[1].id);
    // There is no return to the event loop between the two choices, which is what keeps the
    // request for release 2 from being sent.
    lookup->setSelectedID(lookup->candidates()[2].id);
    // Once these tracks are in, the fetch for the final choice is over and the request counts
    // below can be relied on: 0 for release 2 and 1 for release 3.
    QVERIFY(waitFor([&] { return !lookup->candidates()[2].tracks.isEmpty(); }));
    QCOMPARE(harness.server.requests(releasePath(2)).size(), 0);
    QCOMPARE(harness.server.requests(releasePath(3)).size(), 1);
    QVERIFY(lookup->candidates()[1].tracks.isEmpty());
    QCOMPARE(lookup->selectedID(), lookup->candidates()[2].id);
}

void TestLookupModel::coverListing_data()
{
    QTest::addColumn<bool>("hasCurrentCover");
    QTest::addColumn<QString>("origin");    // none, picked-second, picked-elsewhere, automatic-same, automatic-other
    // The two index columns are never both set in one row: a listed cover is either the one the
    // album already has or one still to be downloaded.
    QTest::addColumn<int>("currentInList"); // index, or -1
    QTest::addColumn<int>("selected");      // index, or -1
    QTest::newRow("no current cover: the first is chosen") << false << "none" << -1 << 0;
    QTest::newRow("picked from this listing") << true << "picked-second" << 1 << -1;
    QTest::newRow("picked elsewhere") << true << "picked-elsewhere" << -1 << -1;
    // An automatic origin names a release and no image address, so the match falls on the first
    // cover listed for that release, index 0.
    QTest::newRow("automatic cover of this release") << true << "automatic-same" << 0 << -1;
    QTest::newRow("automatic cover of another release") << true << "automatic-other" << -1 << -1;
    // An image without an origin can't be matched to a tile. It still keeps the first cover from
    // being preselected, so that continuing doesn't replace the image unasked.
    QTest::newRow("image without origin") << true << "none" << -1 << -1;
}

void TestLookupModel::coverListing()
{
    QFETCH(bool, hasCurrentCover);
    QFETCH(QString, origin);
    QFETCH(int, currentInList);
    QFETCH(int, selected);
    Harness harness;
    AppModel &model = loadedModel(harness);
    harness.server.setAnswer(
        QStringLiteral("/caa/release/") + mbid(1),
        Answer::json(HttpTestServer::fixture(QStringLiteral("musicbrainz/coverart-listing-release.json"))));
    // The listing's own addresses, as the archive client makes them.
    const QUrl second(QStringLiteral("https://coverartarchive.org/release/11111111-1111-4111-8111-111111111111/3.jpg"));
    // Image and origin are set separately because the last row has an image but no origin. Both
    // have to be there before the listing is loaded and compared with them.
    if (hasCurrentCover)
        model.setCoverData(pngImage());
    if (origin == QLatin1String("picked-second"))
        model.setCoverOrigin(CoverOrigin::picked(second));
    else if (origin == QLatin1String("picked-elsewhere"))
        model.setCoverOrigin(CoverOrigin::picked(QUrl(QStringLiteral("https://example.org/other.jpg"))));
    else if (origin == QLatin1String("automatic-same"))
        model.setCoverOrigin(CoverOrigin::automatic(mbid(1)));
    else if (origin == QLatin1String("automatic-other"))
        model.setCoverOrigin(CoverOrigin::automatic(mbid(9)));

    // Leaving out the release group keeps the listing to the release's own two covers, so the
    // indices in the data rows hold.
    ReleaseCandidate chosen = candidate(1, true);
    chosen.releaseGroupID.reset();
    auto *lookup = new LookupModel(*model.disc(), &model, false, QList<ReleaseCandidate>{chosen});
    model.setLookup(lookup);
    lookup->showCovers();
    QCOMPARE(lookup->step(), LookupModel::Step::cover);
    QVERIFY(lookup->isLoadingCovers());
    QVERIFY(waitFor([&] { return !lookup->isLoadingCovers(); }));
    const QList<CoverOption> covers = lookup->covers();
    QCOMPARE(covers.size(), 2);
    QCOMPARE(covers[1].imageURL, second);
    // In both comparisons -1 stands for an empty optional, that is, for no cover at all.
    QCOMPARE(lookup->currentCoverInList(),
             currentInList < 0 ? std::nullopt : std::optional<CoverOption>(covers[currentInList]));
    QCOMPARE(lookup->selectedCover(), selected < 0 ? std::nullopt : std::optional<CoverOption>(covers[selected]));
    // The tile shown as chosen.
    for (int i = 0; i < covers.size(); ++i) {
        // A cover still to be downloaded goes before the current one. In the row "picked from this
        // listing", selected is -1 and currentInList is 1, so only tile 1 may answer true; for
        // "picked elsewhere" both are -1 and no tile may.
        const int chosenTile = selected >= 0 ? selected : currentInList;
        QCOMPARE(lookup->selectCover(covers[i]), i == chosenTile);
    }
}

void TestLookupModel::enterManuallyListsNothing()
{
    Harness harness;
    AppModel &model = loadedModel(harness);
    auto *lookup = new LookupModel(*model.disc(), &model, false, QList<ReleaseCandidate>{candidate(1, true)});
    model.setLookup(lookup);
    // A leftover choice, made while a release was still selected. Its addresses are placeholders
    // that the test never needs to load.
    lookup->setSelectedCover(CoverOption{QUrl(QStringLiteral("https://a/t.jpg")),
                                         QUrl(QStringLiteral("https://a/i.jpg")), QStringLiteral("This Release")});
    // No selected ID means that the album is typed in by hand, so there is no release whose covers
    // could be listed.
    lookup->setSelectedID(std::nullopt);
    lookup->showCovers();
    QCOMPARE(lookup->step(), LookupModel::Step::cover);
    QVERIFY(lookup->covers().isEmpty());
    // Checked without waiting: showCovers must not even begin to load.
    QVERIFY(!lookup->isLoadingCovers());
    // No listed cover chosen for another release stays chosen out of sight.
    QVERIFY(!lookup->selectedCover());

    const AlbumInfo before = model.album();
    // With neither a release nor a cover to take over, the commit leaves the album alone but still
    // moves on to the confirm step.
    awaitTask(lookup->commit());
    QCOMPARE(model.album(), before);
    QVERIFY(!model.coverData());
    QCOMPARE(lookup->step(), LookupModel::Step::confirm);
}

void TestLookupModel::useListCover()
{
    Harness harness;
    AppModel &model = loadedModel(harness);
    auto *lookup = new LookupModel(*model.disc(), &model, false, QList<ReleaseCandidate>{candidate(1, true)});
    model.setLookup(lookup);
    const CoverOption current{QUrl(QStringLiteral("https://a/1t.jpg")), QUrl(QStringLiteral("https://a/1.jpg")),
                              QStringLiteral("This Release")};
    const CoverOption other{QUrl(QStringLiteral("https://a/2t.jpg")), QUrl(QStringLiteral("https://a/2.jpg")),
                            QStringLiteral("This Album")};
    // Sets up the state in which the picture in use is also one of the listed covers: customCover
    // holds its bytes and currentCoverInList its entry.
    lookup->setCustomCover(pngImage());
    lookup->setCurrentCoverInList(current);

    lookup->useListCover(other);
    // selectedCover is the cover waiting to be downloaded. While it is set, its tile is the chosen
    // one, even though the current cover is still known.
    QCOMPARE(lookup->selectedCover(), std::optional<CoverOption>(other));
    QVERIFY(lookup->selectCover(other));
    QVERIFY(!lookup->selectCover(current));
    // The listed copy of the album's picture needs no download.
    lookup->useListCover(current);
    // With selectedCover empty, a commit has nothing to download. The chosen tile then follows
    // currentCoverInList, so the current cover shows as chosen again.
    QVERIFY(!lookup->selectedCover());
    QVERIFY(lookup->selectCover(current));
}

void TestLookupModel::customCoverFromFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("an image") << pngImage(Qt::yellow) << true;
    QTest::newRow("not an image") << QByteArray("just text, no picture") << false;
    QTest::newRow("empty file") << QByteArray() << false;
}

void TestLookupModel::customCoverFromFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, accepted);
    Harness harness;
    AppModel &model = loadedModel(harness);
    auto *lookup = new LookupModel(*model.disc(), &model, false, QList<ReleaseCandidate>{candidate(1, true)});
    model.setLookup(lookup);
    const CoverOption listed{QUrl(QStringLiteral("https://a/1t.jpg")), QUrl(QStringLiteral("https://a/1.jpg")),
                             QStringLiteral("This Release")};
    // Starts with a listed cover chosen, so that an accepted file can be seen to displace it and a
    // refused one to leave it alone.
    lookup->setSelectedCover(listed);
    // The name ends in .png in every row, so only the contents can decide whether the file is
    // accepted.
    const QString path = harness.dir.filePath(QStringLiteral("picture.png"));
    QVERIFY(ripwell::testsupport::writeFile(path, contents));
    harness.dialogs.imageAnswer = path;

    lookup->chooseCustomCover();
    QCOMPARE(harness.dialogs.imageRequests.size(), 1);
    QCOMPARE(harness.dialogs.imageRequests.first().acceptLabel, QStringLiteral("Use Image"));
    if (accepted) {
        QCOMPARE(lookup->customCover(), std::optional<QByteArray>(contents));
        // A picture from a file displaces both the cover to download and the current listed one,
        // so no tile shows as chosen.
        QVERIFY(!lookup->selectedCover());
        QVERIFY(!lookup->currentCoverInList());
        awaitTask(lookup->commit());
        QCOMPARE(model.coverData(), std::optional<QByteArray>(contents));
        // A file has neither a release nor an image address behind it, so the cover is stored
        // without an origin.
        QVERIFY(!model.coverOrigin());
    } else {
        QVERIFY(!lookup->customCover());
        QCOMPARE(lookup->selectedCover(), std::optional<CoverOption>(listed));
    }
    // Holds for the refused files too: they are turned down without an alert.
    QVERIFY(harness.alerts.shown.isEmpty());
}

void TestLookupModel::failedDownloadThenRetry()
{
    Harness harness;
    AppModel &model = loadedModel(harness);
    // Blue here and green for the later download, so the bytes alone tell which cover the album
    // holds.
    model.setCoverData(pngImage(Qt::blue));
    model.setCoverOrigin(CoverOrigin::automatic(mbid(1)));
    auto *lookup = new LookupModel(*model.disc(), &model, false, QList<ReleaseCandidate>{candidate(1, true)});
    model.setLookup(lookup);
    // The server has no answer for this image yet, so the first download fails.
    const CoverOption broken{harness.server.url("/img/t.png"), harness.server.url("/img/missing.png"),
                             QStringLiteral("This Release")};
    lookup->setSelectedCover(broken);

    // A successful commit would move on to confirm, so the step is set to cover first to show that
    // a failed one stays put.
    lookup->setStep(LookupModel::Step::cover);
    awaitTask(lookup->commit());
    QCOMPARE(alertTitles(harness.alerts.shown), QStringList{QStringLiteral("The Cover Couldn’t Be Downloaded")});
    QCOMPARE(harness.alerts.shown.first().message,
             QStringLiteral("You can choose another, or continue without artwork."));
    // The album keeps the cover it had, and the sheet stays on the covers while the user is told.
    QCOMPARE(model.coverData(), std::optional<QByteArray>(pngImage(Qt::blue)));
    QCOMPARE(model.coverOrigin(), std::optional<CoverOrigin>(CoverOrigin::automatic(mbid(1))));
    QCOMPARE(lookup->step(), LookupModel::Step::cover);
    QVERIFY(!lookup->isCommitting());
    // The failed choice stays selected; without it the second commit would have nothing to try
    // again.
    QCOMPARE(lookup->selectedCover(), std::optional<CoverOption>(broken));

    // Continue again: the same download is tried again.
    harness.server.setAnswer(QStringLiteral("/img/missing.png"), imageAnswer(pngImage(Qt::green)));
    awaitTask(lookup->commit());
    // One request failed and one succeeded. The alert count stays at 1, so the second commit told
    // the user nothing.
    QCOMPARE(harness.server.requests(QStringLiteral("/img/missing.png")).size(), 2);
    QCOMPARE(model.coverData(), std::optional<QByteArray>(pngImage(Qt::green)));
    QCOMPARE(harness.alerts.shown.size(), 1);
}

void TestLookupModel::successfulDownloadBecomesCurrent()
{
    Harness harness;
    AppModel &model = loadedModel(harness);
    auto *lookup = new LookupModel(*model.disc(), &model, false, QList<ReleaseCandidate>{candidate(1, true)});
    model.setLookup(lookup);
    harness.server.setAnswer(QStringLiteral("/img/cover.png"), imageAnswer(pngImage()));
    const CoverOption cover{harness.server.url("/img/t.png"), harness.server.url("/img/cover.png"),
                            QStringLiteral("This Release")};
    lookup->setSelectedCover(cover);
    awaitTask(lookup->commit());
    // After the download the option moves from selectedCover to currentCoverInList and its bytes
    // go to customCover. Its tile stays chosen, but nothing is left to fetch.
    QCOMPARE(lookup->currentCoverInList(), std::optional<CoverOption>(cover));
    QCOMPARE(lookup->customCover(), std::optional<QByteArray>(pngImage()));
    QVERIFY(!lookup->selectedCover());
    QVERIFY(lookup->selectCover(cover));

    // Continuing again downloads nothing and applies no release.
    lookup->setStep(LookupModel::Step::cover);
    // A title typed after the first commit. If the second one applied the release again, it would
    // turn back into "Release 1".
    AlbumInfo edited = model.album();
    edited.title = QStringLiteral("Typed");
    model.setAlbum(edited);
    awaitTask(lookup->commit());
    QCOMPARE(harness.server.requests(QStringLiteral("/img/cover.png")).size(), 1);
    QCOMPARE(model.album().title, QStringLiteral("Typed"));
    // The bytes now come from customCover, as they do for a file, yet the origin still names the
    // listed image.
    QCOMPARE(model.coverOrigin(), std::optional<CoverOrigin>(CoverOrigin::picked(cover.imageURL)));
}

void TestLookupModel::stoppingACommit_data()
{
    QTest::addColumn<bool>("cancel"); // Cancel closes the sheet; otherwise Back
    QTest::newRow("cancel") << true;
    QTest::newRow("back") << false;
}

void TestLookupModel::stoppingACommit()
{
    QFETCH(bool, cancel);
    Harness harness;
    AppModel &model = loadedModel(harness);
    Answer slowRelease = Answer::json(releaseAnswer(FakeRelease{1}));
    // The delay leaves time between the request reaching the server and its answer, and that is
    // when the commit is stopped.
    slowRelease.delay = 400ms;
    harness.server.setAnswer(releasePath(1), slowRelease);
    // The candidate has no tracks, so the commit has to fetch the release. QPointer turns null
    // when the object is deleted, which is how the cancel row sees that the lookup is gone.
    QPointer<LookupModel> lookup =
        new LookupModel(*model.disc(), &model, false, QList<ReleaseCandidate>{candidate(1, false)});
    model.setLookup(lookup);
    lookup->showCovers();
    // The listing has to be in before a cover is chosen, so that its arrival can't change the
    // choice.
    QVERIFY(waitFor([&] { return !lookup->isLoadingCovers(); }));
    lookup->setSelectedCover(CoverOption{harness.server.url("/img/t.png"), harness.server.url("/img/missing.png"),
                                         QStringLiteral("This Release")});
    const AlbumInfo before = model.album();
    // The track fetch of the choice may still run; the commit fetches the release itself.
    QVERIFY(waitFor([&] { return harness.server.requests(releasePath(1)).size() >= 1; }));
    // The selection's own track fetch is already in this count. If it is 1, the commit's request
    // is the one that makes it 2.
    const int releaseRequests = int(harness.server.requests(releasePath(1)).size());

    QCoro::Task<> committing = lookup->commit();
    QVERIFY(lookup->isCommitting());
    // The commit is stopped only after its request has reached the server, so it is waiting for
    // the answer at that moment.
    QVERIFY(waitFor([&] { return harness.server.requests(releasePath(1)).size() > releaseRequests; }));
    if (cancel)
        model.setLookup(nullptr);
    else
        lookup->setStep(LookupModel::Step::album);
    // The task is awaited in both rows, even with the lookup closed, so a late write to the album
    // or cover would show in the checks below.
    awaitTask(std::move(committing));

    QCOMPARE(model.album(), before);
    QVERIFY(!model.coverData());
    QVERIFY(harness.alerts.shown.isEmpty());
    // The commit fetches the release before the cover, so one stopped at the release never asks
    // for the image.
    QCOMPARE(harness.server.requests(QStringLiteral("/img/missing.png")).size(), 0);
    if (cancel) {
        // The lookup isn't expected to be gone as soon as the model drops it; the wait lets the
        // event loop carry out the deletion.
        QVERIFY(waitFor([&] { return lookup.isNull(); }));
    } else {
        QCOMPARE(lookup->step(), LookupModel::Step::album);
        QVERIFY(!lookup->isCommitting());
    }
}

void TestLookupModel::doneWithoutRip()
{
    Harness harness;
    AppModel &model = loadedModel(harness);
    QPointer<LookupModel> lookup =
        new LookupModel(*model.disc(), &model, false, QList<ReleaseCandidate>{candidate(1, true)});
    model.setLookup(lookup);
    awaitTask(lookup->commit());
    // Comes after the commit has filled the album. finish() confirms the metadata and takes the
    // lookup out of the model, so the object may be deleted from here on.
    lookup->finish();
    QCOMPARE(model.metadataStatus(), MetadataStatus::confirmed);
    QVERIFY(!model.lookup());
    QVERIFY(!model.rip().isRunning());
    // With false as the lookup's third argument, finishing starts neither a rip nor an activity.
    QCOMPARE(harness.activities, 0);
    QVERIFY(waitFor([&] { return lookup.isNull(); }));
}

// The Q_OBJECT class is defined in this .cpp file, so its moc output has to be included below the
// class.
QTEST_MAIN(TestLookupModel)
#include "tst_lookupmodel.moc"
