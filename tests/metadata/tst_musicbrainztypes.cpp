/*
 * Feeds JSON bodies to the four MusicBrainz answer types and checks which bodies they accept, what
 * they leave unset and how they name a bad value. The strict cases are table-driven: a row gives a
 * target type, a body and the expected outcome, and the runner turns a DecodingError into a plain
 * false to compare with it. The remaining tests read short literals or recorded fixtures and look
 * into the optionals that result. They share no state, just the two builders for long bodies.
 */
#include "metadata/JsonReader.h"
#include "metadata/MusicBrainzTypes.h"
#include "support/HttpTestServer.h"

#include <QTest>

using namespace ripwell;

namespace {

// `count` good releases, then `bad` inserted at the end when given.
QByteArray searchAnswer(int count, const QByteArray &bad = QByteArray())
{
    // The announced count of 31 is fixed, whatever number of elements follows. searchAnswer(30)
    // has to read all the same, so the announced number is not held against the list.
    QByteArray body = R"({"count": 31, "releases": [)";
    for (int i = 0; i < count; ++i)
        body += (i ? "," : "") + QByteArray(R"({"id": "r)") + QByteArray::number(i) + R"(", "title": "T"})";
    // Needs a count of at least 1: with no good release before it, the leading comma alone would
    // make the body malformed and hide what the bad element was meant to show.
    if (!bad.isEmpty())
        body += "," + bad;
    return body + "]}";
}

// Arrays nested `depth` deep.
QByteArray nested(int depth)
{
    // The innermost array is empty: depth 2 gives [[]].
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

// QtTest runs the private slots as tests and calls strictReading_data() first to fill the table
// for strictReading().
class TestMusicBrainzTypes : public QObject {
    Q_OBJECT

private slots:
    void strictReading_data();
    void strictReading();
    void absentFieldsStayAbsent();
    void recordedAnswersRead();
    void errorNamesTheProblem();
};

void TestMusicBrainzTypes::strictReading_data()
{
    // Names and types here must match the QFETCH lines in strictReading(), because QtTest pairs
    // them at run time and not when compiling.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("reads");

    QTest::newRow("disc id null with releases")
        << "disc" << QByteArray(R"({"id": null, "releases": [{"id": "r", "title": "T"}]})") << true;
    QTest::newRow("stub without releases")
        << "disc" << QByteArray(R"({"title": "S", "artist": "A", "tracks": [{"title": "1"}]})") << true;
    // One bad element refuses the whole answer: the first track is fine, the second has no title.
    QTest::newRow("stub track without title")
        << "disc" << QByteArray(R"({"title": "S", "tracks": [{"title": "1"}, {"artist": "A"}]})") << false;
    QTest::newRow("release without title") << "release" << QByteArray(R"({"id": "r"})") << false;
    QTest::newRow("release with null title") << "release" << QByteArray(R"({"id": "r", "title": null})") << false;
    // The bad release is the 31st element. A reader that skipped it and kept the other thirty
    // would report success here and fail the row.
    QTest::newRow("thirty good releases and one without title")
        << "search" << searchAnswer(30, R"({"id": "bad"})") << false;
    QTest::newRow("thirty good releases") << "search" << searchAnswer(30) << true;
    QTest::newRow("genre count as a string")
        << "genre" << QByteArray(R"({"genres": [{"name": "rock", "count": "3"}]})") << false;
    QTest::newRow("genre without count") << "genre" << QByteArray(R"({"genres": [{"name": "rock"}]})") << true;
    // Disc, search and genre answers have no required field at the top level, so an empty object
    // reads. A release needs its id and title, so the same body fails there.
    QTest::newRow("empty object as disc answer") << "disc" << QByteArray("{}") << true;
    QTest::newRow("empty object as search answer") << "search" << QByteArray("{}") << true;
    QTest::newRow("empty object as genre answer") << "genre" << QByteArray("{}") << true;
    QTest::newRow("empty object as release") << "release" << QByteArray("{}") << false;
    QTest::newRow("malformed JSON") << "disc" << QByteArray(R"({"releases": [)") << false;
    QTest::newRow("HTML page") << "disc" << QByteArray("<html><body>Busy</body></html>") << false;
    QTest::newRow("top level is an array") << "search" << QByteArray("[]") << false;
    // A fraction is refused and not cut down to 1.
    QTest::newRow("position with a fraction")
        << "release" << QByteArray(R"({"id": "r", "title": "T", "media": [{"position": 1.5}]})") << false;
    QTest::newRow("track-count as a string")
        << "release" << QByteArray(R"({"id": "r", "title": "T", "media": [{"track-count": "12"}]})") << false;
    QTest::newRow("front as a number") << "release"
                                       << QByteArray(R"({"id": "r", "title": "T", "cover-art-archive": {"front": 1}})")
                                       << false;
    QTest::newRow("releases as an object") << "search" << QByteArray(R"({"releases": {}})") << false;
    QTest::newRow("release element not an object") << "search" << QByteArray(R"({"releases": ["r"]})") << false;
    // Nesting is bounded even under keys that are not asked for; the services' answers nest far less.
    QTest::newRow("unknown key nested 60 deep") << "search" << (R"({"releases": [], "x": )" + nested(60) + "}") << true;
    // Together with the row above, this brackets the limit: 60 arrays inside the outer object must
    // pass, 100,000 must not. The body is well formed, so depth alone is the reason for refusal.
    QTest::newRow("unknown key nested 100,000 deep")
        << "search" << (R"({"releases": [], "x": )" + nested(100'000) + "}") << false;
    // Nothing is ever closed, so this could not read anyway. What counts is that it ends in a
    // DecodingError and does not exhaust the stack.
    QTest::newRow("16 MiB of opening brackets") << "disc" << QByteArray(16 * 1024 * 1024, '[') << false;
    // Builds {"a":{"a": ... 1}} with matching braces, so the depth limit has to cover objects as
    // well as arrays.
    QTest::newRow("objects nested 100,000 deep")
        << "genre" << (QByteArray(R"({"a":)").repeated(100'000) + "1" + QByteArray(100'000, '}')) << false;
    QTest::newRow("unknown keys of any type")
        << "release" << QByteArray(R"({"id": "r", "title": "T", "score": "x", "asin": null, "count": [1]})") << true;
}

void TestMusicBrainzTypes::strictReading()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, body);
    QFETCH(bool, reads);

    bool didRead = true;
    try {
        // Any name other than the first three is read as a genre answer, so a new type needs its
        // own branch here.
        if (type == QLatin1String("disc"))
            MBDiscResponse::fromJSON(body);
        else if (type == QLatin1String("search"))
            MBSearchResponse::fromJSON(body);
        else if (type == QLatin1String("release"))
            MBRelease::fromJSON(body);
        else
            MBGenreResponse::fromJSON(body);
    } catch (const DecodingError &) {
        didRead = false;
    }
    QCOMPARE(didRead, reads);
}

void TestMusicBrainzTypes::absentFieldsStayAbsent()
{
    const MBDiscResponse similar = MBDiscResponse::fromJSON(R"({"id": null, "releases": []})");
    QVERIFY(!similar.id);
    // An empty list stays distinct from a missing one: here the optional is set, for the stub
    // below it is not.
    QVERIFY(similar.releases && similar.releases->isEmpty());

    const MBRelease release = MBRelease::fromJSON(R"({
        "id": "r", "title": "T",
        "label-info": [{"catalog-number": "X", "label": null}],
        "cover-art-archive": {"front": null, "back": true},
        "media": [{"track-count": 12}]
    })");
    QCOMPARE(release.labelInfo->size(), 1);
    // The null label does not drop its list element; the element stays with its label unset.
    QVERIFY(!release.labelInfo->first().label);
    QVERIFY(release.coverArtArchive && !release.coverArtArchive->front);
    QCOMPARE(release.media->first().trackCount, std::optional<qint64>(12));
    // A track count does not imply a track list. Search answers have this shape, as the recorded
    // one below shows.
    QVERIFY(!release.media->first().tracks);
    QVERIFY(!release.media->first().position);
    QVERIFY(!release.releaseGroup && !release.date && !release.artistCredit);

    const MBRelease withoutArt = MBRelease::fromJSON(R"({"id": "r", "title": "T"})");
    QVERIFY(!withoutArt.coverArtArchive);

    const MBDiscResponse stub = MBDiscResponse::fromJSON(R"({"title": "S", "tracks": [{"title": "1"}]})");
    QVERIFY(!stub.releases && !stub.artist);
    QVERIFY(!stub.tracks->first().artist);
}

void TestMusicBrainzTypes::recordedAnswersRead()
{
    const MBRelease single = MBRelease::fromJSON(HttpTestServer::fixture("musicbrainz/release-single-cd.json"));
    QCOMPARE(single.title, QStringLiteral("+"));
    QCOMPARE(single.media->size(), 1);
    QCOMPARE(single.media->first().tracks->size(), 12);
    QCOMPARE(single.media->first().tracks->first().title, QStringLiteral("The A Team"));
    QCOMPARE(single.releaseGroup->id, QStringLiteral("05ce100c-eddf-4967-8d7e-33fc0883fe39"));
    QCOMPARE(single.coverArtArchive->front, std::optional<bool>(true));

    const MBRelease twoCDs = MBRelease::fromJSON(HttpTestServer::fixture("musicbrainz/release-two-cds.json"));
    QVERIFY(!twoCDs.releaseGroup);
    // Index 1 is the second medium; its disc ID must not end up on the first.
    QCOMPARE(twoCDs.media->at(1).discs->first().id, QStringLiteral("aSHvkMnq2jZVFEK.DmSPbvN_f54-"));
    QCOMPARE(twoCDs.artistCredit->first().joinphrase, std::optional<QString>(QStringLiteral(" & ")));

    const MBSearchResponse search =
        MBSearchResponse::fromJSON(HttpTestServer::fixture("musicbrainz/search-releases.json"));
    QCOMPARE(search.releases->size(), 25);
    QVERIFY(!search.releases->first().media->first().tracks);
    QCOMPARE(search.releases->at(1).media->first().trackCount, std::optional<qint64>(3));
}

void TestMusicBrainzTypes::errorNamesTheProblem()
{
    try {
        MBSearchResponse::fromJSON(R"({"releases": [{"id": "a", "title": "A"}, {"id": "b", "title": 7}]})");
        // Reached when nothing was thrown, which means the number 7 was taken for a title.
        QFAIL("read a title that is a number");
    } catch (const DecodingError &error) {
        // The path counts from zero: the first release is good, so the fault in the second is
        // reported as releases[1].title.
        QVERIFY2(error.description().contains(QStringLiteral("releases[1].title")), qPrintable(error.description()));
    }
}

QTEST_GUILESS_MAIN(TestMusicBrainzTypes)
#include "tst_musicbrainztypes.moc"
