/*
 * Runs an AppModel against a local HTTP test server and checks what the lookup started by
 * applyLoadedDisc does to the album, its status, the cover and the kept candidates. A test that
 * needs a model builds its own Harness, sets the server's answers, makes the model and only then
 * applies a disc, because that call starts the lookup. Results arrive through the event loop, so
 * tests wait on a condition, or for a fixed time longer than the answer's delay when they prove
 * that something does not happen. Delayed answers open the gap in which a test edits, confirms,
 * replaces or clears something.
 */
#include "AppTestSupport.h"

using namespace apptest;
using Answer = HttpTestServer::Answer;

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data, which supplies its rows. A helper must therefore stay outside the slots section, or it
// could be taken for a test.
class TestBackgroundLookup : public QObject {
    Q_OBJECT

private slots:
    void answerAfterFailures_data();
    void answerAfterFailures();
    void threeFailuresMakeItUnavailable();
    void preferredCandidate_data();
    void preferredCandidate();
    void editBeforeTheAnswerKeepsTheAlbum();
    void confirmedBeforeTheAnswerKeepsTheAlbum();
    void emptyAnswerSearchesByName_data();
    void emptyAnswerSearchesByName();
    void automaticCover();
    void chosenCoverIsNotReplaced();
    void applyReleaseToDisc_data();
    void applyReleaseToDisc();
    void genreFollowsTheRelease();
    void lateGenreOfPreviousReleaseIsDropped();
    void newDiscDropsTheOldAnswer();

private:
    // Counts the requests the server has received for one path so far. The size is narrowed to int
    // so that it compares directly with the int values of the data rows.
    static int requestsTo(Harness &harness, const QString &path) { return int(harness.server.requests(path).size()); }
};

void TestBackgroundLookup::answerAfterFailures_data()
{
    QTest::addColumn<int>("failures");
    QTest::newRow("answer at once") << 0;
    QTest::newRow("one failure, then the answer") << 1;
    QTest::newRow("two failures, then the answer") << 2;
}

// The server gives its queued answers in order, one per request, so the number of requests shows
// how often the model retried. With two failures the queue is 500, 500, answer, and three requests
// are expected.
void TestBackgroundLookup::answerAfterFailures()
{
    QFETCH(int, failures);
    Harness harness;
    QList<Answer> answers(failures, Answer::withStatus(500));
    answers.append(Answer::json(discAnswer({FakeRelease{}})));
    harness.server.setAnswers(kDiscPath, answers);
    AppModel &model = harness.make();

    model.applyLoadedDisc(discWithTracks(12));
    // This holds right after the call, before the event loop has delivered any answer. The wait
    // below depends on it: were the status not yet searching, the wait would end at once and the
    // checks would see an unfinished lookup.
    QCOMPARE(model.metadataStatus(), MetadataStatus::searching);
    QVERIFY(waitFor([&] { return model.metadataStatus() != MetadataStatus::searching; }));
    QCOMPARE(model.metadataStatus(), MetadataStatus::suggested);
    QCOMPARE(requestsTo(harness, kDiscPath), failures + 1);
    QCOMPARE(model.album().title, QStringLiteral("Album"));
    QCOMPARE(model.album().releaseID, mbid(1));
    QVERIFY(model.prefetchedCandidates());
    QCOMPARE(model.prefetchedCandidates()->size(), 1);
}

// No answer is set for the disc path, and the lookup ends as failed. Together with the row of two
// failures above, this fixes the limit: the third request may still succeed, and there is no
// fourth.
void TestBackgroundLookup::threeFailuresMakeItUnavailable()
{
    Harness harness;
    AppModel &model = harness.make();
    model.applyLoadedDisc(discWithTracks(12));
    QVERIFY(waitFor([&] { return model.metadataStatus() != MetadataStatus::searching; }));
    QCOMPARE(model.metadataStatus(), MetadataStatus::unavailable);
    QCOMPARE(requestsTo(harness, kDiscPath), 3);
    // No value at all, unlike a disc the server does not know, which leaves an empty list. Code
    // that reads the candidates can thus tell a failed lookup from one that found nothing.
    QVERIFY(!model.prefetchedCandidates());
    QCOMPARE(model.album(), model.initialAlbum());
}

void TestBackgroundLookup::preferredCandidate_data()
{
    QTest::addColumn<QList<int>>("matches");
    QTest::addColumn<int>("preferred");
    const int exact = int(ReleaseCandidate::Match::exact);
    const int similar = int(ReleaseCandidate::Match::similar);
    QTest::newRow("similar, exact") << QList<int>{similar, exact} << 1;
    QTest::newRow("exact, exact") << QList<int>{exact, exact} << 0;
    QTest::newRow("none exact") << QList<int>{similar, similar} << 0;
    QTest::newRow("one") << QList<int>{similar} << 0;
}

// The first exact match wins, wherever it stands; with no exact match the first candidate is
// taken. Each candidate's id is its index, so for similar, exact the expected id is "1", and for
// exact, exact it is "0".
void TestBackgroundLookup::preferredCandidate()
{
    QFETCH(QList<int>, matches);
    QFETCH(int, preferred);
    QList<ReleaseCandidate> candidates;
    for (int i = 0; i < matches.size(); ++i) {
        ReleaseCandidate candidate;
        candidate.id = QString::number(i);
        candidate.match = ReleaseCandidate::Match(matches[i]);
        candidates.append(candidate);
    }
    QCOMPARE(AppModel::preferredCandidate(candidates).id, QString::number(preferred));
}

// An edit made while the lookup runs protects the album but does not stop the lookup: the status
// still becomes suggested and the candidates are kept.
void TestBackgroundLookup::editBeforeTheAnswerKeepsTheAlbum()
{
    Harness harness;
    Answer slow = Answer::json(discAnswer({FakeRelease{}}));
    // The delay keeps the answer away while the album is edited. The edit starts from the model's
    // current album, so only the title differs from what the disc gave.
    slow.delay = 300ms;
    harness.server.setAnswer(kDiscPath, slow);
    AppModel &model = harness.make();
    model.applyLoadedDisc(discWithTracks(12));
    AlbumInfo edited = model.album();
    edited.title = QStringLiteral("My Title");
    model.setAlbum(edited);

    QVERIFY(waitFor([&] { return model.metadataStatus() != MetadataStatus::searching; }));
    QCOMPARE(model.metadataStatus(), MetadataStatus::suggested);
    QVERIFY(model.prefetchedCandidates());
    QCOMPARE(model.album(), edited);
    QVERIFY(!model.coverData());
    // The release is not applied, so its cover must not be fetched either. Asking the server shows
    // this more strictly than the missing cover data, which would also be missing if a fetch had
    // failed.
    QCOMPARE(harness.server.requests(frontCoverPath(1)).size(), 0);
}

// The user confirmed the album in the sheet (as it was) before the disc's lookup answered: the
// answer is kept for the sheet, the album and its status stay the user's.
void TestBackgroundLookup::confirmedBeforeTheAnswerKeepsTheAlbum()
{
    Harness harness;
    Answer slow = Answer::json(discAnswer({FakeRelease{}}));
    slow.delay = 300ms;
    harness.server.setAnswer(kDiscPath, slow);
    AppModel &model = harness.make();
    model.applyLoadedDisc(discWithTracks(12));
    model.openLookup(false);
    LookupModel *lookup = model.lookup();
    QVERIFY(lookup);
    // Committing with no release selected confirms the album as it stands, which is why it still
    // equals the initial album at the end.
    lookup->setSelectedID(std::nullopt);
    lookup->showCovers();
    awaitTask(lookup->commit());
    lookup->finish();
    QCOMPARE(model.metadataStatus(), MetadataStatus::confirmed);

    // The status is already confirmed, so it cannot signal that the answer has come; the
    // candidates appearing is the sign. The pending events are then processed so that a late
    // change of status or album would show in the checks below.
    QVERIFY(waitFor([&] { return model.prefetchedCandidates().has_value(); }));
    QCoreApplication::processEvents();
    QCOMPARE(model.metadataStatus(), MetadataStatus::confirmed);
    QCOMPARE(model.album(), model.initialAlbum());
    QCOMPARE(harness.server.requests(frontCoverPath(1)).size(), 0);
}

void TestBackgroundLookup::emptyAnswerSearchesByName_data()
{
    QTest::addColumn<QString>("volumeName");
    QTest::addColumn<bool>("searches");
    QTest::newRow("generic name") << "Audio CD" << false;
    QTest::newRow("generic name in capitals") << "AUDIO CD" << false;
    QTest::newRow("named disc") << "Blue Train" << true;
}

// A 404 for the disc counts as an answer, not as a failure: the status becomes notFound instead of
// unavailable. A search by volume name follows only if the name says something about the disc, and
// the generic name is recognised in either case.
void TestBackgroundLookup::emptyAnswerSearchesByName()
{
    QFETCH(QString, volumeName);
    QFETCH(bool, searches);
    Harness harness;
    harness.server.setAnswer(kDiscPath, Answer::withStatus(404));
    FakeRelease found;
    found.title = QStringLiteral("Blue Train");
    harness.server.setAnswer(kSearchPath, Answer::json(searchAnswer({found, FakeRelease{2}})));
    AppModel &model = harness.make();
    model.applyLoadedDisc(discWithTracks(12, volumeName));

    QVERIFY(waitFor([&] { return model.metadataStatus() != MetadataStatus::searching; }));
    QCOMPARE(model.metadataStatus(), MetadataStatus::notFound);
    if (searches) {
        // The status leaves searching before the search by name has answered, so its results need
        // a wait of their own.
        QVERIFY(waitFor([&] { return model.prefetchedCandidates() && !model.prefetchedCandidates()->isEmpty(); }));
        QCOMPARE(model.prefetchedCandidates()->size(), 2);
        // One word of the name is enough, and the check does not depend on how the space in the
        // name is encoded in the query.
        QVERIFY(harness.server.requests(kSearchPath).first().query.contains(QStringLiteral("Blue")));
    } else {
        // The optional must hold an empty list, not be empty itself. It is compared without a
        // further wait, so the list has to be in place by the time the status changes.
        QCOMPARE(model.prefetchedCandidates(), std::optional<QList<ReleaseCandidate>>(QList<ReleaseCandidate>()));
    }
    QCOMPARE(requestsTo(harness, kSearchPath), searches ? 1 : 0);
    // The search results wait for the lookup sheet: nothing is applied.
    QCOMPARE(model.metadataStatus(), MetadataStatus::notFound);
    QCOMPARE(model.album(), model.initialAlbum());
}

// With no edit in the way, the suggested release also brings its front cover. The image bytes are
// kept unchanged, and the origin records which release they came from.
void TestBackgroundLookup::automaticCover()
{
    Harness harness;
    harness.server.setAnswer(kDiscPath, Answer::json(discAnswer({FakeRelease{}})));
    const QByteArray image = pngImage();
    harness.server.setAnswer(frontCoverPath(1), Answer{200, {{"Content-Type", "image/png"}}, image, 0ms});
    AppModel &model = harness.make();
    model.applyLoadedDisc(discWithTracks(12));
    QVERIFY(waitFor([&] { return model.coverData().has_value(); }));
    QCOMPARE(*model.coverData(), image);
    QCOMPARE(model.coverOrigin(), std::optional<CoverOrigin>(CoverOrigin::automatic(mbid(1))));
}

void TestBackgroundLookup::chosenCoverIsNotReplaced()
{
    Harness harness;
    harness.server.setAnswer(kDiscPath, Answer::json(discAnswer({FakeRelease{}})));
    // Blue here and green for the chosen picture give different bytes, so the comparison at the
    // end tells which one was kept.
    Answer slowImage{200, {{"Content-Type", "image/png"}}, pngImage(Qt::blue), 400ms};
    harness.server.setAnswer(frontCoverPath(1), slowImage);
    AppModel &model = harness.make();
    model.applyLoadedDisc(discWithTracks(12));
    // Waiting until the request has reached the server makes sure that the automatic cover is
    // already under way when the user's choice is set. Setting it earlier could keep the request
    // from being made, and the late answer would go untested.
    QVERIFY(waitFor([&] { return harness.server.requests(frontCoverPath(1)).size() == 1; }));
    const QByteArray chosen = pngImage(Qt::green);
    model.setCoverData(chosen);
    model.setCoverOrigin(CoverOrigin::picked(QUrl(QStringLiteral("https://example.org/c.jpg"))));
    // The automatic cover's answer arrives and is dropped; the background lookup then ends.
    QTest::qWait(800);
    QCOMPARE(model.coverData(), std::optional<QByteArray>(chosen));
    QCOMPARE(model.coverOrigin()->kind, CoverOrigin::Kind::picked);
}

void TestBackgroundLookup::applyReleaseToDisc_data()
{
    QTest::addColumn<int>("releaseTracks");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("12-track release, 10-track disc")
        << 12 << QStringList{"Album 1", "Album 2", "Album 3", "Album 4", "Album 5",
                             "Album 6", "Album 7", "Album 8", "Album 9", "Album 10"};
    QTest::newRow("8-track release, 10-track disc")
        << 8 << QStringList{"Album 1", "Album 2", "Album 3", "Album 4", "Album 5",
                            "Album 6", "Album 7", "Album 8", "Track 9", "Track 10"};
}

// Applies a release whose track count differs from the disc's. The disc decides the number of
// tracks: with 12 release tracks the last two are dropped, and with 8 the disc's tracks 9 and 10
// keep their own titles.
void TestBackgroundLookup::applyReleaseToDisc()
{
    QFETCH(int, releaseTracks);
    QFETCH(QStringList, titles);
    Harness harness;
    AppModel &model = harness.make();
    model.applyLoadedDisc(discWithTracks(10));
    // The background lookup has to end first, so that it cannot change the album or the status
    // while the release is being checked.
    QVERIFY(waitFor([&] { return model.metadataStatus() == MetadataStatus::unavailable; }));

    ReleaseCandidate candidate;
    candidate.id = QStringLiteral("c");
    candidate.releaseID = mbid(1);
    candidate.title = QStringLiteral("Album");
    candidate.artist = QStringLiteral("Artist");
    candidate.date = QStringLiteral("1997-05-21");
    candidate.discNumber = 2;
    candidate.discCount = 3;
    candidate.isCompilation = true;
    for (int i = 1; i <= releaseTracks; ++i)
        candidate.tracks.append(TrackInfo{i, QStringLiteral("Album %1").arg(i),
                                          i == 3 ? QStringLiteral("Guest") : QStringLiteral("Artist")});
    model.applyRelease(candidate);

    const AlbumInfo &album = model.album();
    QCOMPARE(album.title, QStringLiteral("Album"));
    QCOMPARE(album.artist, QStringLiteral("Artist"));
    // Only the year of the release date is kept: "1997-05-21" gives "1997".
    QCOMPARE(album.year, QStringLiteral("1997"));
    QCOMPARE(album.discNumber, 2);
    QCOMPARE(album.discCount, 3);
    QVERIFY(album.isCompilation);
    QCOMPARE(album.releaseID, mbid(1));
    QStringList got;
    for (const TrackInfo &track : album.tracks)
        got.append(track.title);
    QCOMPARE(got, titles);
    for (int i = 0; i < album.tracks.size(); ++i) {
        // Index 2 is track 3, the one given a guest artist above, where the loop counts from 1.
        QCOMPARE(album.tracks[i].number, i + 1);
        // The album's artist is left empty on its tracks; a guest stays on its track.
        QCOMPARE(album.tracks[i].artist, i == 2 ? QStringLiteral("Guest") : QString());
    }
    // The status, the cover and the first album stay.
    QCOMPARE(model.metadataStatus(), MetadataStatus::unavailable);
    QVERIFY(model.initialAlbum() != album);
}

// The genre comes from a request of its own for the release group, so it arrives after
// applyRelease has returned. The answer "jazz" is stored as "Jazz".
void TestBackgroundLookup::genreFollowsTheRelease()
{
    Harness harness;
    harness.server.setAnswer(groupPath(1), Answer::json(genreAnswer(QStringLiteral("jazz"))));
    AppModel &model = harness.make();
    model.applyLoadedDisc(discWithTracks(12));
    QVERIFY(waitFor([&] { return model.metadataStatus() == MetadataStatus::unavailable; }));

    ReleaseCandidate first;
    first.id = QStringLiteral("a");
    first.releaseID = mbid(1);
    first.releaseGroupID = groupID(1);
    first.title = QStringLiteral("First");
    model.applyRelease(first);
    QVERIFY(waitFor([&] { return !model.album().genre.isEmpty(); }));
    QCOMPARE(model.album().genre, QStringLiteral("Jazz"));

    // The same release again keeps the genre while its answer is asked again.
    model.applyRelease(first);
    // Checked without returning to the event loop, so no new answer can have arrived: the genre
    // seen here is the one kept from before.
    QCOMPARE(model.album().genre, QStringLiteral("Jazz"));

    // Another release starts without one.
    ReleaseCandidate second = first;
    second.id = QStringLiteral("b");
    second.releaseID = mbid(2);
    // Without a release group there is nothing to ask a genre for, so the empty genre below cannot
    // be filled in by a later answer.
    second.releaseGroupID.reset();
    model.applyRelease(second);
    QCOMPARE(model.album().genre, QString());
}

void TestBackgroundLookup::lateGenreOfPreviousReleaseIsDropped()
{
    Harness harness;
    Answer slowGenre = Answer::json(genreAnswer(QStringLiteral("rock")));
    slowGenre.delay = 300ms;
    harness.server.setAnswer(groupPath(1), slowGenre);
    AppModel &model = harness.make();
    model.applyLoadedDisc(discWithTracks(12));
    QVERIFY(waitFor([&] { return model.metadataStatus() == MetadataStatus::unavailable; }));

    ReleaseCandidate first;
    first.id = QStringLiteral("a");
    first.releaseID = mbid(1);
    first.releaseGroupID = groupID(1);
    model.applyRelease(first);
    // The first release's request must be on its way before the second release is applied;
    // otherwise there would be no late answer to drop.
    QVERIFY(waitFor([&] { return harness.server.requests(groupPath(1)).size() == 1; }));
    ReleaseCandidate second;
    second.id = QStringLiteral("b");
    second.releaseID = mbid(2);
    model.applyRelease(second);

    // Longer than the 300 ms delay, so the rock answer has had time to arrive. The release id then
    // shows that the second release is still the one in place.
    QTest::qWait(700);
    QCOMPARE(model.album().releaseID, mbid(2));
    QCOMPARE(model.album().genre, QString());
}

void TestBackgroundLookup::newDiscDropsTheOldAnswer()
{
    Harness harness;
    Answer slow = Answer::json(discAnswer({FakeRelease{}}));
    slow.delay = 300ms;
    harness.server.setAnswer(kDiscPath, slow);
    AppModel &model = harness.make();
    model.applyLoadedDisc(discWithTracks(12));
    // Clearing the disc only after its request has reached the server leaves an answer outstanding
    // that belongs to no current disc.
    QVERIFY(waitFor([&] { return requestsTo(harness, kDiscPath) == 1; }));
    model.clearDisc();
    QTest::qWait(700);
    QVERIFY(!model.prefetchedCandidates());
    // After clearDisc the status is searching again with no disc loaded, so a wait for it to
    // change would never end; hence the fixed wait above. An old answer let through would change
    // the status, the album or the candidates.
    QCOMPARE(model.metadataStatus(), MetadataStatus::searching);
    QCOMPARE(model.album(), AlbumInfo());
}

QTEST_MAIN(TestBackgroundLookup)
#include "tst_backgroundlookup.moc"
