/*
 * Checks how MusicBrainz answers become release candidates: which medium is chosen, in what order
 * candidates come, and how subtitle, cover link, artist and genre are derived. Fixtures or
 * hand-made structures go through MusicBrainzClient's lookup, search and detail functions, or
 * straight through ReleaseCandidate::make, and the resulting fields are compared. A lookup weighs
 * the answer against the table of contents of a twelve-track disc, a search has no disc to go by,
 * and the detail step completes a candidate picked earlier. Text functions are covered by tables
 * of input and expected output.
 */
#include "metadata/MusicBrainzClient.h"
#include "metadata/ReleaseCandidate.h"
#include "support/HttpTestServer.h"
#include "support/TwelveTrackDisc.h"

#include <QTest>

using namespace ripwell;
using ripwell::testsupport::twelveTrackDiscID;
using ripwell::testsupport::twelveTrackTOC;
using Match = ReleaseCandidate::Match;

namespace {

// Computed during static initialisation, before main() creates the application object, so
// twelveTrackDiscID() has to work without one.
const QString kDiscID = twelveTrackDiscID();

MBDiscResponse discAnswer(const char *name)
{
    return MBDiscResponse::fromJSON(HttpTestServer::fixture(QStringLiteral("musicbrainz/") + QLatin1String(name)));
}

// Keeps the order of the candidates, so a single comparison covers both which ones were made and
// how they were sorted.
QStringList ids(const QList<ReleaseCandidate> &candidates)
{
    QStringList list;
    for (const ReleaseCandidate &candidate : candidates)
        list.append(candidate.id);
    return list;
}

// Taken in list order, so comparing with range() reveals a gap, a shift or a swap.
QList<qint64> trackNumbers(const ReleaseCandidate &candidate)
{
    QList<qint64> numbers;
    for (const TrackInfo &track : candidate.tracks)
        numbers.append(track.number);
    return numbers;
}

// Both ends are included: range(2, 13) gives twelve numbers. A first above last gives an empty
// list.
QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> numbers;
    for (qint64 n = first; n <= last; ++n)
        numbers.append(n);
    return numbers;
}

// Without an artistID the credit has a name but no artist object at all, which differs from an
// artist whose id is unset. compilation_data() relies on this.
MBArtistCredit credit(const QString &name, std::optional<QString> joinphrase = std::nullopt,
                      std::optional<QString> artistID = std::nullopt)
{
    return MBArtistCredit{name, std::move(joinphrase),
                          artistID ? std::optional(MBArtistCredit::Artist{artistID}) : std::nullopt};
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. The tests build their own candidates and don't depend on one another.
class TestReleaseCandidate : public QObject {
    Q_OBJECT

private slots:
    void exactMatchChoosesTheMediumWithTheDisc();
    void similarMatchChoosesByTrackCount();
    void tracksStartAtTheFirstAudioTrack();
    void stubGivesOneCandidate();
    void recordedSearch();
    void releaseDetailsChooseTheMedium_data();
    void releaseDetailsChooseTheMedium();
    void recordedRelease();
    void subtitle_data();
    void subtitle();
    void thumbnailURL();
    void artistCredit_data();
    void artistCredit();
    void compilation_data();
    void compilation();
    void genre_data();
    void genre();
    void escapedSearchText_data();
    void escapedSearchText();
    void capitalized_data();
    void capitalized();
    void musicBrainzIDs_data();
    void musicBrainzIDs();
    void answerIDsThatAreNoMusicBrainzIDs();
};

void TestReleaseCandidate::exactMatchChoosesTheMediumWithTheDisc()
{
    // Checks the premise first: if the table of contents and the expected ID drifted apart, the
    // matches below would turn from exact to similar for a reason unrelated to the choice of
    // medium.
    QCOMPARE(twelveTrackTOC().musicBrainzDiscID(), kDiscID);
    const QList<ReleaseCandidate> candidates =
        MusicBrainzClient::lookupCandidates(discAnswer("discid-exact.json"), twelveTrackTOC());

    // The release with a front cover comes first.
    QCOMPARE(ids(candidates),
             QStringList({"22222222-2222-4222-8222-222222222222#2", "11111111-1111-4111-8111-111111111111#1"}));

    const ReleaseCandidate &twoDiscs = candidates.at(0);
    QCOMPARE(toString(twoDiscs.match), toString(Match::exact));
    // The second of two media was chosen, and the "#2" at the end of the candidate's id says the
    // same.
    QCOMPARE(twoDiscs.discNumber, 2);
    QCOMPARE(twoDiscs.discCount, 2);
    QCOMPARE(twoDiscs.releaseGroupID, std::optional<QString>("bbbbbbbb-2222-4222-8222-222222222222"));
    QCOMPARE(twoDiscs.artist, QStringLiteral("A & B"));
    QCOMPARE(twoDiscs.date, QStringLiteral("2001-05-05")); // the group's first release date
    QCOMPARE(twoDiscs.label, QString());                   // "[no label]" ends the search
    QCOMPARE(twoDiscs.trackCount, 12);
    QCOMPARE(trackNumbers(twoDiscs), range(1, 12));
    QCOMPARE(twoDiscs.tracks.first(), (TrackInfo{1, QStringLiteral("Second 1"), QString()}));
    QVERIFY(twoDiscs.hasFrontCover);

    const ReleaseCandidate &single = candidates.at(1);
    QCOMPARE(toString(single.match), toString(Match::exact));
    QVERIFY(!single.hasFrontCover); // no "cover-art-archive" in a lookup answer
    QVERIFY(single.isCompilation);
    QCOMPARE(single.label, QStringLiteral("Label One"));
    // The subtitle shows the year of the date, then country, label and format.
    QCOMPARE(single.subtitle(), QStringLiteral("1999 · GB · Label One · CD"));
    QCOMPARE(single.discCount, 1);
    // Index 11 holds track 12, since the list counts from zero and the disc's tracks from one.
    QCOMPARE(single.tracks.at(11), (TrackInfo{12, QStringLiteral("Plain 12"), QStringLiteral("Guest")}));
}

void TestReleaseCandidate::similarMatchChoosesByTrackCount()
{
    const QList<ReleaseCandidate> candidates =
        MusicBrainzClient::lookupCandidates(discAnswer("discid-similar.json"), twelveTrackTOC());

    // Both 12-track media of the first release; the first medium alone of the release whose
    // media don't fit; nothing for the release without media. Front covers first.
    QCOMPARE(ids(candidates),
             QStringList({"44444444-4444-4444-8444-444444444444#1", "33333333-3333-4333-8333-333333333333#1",
                          "33333333-3333-4333-8333-333333333333#2"}));
    for (const ReleaseCandidate &candidate : candidates)
        QCOMPARE(toString(candidate.match), toString(Match::similar));
    QCOMPARE(candidates.at(0).format, QStringLiteral("Enhanced CD"));
    // The count is the medium's own 10, not the 12 of the disc that was looked up.
    QCOMPARE(candidates.at(0).trackCount, 10);
    // The track list can be empty while trackCount is 10, so neither may be derived from the
    // other.
    QVERIFY(candidates.at(0).tracks.isEmpty());
    QVERIFY(!candidates.at(1).hasFrontCover); // "front": null
    // The third candidate is medium 2 of its release, so its titles must come from that medium and
    // not from the first.
    QCOMPARE(candidates.at(2).tracks.first().title, QStringLiteral("Right 1"));

    // An answer naming another disc is similar too.
    MBDiscResponse otherDisc = discAnswer("discid-exact.json");
    // Nothing but the ID differs from the answer that matched exactly above, so the ID alone turns
    // exact into similar.
    otherDisc.id = QStringLiteral("otherDiscIDotherDiscIDother-");
    for (const ReleaseCandidate &candidate : MusicBrainzClient::lookupCandidates(otherDisc, twelveTrackTOC()))
        QCOMPARE(toString(candidate.match), toString(Match::similar));
}

void TestReleaseCandidate::tracksStartAtTheFirstAudioTrack()
{
    // A data track first: the disc ID differs, so the 12-track media are chosen by their count.
    const QList<ReleaseCandidate> candidates =
        MusicBrainzClient::lookupCandidates(discAnswer("discid-exact.json"), twelveTrackTOC(true));
    QCOMPARE(ids(candidates),
             QStringList({"22222222-2222-4222-8222-222222222222#2", "11111111-1111-4111-8111-111111111111#1"}));
    for (const ReleaseCandidate &candidate : candidates) {
        QCOMPARE(toString(candidate.match), toString(Match::similar));
        // Numbers follow the disc and not the medium: audio begins at track 2, so the medium's
        // tracks 1 to 12 become 2 to 13.
        QCOMPARE(trackNumbers(candidate), range(2, 13));
    }
}

void TestReleaseCandidate::stubGivesOneCandidate()
{
    const QList<ReleaseCandidate> candidates =
        MusicBrainzClient::lookupCandidates(discAnswer("discid-stub.json"), twelveTrackTOC(true));
    QCOMPARE(candidates.size(), 1);
    const ReleaseCandidate &stub = candidates.first();
    // A stub has no release to take an id from, so the id is built from the disc's own ID.
    QCOMPARE(stub.id, QStringLiteral("stub-") + twelveTrackTOC(true).musicBrainzDiscID());
    QCOMPARE(toString(stub.match), toString(Match::stub));
    QVERIFY(!stub.releaseID && !stub.releaseGroupID);
    QCOMPARE(stub.title, QStringLiteral("Stub Album"));
    QCOMPARE(stub.artist, QStringLiteral("Stub Artist"));
    QCOMPARE(stub.format, QStringLiteral("CD"));
    QCOMPARE(stub.discNumber, 1);
    QCOMPARE(stub.discCount, 1);
    QVERIFY(!stub.hasFrontCover);
    // The stub's 10 tracks are taken as they are, though the disc has 12 audio tracks; a stub is
    // not rejected over its count.
    QCOMPARE(stub.trackCount, 10);
    QCOMPARE(trackNumbers(stub), range(1, 10)); // from 1 even though the disc starts at 2
    QCOMPARE(stub.tracks.first().artist, QStringLiteral("Stub Guest"));
    QCOMPARE(stub.tracks.last().artist, QString());
    QCOMPARE(stub.subtitle(), QStringLiteral("CD"));
    // A cover link needs a release ID as well as a front cover, and a stub has neither.
    QVERIFY(!stub.thumbnailURL(QUrl("https://coverartarchive.org/")));
}

void TestReleaseCandidate::recordedSearch()
{
    const MBSearchResponse answer =
        MBSearchResponse::fromJSON(HttpTestServer::fixture("musicbrainz/search-releases.json"));
    const QList<ReleaseCandidate> candidates = MusicBrainzClient::searchCandidates(answer, 1);
    QCOMPARE(candidates.size(), 25);

    // Single-track releases first in the service's order, then the others in theirs.
    const QStringList order = ids(candidates);
    QCOMPARE(order.first(), QStringLiteral("f33dd086-e3dc-47b0-8f35-671f189199e2#1"));
    // Positions 21 to 24 are the last four of 25, so the order of the second group is checked in
    // full.
    QCOMPARE(order.mid(21),
             QStringList({"a3bfff70-fca0-4c0f-bc9a-73d5d193b48e#1", "75bc4628-73c9-4069-b99d-8c35c8c8ec76#1",
                          "fa9ce3ad-eb50-45d3-8fae-f9291084dd13#1", "cdd6bb9f-96a2-483d-a106-4198af57c58a#1"}));
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        QCOMPARE(toString(candidates.at(i).match), toString(Match::search));
        // A missing "cover-art-archive" counts as a cover here, the opposite of a lookup answer,
        // where the same gap gives false. The link made from it is therefore a guess that may lead
        // nowhere.
        QVERIFY(candidates.at(i).hasFrontCover); // no "cover-art-archive" in a search answer
        // Compares both ways: the candidates at 0 to 20 must have exactly one track, and those
        // from 21 on must not.
        QCOMPARE(candidates.at(i).trackCount == 1, i < 21);
        QVERIFY(candidates.at(i).tracks.isEmpty());
    }

    // Pass just IDs that are in the answer, because the iterator found is dereferenced as it
    // comes. The result is a copy, independent of the candidate list.
    const auto find = [&](const QString &releaseID) {
        return *std::find_if(candidates.cbegin(), candidates.cend(),
                             [&](const ReleaseCandidate &c) { return c.releaseID == releaseID; });
    };
    const QUrl base(QStringLiteral("https://coverartarchive.org/"));
    const ReleaseCandidate bare = find("f33dd086-e3dc-47b0-8f35-671f189199e2");
    // With no date, country, label or format the subtitle is empty, with no stray separators.
    QCOMPARE(bare.subtitle(), QString());
    QCOMPARE(bare.artist, QStringLiteral("Claire Annabeth"));
    QCOMPARE(bare.thumbnailURL(base),
             std::optional(QUrl("https://coverartarchive.org/release/f33dd086-e3dc-47b0-8f35-671f189199e2/front-250")));

    const ReleaseCandidate cd = find("a3bfff70-fca0-4c0f-bc9a-73d5d193b48e");
    QCOMPARE(cd.subtitle(), QStringLiteral("2021 · AT · Geffen Records · CD"));
    // Three tracks put this release outside the single-track group, which is why it stands at
    // position 21 in the order above.
    QCOMPARE(cd.trackCount, 3);
    QCOMPARE(cd.releaseGroupID, std::optional<QString>("b6085650-a88d-43a3-9b63-d907a33a1cc0"));

    // This release has no label to show, and the parts on either side of the gap are joined by a
    // single separator.
    QCOMPARE(find("91db56c7-5ee6-48e0-87d4-64ca6fe0e738").subtitle(), QStringLiteral("2021 · XW · Digital Media"));
    // The comma and the ampersand are the join phrases of the credits themselves, not a fixed
    // separator.
    QCOMPARE(find("0085ce91-1808-431c-ac31-a68f6fafcc84").artist, QStringLiteral("RickyJab, Cali Rodi & Ben Carey"));
    QCOMPARE(find("84cf481d-6203-4025-a4b1-52af8c6fb280").artist, QStringLiteral("Jennifer Jess & Caleb Hicks"));
}

void TestReleaseCandidate::releaseDetailsChooseTheMedium_data()
{
    // The fixture has two media with one track each. A medium that fits both position and count
    // wins, then the first that fits by count, then the one at the position.
    QTest::addColumn<qint64>("discNumber");
    QTest::addColumn<qint64>("trackCount");
    QTest::addColumn<qint64>("chosenDisc"); // 0: none
    // Both media have one track, so the count alone would give disc 1; position 2 settles it.
    QTest::newRow("position and track count") << qint64(2) << qint64(1) << qint64(2);
    // There is no third medium, and both fit the count of 1, so the first is taken.
    QTest::newRow("track count alone") << qint64(3) << qint64(1) << qint64(1);
    // No medium has 5 tracks, so position 2 decides although its count is wrong.
    QTest::newRow("position alone") << qint64(2) << qint64(5) << qint64(2);
    QTest::newRow("nothing fits") << qint64(3) << qint64(5) << qint64(0);
}

void TestReleaseCandidate::releaseDetailsChooseTheMedium()
{
    QFETCH(qint64, discNumber);
    QFETCH(qint64, trackCount);
    QFETCH(qint64, chosenDisc);

    const MBRelease release = MBRelease::fromJSON(HttpTestServer::fixture("musicbrainz/release-two-cds.json"));
    ReleaseCandidate picked;
    // A marker that could not be built from the release: finding it again afterwards shows that
    // the picked id is carried over and not made anew.
    picked.id = QStringLiteral("picked");
    picked.releaseID = release.id;
    picked.discNumber = discNumber;
    picked.match = Match::similar;

    const ReleaseCandidate completed = MusicBrainzClient::releaseCandidate(release, picked, trackCount, 1);
    QCOMPARE(completed.id, QStringLiteral("picked"));
    QCOMPARE(toString(completed.match), toString(Match::similar));
    // The number of discs belongs to the release, so it is 2 even when no medium fits.
    QCOMPARE(completed.discCount, 2);
    if (chosenDisc == 0) {
        // With no medium chosen, the picked disc number 3 is not kept; it falls back to 1, and the
        // count, tracks and format stay empty.
        QCOMPARE(completed.discNumber, 1);
        QCOMPARE(completed.trackCount, 0);
        QVERIFY(completed.tracks.isEmpty());
        QCOMPARE(completed.format, QString());
    } else {
        QCOMPARE(completed.discNumber, chosenDisc);
        QCOMPARE(completed.tracks.size(), 1);
        // The two titles differ, so they prove which medium the tracks were taken from.
        QCOMPARE(completed.tracks.first().title, chosenDisc == 1 ? QStringLiteral("æ³o") : QStringLiteral("h³æ"));
        QCOMPARE(completed.tracks.first().artist, QStringLiteral("Autechre & The Hafler Trio"));
    }
}

void TestReleaseCandidate::recordedRelease()
{
    const MBRelease release = MBRelease::fromJSON(HttpTestServer::fixture("musicbrainz/release-single-cd.json"));
    ReleaseCandidate picked;
    picked.id = QStringLiteral("94ad3a58-a1cc-46a3-acf4-9cb6c1d6f032#1");
    picked.releaseID = release.id;
    picked.match = Match::search;

    const ReleaseCandidate completed = MusicBrainzClient::releaseCandidate(release, picked, 12, 1);
    QCOMPARE(completed.title, QStringLiteral("+"));
    QCOMPARE(completed.artist, QStringLiteral("Ed Sheeran"));
    QCOMPARE(completed.releaseGroupID, std::optional<QString>("05ce100c-eddf-4967-8d7e-33fc0883fe39"));
    QCOMPARE(completed.subtitle(), QStringLiteral("2011 · XE · Asylum Records · CD"));
    QCOMPARE(completed.trackCount, 12);
    QCOMPARE(trackNumbers(completed), range(1, 12));
    // A track keeps its own artist even when it is the same as the release's.
    QCOMPARE(completed.tracks.at(0), (TrackInfo{1, QStringLiteral("The A Team"), QStringLiteral("Ed Sheeran")}));
    QCOMPARE(completed.tracks.at(9).title, QStringLiteral("You Need Me, I Don't Need You"));
    QVERIFY(completed.hasFrontCover);
    QVERIFY(!completed.isCompilation);
    QCOMPARE(completed.thumbnailURL(QUrl("https://coverartarchive.org/")),
             std::optional(QUrl("https://coverartarchive.org/release/94ad3a58-a1cc-46a3-acf4-9cb6c1d6f032/front-250")));
}

void TestReleaseCandidate::subtitle_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("subtitle");
    // The year is the first four characters of the date: "1999-03-01" becomes "1999".
    QTest::newRow("all four") << "1999-03-01"
                              << "GB"
                              << "Label"
                              << "CD"
                              << "1999 · GB · Label · CD";
    // A date shorter than four characters is shown whole, and the two empty parts after it add no
    // separators.
    QTest::newRow("short date") << "99"
                                << ""
                                << ""
                                << "CD"
                                << "99 · CD";
    QTest::newRow("no label") << "2005"
                              << "US"
                              << ""
                              << "CD"
                              << "2005 · US · CD";
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << ""
                             << "";
}

void TestReleaseCandidate::subtitle()
{
    QFETCH(QString, date);
    QFETCH(QString, country);
    QFETCH(QString, label);
    QFETCH(QString, format);
    QFETCH(QString, subtitle);
    ReleaseCandidate candidate;
    candidate.date = date;
    candidate.country = country;
    candidate.label = label;
    candidate.format = format;
    QCOMPARE(candidate.subtitle(), subtitle);
}

void TestReleaseCandidate::thumbnailURL()
{
    ReleaseCandidate candidate;
    candidate.releaseID = QStringLiteral("94ad3a58-a1cc-46a3-acf4-9cb6c1d6f032");
    candidate.hasFrontCover = true;
    // The base address has a path of its own, which must survive: "release/", the ID and
    // "/front-250" are added after "/caa/".
    QCOMPARE(candidate.thumbnailURL(QUrl("http://127.0.0.1:8080/caa/")),
             std::optional(QUrl("http://127.0.0.1:8080/caa/release/94ad3a58-a1cc-46a3-acf4-9cb6c1d6f032/front-250")));
    // The release ID is still valid, so the flag alone takes the link away.
    candidate.hasFrontCover = false;
    QVERIFY(!candidate.thumbnailURL(QUrl("https://coverartarchive.org/")));
}

void TestReleaseCandidate::artistCredit_data()
{
    QTest::addColumn<QList<MBArtistCredit>>("credit");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QList<MBArtistCredit>() << "";
    QTest::newRow("two names") << QList<MBArtistCredit>{credit("A", " & "), credit("B")} << "A & B";
    // A join phrase is added after its own name, the last one included: "A", " feat. ", "B", "!"
    // gives "A feat. B!".
    QTest::newRow("join phrase after the last")
        << QList<MBArtistCredit>{credit("A", " feat. "), credit("B", "!")} << "A feat. B!";
}

void TestReleaseCandidate::artistCredit()
{
    QFETCH(QList<MBArtistCredit>, credit);
    QFETCH(QString, text);
    QCOMPARE(joinedArtistCredit(credit), text);
    // A missing credit gives the same empty text as an empty list, so callers need not tell the
    // two apart.
    QCOMPARE(joinedArtistCredit(std::nullopt), QString());
}

void TestReleaseCandidate::compilation_data()
{
    QTest::addColumn<QList<MBArtistCredit>>("credit");
    QTest::addColumn<bool>("isCompilation");
    // The test for a compilation goes by this artist ID. The names in the rows are there to show
    // that they don't matter.
    const QString various = QLatin1String(kVariousArtistsID);
    QTest::newRow("various artists first") << QList<MBArtistCredit>{credit("Various Artists", {}, various)} << true;
    // The ID is present, but on the second credit; just the first one is looked at.
    QTest::newRow("various artists second")
        << QList<MBArtistCredit>{credit("A", " & ", "x"), credit("Various", {}, various)} << false;
    // The right name without an artist ID is not enough.
    QTest::newRow("first without artist") << QList<MBArtistCredit>{credit("Various Artists")} << false;
    QTest::newRow("no credit") << QList<MBArtistCredit>() << false;
}

void TestReleaseCandidate::compilation()
{
    QFETCH(QList<MBArtistCredit>, credit);
    QFETCH(bool, isCompilation);
    MBRelease release;
    release.id = QStringLiteral("11111111-1111-4111-8111-111111111111");
    release.title = QStringLiteral("T");
    release.artistCredit = credit;
    // The release is the same in every row apart from its credit, so the credit alone decides the
    // flag.
    QCOMPARE(ReleaseCandidate::make(release, std::nullopt, 0, Match::exact, 1).isCompilation, isCompilation);
}

void TestReleaseCandidate::genre_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("genre"); // empty: none
    // The highest count is 5, shared by pop and jazz. Pop comes first in the answer and wins, and
    // the name is capitalized on the way out.
    QTest::newRow("most votes, first of equal counts") << QByteArray(
        R"({"genres": [{"name": "rock", "count": 3}, {"name": "pop", "count": 5}, {"name": "jazz", "count": 5}]})")
                                                       << "Pop";
    // When no genre has a count they are all equal, so the first is taken.
    QTest::newRow("no counts") << QByteArray(R"({"genres": [{"name": "hip hop"}, {"name": "soul"}]})") << "Hip Hop";
    // A missing count ranks below a count of 1, so the second entry wins although it comes later.
    QTest::newRow("a count beats none") << QByteArray(
        R"({"genres": [{"name": "a"}, {"name": "drum and bass", "count": 1}]})")
                                        << "Drum And Bass";
    QTest::newRow("empty list") << QByteArray(R"({"genres": []})") << "";
    QTest::newRow("no genres") << QByteArray(R"({"title": "x"})") << "";
}

void TestReleaseCandidate::genre()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, genre);
    const std::optional<QString> found = MusicBrainzClient::mostVotedGenre(MBGenreResponse::fromJSON(answer));
    QCOMPARE(found.value_or(QString()), genre);
    // Checked separately because value_or() above would make a set but empty genre look like none.
    QCOMPARE(found.has_value(), !genre.isEmpty());
}

void TestReleaseCandidate::escapedSearchText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("blank") << "drivers license"
                           << "drivers%20license";
    // The hyphen is encoded as %2D although an address could hold it as it is, so a general
    // address encoder would not give this result.
    QTest::newRow("hyphen and slash") << "AC/DC - Back"
                                      << "AC%2FDC%20%2D%20Back";
    QTest::newRow("query characters") << "a&b=c+d?#"
                                      << "a%26b%3Dc%2Bd%3F%23";
    QTest::newRow("accented letters and digits stay") << QStringLiteral("Björk 2") << QStringLiteral("Björk%202");
    // The letter e followed by a separate accent, two code points. The mark is not a letter
    // itself, yet it has to stay next to its base unencoded.
    QTest::newRow("combining mark stays") << QStringLiteral("e\u0301") << QStringLiteral("e\u0301");
    // U+00B7 is the two bytes C2 B7 in UTF-8, and each becomes an escape of its own.
    QTest::newRow("symbol as UTF-8 bytes") << QStringLiteral("a·b") << "a%C2%B7b";
    // Half a surrogate pair has no UTF-8 form. The whole text is given up, not just the bad unit,
    // so "abc" is gone too.
    QTest::newRow("unpaired surrogate") << QString(QChar(0xD800)) + "abc"
                                        << "";
}

void TestReleaseCandidate::escapedSearchText()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(MusicBrainzClient::escapedSearchText(text), escaped);
}

void TestReleaseCandidate::capitalized_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("capitalized");
    QTest::newRow("one word") << "rock"
                              << "Rock";
    QTest::newRow("words") << "drum and bass"
                           << "Drum And Bass";
    // The rest of a word is lowered, so abbreviations lose their capitals.
    QTest::newRow("rest lower case") << "UK garage"
                                     << "Uk Garage";
    // White space starts a new word, a hyphen does not.
    QTest::newRow("hyphen is inside a word") << "hip-hop"
                                             << "Hip-hop";
    // The white space itself must come back unchanged; splitting and joining with blanks would
    // lose the tab and the line break.
    QTest::newRow("tab and line break") << "a\tb\nc"
                                        << "A\tB\nC";
}

void TestReleaseCandidate::capitalized()
{
    QFETCH(QString, text);
    QFETCH(QString, capitalized);
    QCOMPARE(MusicBrainzClient::capitalized(text), capitalized);
}

void TestReleaseCandidate::musicBrainzIDs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isID");
    QTest::newRow("canonical") << "94ad3a58-a1cc-46a3-acf4-9cb6c1d6f032" << true;
    // The same ID in capitals is refused, so text has to be in lower case before it is checked.
    QTest::newRow("upper case") << "94AD3A58-A1CC-46A3-ACF4-9CB6C1D6F032" << false;
    QTest::newRow("path") << "../../etc/passwd-aaaa-aaaa-aaaaaaaaaaa" << false;
    // Has the right length and hyphens and differs from the canonical ID in its last character
    // alone, so every position has to be checked.
    QTest::newRow("query") << "94ad3a58-a1cc-46a3-acf4-9cb6c1d6f03?" << false;
    // Starts with a complete valid ID and has one digit more, so the check must reach the end of
    // the text.
    QTest::newRow("too long") << "94ad3a58-a1cc-46a3-acf4-9cb6c1d6f0321" << false;
    QTest::newRow("empty") << "" << false;
}

void TestReleaseCandidate::musicBrainzIDs()
{
    QFETCH(QString, text);
    QFETCH(bool, isID);
    QCOMPARE(isMusicBrainzID(text), isID);
}

void TestReleaseCandidate::answerIDsThatAreNoMusicBrainzIDs()
{
    MBRelease release;
    // Put into a cover address as it is, this id would climb out of the path and add a query.
    release.id = QStringLiteral("../front?x=1");
    release.title = QStringLiteral("T");
    release.releaseGroup = MBRelease::Group{QStringLiteral("a/b"), std::nullopt};
    release.coverArtArchive = MBRelease::CoverArt{true};
    const ReleaseCandidate candidate = ReleaseCandidate::make(release, std::nullopt, 1, Match::search, 1);
    // The candidate's own id keeps the raw text, since it just tells candidates apart. The release
    // and group IDs are left unset instead.
    QCOMPARE(candidate.id, QStringLiteral("../front?x=1#1"));
    QVERIFY(!candidate.releaseID);
    QVERIFY(!candidate.releaseGroupID);
    // The release claims a front cover, but without a valid release ID no address is built.
    QVERIFY(!candidate.thumbnailURL(QUrl("https://coverartarchive.org/")));
}

QTEST_GUILESS_MAIN(TestReleaseCandidate)
#include "tst_releasecandidate.moc"
