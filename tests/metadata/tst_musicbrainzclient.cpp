/*
 * Runs the MusicBrainz client against a local HTTP server and checks both what the caller gets
 * back and what the server received. A test sets the answers for a path, builds a client on an
 * HttpSession, lets awaitTask or taskFailure drive the returned coroutine to its end, and then
 * looks at the recorded requests. The server listens for the whole run, while its records and the
 * shared session are renewed before every test, so request counts start from zero. Tests that need
 * other timeouts or another base address build a session of their own. The pacing and cancellation
 * tests work in real time, so their delays have to fit the client's intervals.
 */
#include "engine/Cancellation.h"
#include "metadata/JsonReader.h"
#include "metadata/MusicBrainzClient.h"
#include "support/HttpTestServer.h"
#include "support/TaskRunner.h"
#include "support/TwelveTrackDisc.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <limits>

using namespace ripwell;
using ripwell::testsupport::twelveTrackDiscID;
using ripwell::testsupport::twelveTrackTOC;
using namespace std::chrono_literals;
using Answer = HttpTestServer::Answer;

namespace {

// Must stay above kDiscPath, which is built from it: constants at namespace scope are initialized
// in the order they are written.
const QString kDiscID = twelveTrackDiscID();
const QString kDiscPath = QStringLiteral("/ws/2/discid/") + kDiscID;
const QString kContact = QStringLiteral("mailto:tests@ripwell.invalid");

// Keeps the order of the candidates, so one comparison with the expected list checks their number,
// identity and ranking at once.
QStringList ids(const QList<ReleaseCandidate> &candidates)
{
    QStringList list;
    for (const ReleaseCandidate &candidate : candidates)
        list.append(candidate.id);
    return list;
}

Answer fixtureAnswer(const QString &name)
{
    return Answer::json(HttpTestServer::fixture(QStringLiteral("musicbrainz/") + name));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and runs a slot once for each row
// of the _data slot that carries its name. A helper must therefore stay out of the slots section,
// as serviceSettings() does, or it would be taken for a test.
class TestMusicBrainzClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each test function and again before each data row, so a row never sees the
    // requests of the row before it.
    void init();

    void lookupRequest();
    void lookupAnswers_data();
    void lookupAnswers();
    void failures_data();
    void failures();
    void wholeRequestDeadline();
    void unreachableServer();
    void searchRequest_data();
    void searchRequest();
    void searchNothingFound();
    void releaseDetails();
    void releaseOfTwoDiscs();
    void releaseWithoutRequest();
    void releaseNoLongerKnown();
    void genre();
    void genreNothingFound_data();
    void genreNothingFound();
    void genreFailure();
    void requestsStartedTogetherLeaveApart();
    void cancelledWhileWaitingForItsTurn();
    void cancelledWaitersGiveTheirTurnBack_data();
    void cancelledWaitersGiveTheirTurnBack();
    void cancelledInFlight();
    void settings();
    void timeoutsFromSettings_data();
    void timeoutsFromSettings();

private:
    // Only the idle timeout is a parameter. A test that needs another deadline for the whole
    // request or another base address changes the returned copy before it builds its session.
    ServiceSettings serviceSettings(std::chrono::milliseconds idleTimeout = kIdleTimeout) const;

    HttpTestServer m_server;
    // Clients get this as a raw pointer. They are locals of the test functions, so they are gone
    // before init() replaces the session for the next test.
    std::unique_ptr<HttpSession> m_session;
};

ServiceSettings TestMusicBrainzClient::serviceSettings(std::chrono::milliseconds idleTimeout) const
{
    // The values follow the member order of ServiceSettings. The first base has no slash at its
    // end and the second has one, which is the form that fromSettings() brings stored addresses
    // into.
    return ServiceSettings{m_server.url("/ws/2"), m_server.url("/caa/"), kContact, idleTimeout, kRequestTimeout};
}

void TestMusicBrainzClient::initTestCase()
{
    // The version becomes part of the User-Agent header: lookupRequest() and settings() both
    // expect "Ripwell/2.3".
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3"));
    QVERIFY(m_server.listen());
}

void TestMusicBrainzClient::init()
{
    m_server.clear();
    m_session = std::make_unique<HttpSession>(serviceSettings());
}

void TestMusicBrainzClient::lookupRequest()
{
    m_server.setAnswer(kDiscPath, fixtureAnswer("discid-exact.json"));
    MusicBrainzClient client(m_session.get());
    awaitTask(client.lookup(twelveTrackTOC()));

    QCOMPARE(m_server.requests().size(), 1);
    const HttpTestServer::Request request = m_server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, kDiscPath);
    // The table of contents is written as first track, last track, lead-out and then one offset
    // per track: 1, 12, 190000, followed by twelve offsets from 150 to 165150 in steps of 15000
    // (150 + 11 * 15000 = 165150). The comparison is exact, so the order of the parameters and the
    // bare plus signs count too.
    QCOMPARE(request.query,
             QStringLiteral("toc=1+12+190000+150+15150+30150+45150+60150+75150+90150+105150+120150"
                            "+135150+150150+165150"
                            "&inc=artist-credits+recordings+release-groups+labels&fmt=json"));
    // Put together from the version set in initTestCase() and the contact in kContact.
    QCOMPARE(request.header("User-Agent"), QByteArray("Ripwell/2.3 ( mailto:tests@ripwell.invalid )"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    QVERIFY(!request.headers.contains("cookie"));
}

void TestMusicBrainzClient::lookupAnswers_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QStringList>("ids");
    // Holds the enum as an int so that -1 can stand in rows that expect no candidates. There the
    // loop over the candidates has nothing to compare.
    QTest::addColumn<int>("match");

    // A candidate's ID is the release ID, a "#" and a disc number. The expected order is part of
    // the test: the release starting with 2 has to come before the one starting with 1.
    QTest::newRow("exact disc-ID match") << fixtureAnswer("discid-exact.json")
                                         << QStringList{"22222222-2222-4222-8222-222222222222#2",
                                                        "11111111-1111-4111-8111-111111111111#1"}
                                         << int(ReleaseCandidate::Match::exact);
    // The last two IDs share one release and differ only after the "#", so two discs of the same
    // release remain separate candidates.
    QTest::newRow("similar table of contents")
        << fixtureAnswer("discid-similar.json")
        << QStringList{"44444444-4444-4444-8444-444444444444#1", "33333333-3333-4333-8333-333333333333#1",
                       "33333333-3333-4333-8333-333333333333#2"}
        << int(ReleaseCandidate::Match::similar);
    // A stub gets its ID from the disc ID that was looked up, behind the prefix "stub-", instead
    // of from a release ID.
    QTest::newRow("CD stub") << fixtureAnswer("discid-stub.json") << QStringList{"stub-" + kDiscID}
                             << int(ReleaseCandidate::Match::stub);
    // For a lookup, 404 means that the disc is unknown and gives an empty list. Other error
    // statuses, such as those in failures_data(), end in a LookupError.
    QTest::newRow("unknown disc (404)") << Answer::withStatus(404) << QStringList() << -1;
    QTest::newRow("no releases") << Answer::json(R"({"releases": []})") << QStringList() << -1;
}

void TestMusicBrainzClient::lookupAnswers()
{
    QFETCH(Answer, answer);
    QFETCH(QStringList, ids);
    QFETCH(int, match);

    m_server.setAnswer(kDiscPath, answer);
    MusicBrainzClient client(m_session.get());
    const QList<ReleaseCandidate> candidates = awaitTask(client.lookup(twelveTrackTOC()));
    // The leading :: is needed because QFETCH has declared a local variable named ids, which hides
    // the helper function.
    QCOMPARE(::ids(candidates), ids);
    for (const ReleaseCandidate &candidate : candidates)
        QCOMPARE(int(candidate.match), match);
}

void TestMusicBrainzClient::failures_data()
{
    // The answers are handed out in turn, and the last one serves further requests as well: "503
    // twice" lists a single answer but expects two requests.
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<int>("idleTimeoutMs");
    QTest::addColumn<QString>("failure"); // "lookup", "decoding", "url" or none
    QTest::addColumn<int>("code");        // status of a LookupError, code of a URLError
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("requests");

    const QString refusing =
        QStringLiteral("The album database is refusing requests right now. Please try again later.");
    Answer slow = fixtureAnswer("discid-exact.json");
    slow.delay = 3s;
    // One byte more than the limit. The row expects dataLengthExceedsMaximum and not a
    // DecodingError, so the size has to be judged before the body is parsed.
    QByteArray tooLarge(kMaxJSONBodyBytes + 1, ' ');

    // Shares its message with 429 but not its handling: a 403 is final after one request, while a
    // 429 is tried once more.
    QTest::newRow("403: no retry") << QList<Answer>{Answer::withStatus(403)} << 15000 << "lookup" << 403 << refusing
                                   << 1;
    QTest::newRow("500: no retry") << QList<Answer>{Answer::withStatus(500)} << 15000 << "lookup" << 500
                                   << "The album database returned an error (500)." << 1;
    // The second answer is the fixture with two candidates, so the caller sees a plain success and
    // no trace of the first refusal.
    QTest::newRow("429, then 200") << QList<Answer>{Answer::withStatus(429), fixtureAnswer("discid-exact.json")}
                                   << 15000 << "" << 0 << "" << 2;
    // There is a single retry: the second 503 is reported to the caller. Its message carries the
    // status number, unlike the fixed wording used for 403 and 429.
    QTest::newRow("503 twice") << QList<Answer>{Answer::withStatus(503)} << 15000 << "lookup" << 503
                               << "The album database returned an error (503)." << 2;
    QTest::newRow("429 twice") << QList<Answer>{Answer::withStatus(429)} << 15000 << "lookup" << 429 << refusing << 2;
    QTest::newRow("HTML page") << QList<Answer>{Answer{200, {{"Content-Type", "text/html"}}, "<html>Busy</html>", 0ms}}
                               << 15000 << "decoding" << 0 << "" << 1;
    QTest::newRow("malformed JSON") << QList<Answer>{Answer::json(R"({"releases": [{"id": )")} << 15000 << "decoding"
                                    << 0 << "" << 1;
    // Valid JSON, but the title is a number. The whole lookup has to fail instead of dropping the
    // one release that can't be read.
    QTest::newRow("wrong type") << QList<Answer>{Answer::json(R"({"releases": [{"id": "r", "title": 5}]})")} << 15000
                                << "decoding" << 0 << "" << 1;
    // The answer takes 3 s and the idle timeout is 200 ms, so the client gives up long before it
    // arrives. The single expected request shows that a timeout isn't retried.
    QTest::newRow("slow server") << QList<Answer>{slow} << 200 << "url" << int(URLErrorCode::timedOut) << "" << 1;
    QTest::newRow("body over the limit") << QList<Answer>{Answer::json(tooLarge)} << 15000 << "url"
                                         << int(URLErrorCode::dataLengthExceedsMaximum) << "" << 1;
}

void TestMusicBrainzClient::failures()
{
    QFETCH(QList<Answer>, answers);
    QFETCH(int, idleTimeoutMs);
    QFETCH(QString, failure);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(int, requests);

    m_server.setAnswers(kDiscPath, answers);
    // Each row brings its own idle timeout, so the shared session can't be used. The session is
    // declared before the client that points to it and is therefore destroyed after it.
    HttpSession session(serviceSettings(std::chrono::milliseconds(idleTimeoutMs)));
    MusicBrainzClient client(&session);

    if (failure == QLatin1String("lookup")) {
        const std::optional<LookupError> error = taskFailure<LookupError>(client.lookup(twelveTrackTOC()));
        // QVERIFY leaves the function when it fails, so the lines below never read an empty
        // optional.
        QVERIFY(error);
        QCOMPARE(error->status(), code);
        QCOMPARE(error->code(), LookupErrorCode::service);
        QCOMPARE(error->message(), message);
    } else if (failure == QLatin1String("decoding")) {
        QVERIFY(taskFailure<DecodingError>(client.lookup(twelveTrackTOC())));
    } else if (failure == QLatin1String("url")) {
        const std::optional<URLError> error = taskFailure<URLError>(client.lookup(twelveTrackTOC()));
        QVERIFY(error);
        QCOMPARE(int(error->code()), code);
    } else {
        QCOMPARE(awaitTask(client.lookup(twelveTrackTOC())).size(), 2);
    }

    const QList<HttpTestServer::Request> received = m_server.requests();
    // Has to come before the timing check: when the count is wrong the function returns here, and
    // at(1) isn't reached with fewer than two requests.
    QCOMPARE(received.size(), requests);
    // A retry waits for the service to recover.
    if (requests == 2)
        QVERIFY(received.at(1).arrivalMs - received.at(0).arrivalMs >= MusicBrainzClient::retryDelay.count());
}

void TestMusicBrainzClient::wholeRequestDeadline()
{
    // Within the wait for more data, but past the time one whole request may take.
    Answer slow = fixtureAnswer("discid-exact.json");
    slow.delay = 3s;
    m_server.setAnswer(kDiscPath, slow);
    ServiceSettings settings = serviceSettings();
    // The idle timeout keeps its default, so this deadline is what ends the request. The error
    // code is the same as in the "slow server" row of failures(); only the settings tell the two
    // timers apart.
    settings.requestTimeout = 300ms;
    HttpSession session(settings);
    MusicBrainzClient client(&session);
    const std::optional<URLError> error = taskFailure<URLError>(client.lookup(twelveTrackTOC()));
    QVERIFY(error);
    QCOMPARE(error->code(), URLErrorCode::timedOut);
    QCOMPARE(error->message(), QStringLiteral("The request timed out."));
}

void TestMusicBrainzClient::unreachableServer()
{
    // A port that was free a moment ago: nobody listens there now.
    quint16 port = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe closes at the end of this block,
        // and that has to happen before the client tries to connect.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    ServiceSettings settings = serviceSettings();
    settings.musicBrainzBase = QUrl(QStringLiteral("http://127.0.0.1:%1/ws/2").arg(port));
    HttpSession session(settings);
    MusicBrainzClient client(&session);
    const std::optional<URLError> error = taskFailure<URLError>(client.search(QStringLiteral("x"), 1));
    QVERIFY(error);
    QCOMPARE(error->code(), URLErrorCode::cannotConnectToHost);
}

void TestMusicBrainzClient::searchRequest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    // A space is sent as %20 and not as a plus sign. The limit of 30 is the client's own; the
    // caller passes only the text and a track count.
    QTest::newRow("two words") << "drivers license"
                               << "query=drivers%20license&limit=30&fmt=json";
    // Left as they are, "&" would end the query value and "=" would look like a new parameter.
    // They have to arrive as %26 and %3D, and the slash as %2F.
    QTest::newRow("query characters stay inside the text") << "AC/DC & co=1"
                                                           << "query=AC%2FDC%20%26%20co%3D1&limit=30&fmt=json";
    // The letter is encoded as its two UTF-8 bytes, C3 and B6, each with its own percent sign.
    QTest::newRow("accented letter") << QStringLiteral("Björk") << "query=Bj%C3%B6rk&limit=30&fmt=json";
}

void TestMusicBrainzClient::searchRequest()
{
    QFETCH(QString, text);
    QFETCH(QString, query);

    m_server.setAnswer(QStringLiteral("/ws/2/release"), fixtureAnswer("search-releases.json"));
    MusicBrainzClient client(m_session.get());
    const QList<ReleaseCandidate> candidates = awaitTask(client.search(text, 3));

    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(m_server.requests().first().path, QStringLiteral("/ws/2/release"));
    QCOMPARE(m_server.requests().first().query, query);
    QCOMPARE(m_server.requests().first().header("Accept"), QByteArray("application/json"));
    // The 3 passed to search() changes the order and not the selection: releases with other track
    // counts stay in the list, behind the one that fits.
    QCOMPARE(candidates.size(), 25);
    // The only 3-track release comes first.
    QCOMPARE(candidates.first().id, QStringLiteral("a3bfff70-fca0-4c0f-bc9a-73d5d193b48e#1"));
    QCOMPARE(candidates.first().subtitle(), QStringLiteral("2021 · AT · Geffen Records · CD"));
    // The address uses the bare release ID, without the "#1" that ends the candidate's ID.
    QCOMPARE(candidates.first().thumbnailURL(m_session->settings().coverArtBase),
             std::optional(m_server.url("/caa/release/a3bfff70-fca0-4c0f-bc9a-73d5d193b48e/front-250")));
}

void TestMusicBrainzClient::searchNothingFound()
{
    // The first search gets the 404 and the second an object without a "releases" member. Both
    // mean that nothing was found. Two requests in total show that the 404 isn't retried and that
    // the empty result isn't reused for the same text.
    m_server.setAnswers(QStringLiteral("/ws/2/release"), {Answer::withStatus(404), Answer::json("{}")});
    MusicBrainzClient client(m_session.get());
    QVERIFY(awaitTask(client.search(QStringLiteral("nothing"), 10)).isEmpty());
    QVERIFY(awaitTask(client.search(QStringLiteral("nothing"), 10)).isEmpty());
    QCOMPARE(m_server.requests().size(), 2);
}

void TestMusicBrainzClient::releaseDetails()
{
    const QString releaseID = QStringLiteral("94ad3a58-a1cc-46a3-acf4-9cb6c1d6f032");
    m_server.setAnswer(QStringLiteral("/ws/2/release/") + releaseID, fixtureAnswer("release-single-cd.json"));

    // Filled in only as far as a picked search result needs: it has no artist and no tracks, so
    // the values checked for these below can come only from the server's answer.
    ReleaseCandidate picked;
    picked.id = releaseID + QStringLiteral("#1");
    picked.releaseID = releaseID;
    picked.title = QStringLiteral("+");
    picked.match = ReleaseCandidate::Match::search;
    picked.trackCount = 12;
    MusicBrainzClient client(m_session.get());
    const ReleaseCandidate completed = awaitTask(client.release(picked, 12, 1));

    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(m_server.requests().first().query,
             QStringLiteral("inc=artist-credits+recordings+release-groups+labels&fmt=json"));
    // The ID and the kind of match are taken over from the picked candidate; fetching the details
    // must not turn a search result into another kind of match.
    QCOMPARE(completed.id, picked.id);
    QCOMPARE(toString(completed.match), toString(ReleaseCandidate::Match::search));
    QCOMPARE(completed.artist, QStringLiteral("Ed Sheeran"));
    QCOMPARE(completed.subtitle(), QStringLiteral("2011 · XE · Asylum Records · CD"));
    QCOMPARE(completed.tracks.size(), 12);
    QCOMPARE(completed.tracks.last(), (TrackInfo{12, QStringLiteral("Give Me Love"), QStringLiteral("Ed Sheeran")}));
    QCOMPARE(completed.thumbnailURL(m_session->settings().coverArtBase),
             std::optional(m_server.url("/caa/release/94ad3a58-a1cc-46a3-acf4-9cb6c1d6f032/front-250")));
}

void TestMusicBrainzClient::releaseOfTwoDiscs()
{
    const QString releaseID = QStringLiteral("59211ea4-ffd2-4ad9-9a4e-941d3148024a");
    m_server.setAnswer(QStringLiteral("/ws/2/release/") + releaseID, fixtureAnswer("release-two-cds.json"));

    ReleaseCandidate picked;
    picked.id = releaseID + QStringLiteral("#2");
    picked.releaseID = releaseID;
    // Selects the disc within the release. The single track expected below belongs to this disc,
    // and the disc number and the "#2" in the ID have to survive the call.
    picked.discNumber = 2;
    picked.match = ReleaseCandidate::Match::exact;
    MusicBrainzClient client(m_session.get());
    const ReleaseCandidate completed = awaitTask(client.release(picked, 1, 1));

    QCOMPARE(completed.id, picked.id);
    QCOMPARE(completed.title, QStringLiteral("æ³o & h³æ"));
    QCOMPARE(completed.artist, QStringLiteral("Autechre & The Hafler Trio"));
    QCOMPARE(completed.discNumber, 2);
    QCOMPARE(completed.discCount, 2);
    // The group is optional, so code that wants to ask for a genre has to be ready for a release
    // without one.
    QVERIFY(!completed.releaseGroupID);
    QCOMPARE(completed.subtitle(), QStringLiteral("2003 · GB · Phonometrography · CD"));
    QCOMPARE(completed.tracks,
             (QList<TrackInfo>{{1, QStringLiteral("h³æ"), QStringLiteral("Autechre & The Hafler Trio")}}));
}

void TestMusicBrainzClient::releaseWithoutRequest()
{
    MusicBrainzClient client(m_session.get());
    ReleaseCandidate stub;
    stub.id = QStringLiteral("stub-") + kDiscID;
    stub.match = ReleaseCandidate::Match::stub;
    // A stub has no release ID to ask for, so it comes back unchanged.
    QCOMPARE(awaitTask(client.release(stub, 10, 1)), stub);

    ReleaseCandidate odd = stub;
    // The release ID becomes part of the request path, where this text would lead to another
    // resource. Because it isn't a MusicBrainz ID, the candidate is returned as it is, and the
    // check below confirms that nothing was sent.
    odd.releaseID = QStringLiteral("../discid/x?inc=");
    QCOMPARE(awaitTask(client.release(odd, 10, 1)), odd);
    QVERIFY(m_server.requests().isEmpty());
}

void TestMusicBrainzClient::releaseNoLongerKnown()
{
    ReleaseCandidate picked;
    picked.id = QStringLiteral("x#1");
    picked.releaseID = QStringLiteral("11111111-1111-4111-8111-111111111111");
    picked.title = QStringLiteral("Kept");
    MusicBrainzClient client(m_session.get());
    // No answer is set for this release. The caller gets the picked candidate back, title
    // included, instead of an error. The request count separates this case from
    // releaseWithoutRequest(), where the server is never asked.
    QCOMPARE(awaitTask(client.release(picked, 12, 1)), picked);
    QCOMPARE(m_server.requests().size(), 1);
}

void TestMusicBrainzClient::genre()
{
    const QString groupID = QStringLiteral("05ce100c-eddf-4967-8d7e-33fc0883fe39");
    m_server.setAnswer(QStringLiteral("/ws/2/release-group/") + groupID,
                       Answer::json(R"({"id": "05ce100c-eddf-4967-8d7e-33fc0883fe39", "title": "+",
                           "genres": [{"name": "folk", "count": 2}, {"name": "pop rock", "count": 4},
                                      {"name": "soul", "count": 4}]})"));
    MusicBrainzClient client(m_session.get());
    // The highest count wins, and the name is capitalized word by word. "pop rock" and "soul" both
    // have 4 against 2 for "folk"; "pop rock" comes before "soul" both in the list and in the
    // alphabet.
    QCOMPARE(awaitTask(client.genre(groupID)), std::optional<QString>(QStringLiteral("Pop Rock")));
    QCOMPARE(m_server.requests().first().query, QStringLiteral("inc=genres&fmt=json"));
}

void TestMusicBrainzClient::genreNothingFound_data()
{
    QTest::addColumn<QString>("groupID");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("requests");
    QTest::newRow("404") << "05ce100c-eddf-4967-8d7e-33fc0883fe39" << Answer::withStatus(404) << 1;
    QTest::newRow("no genres") << "05ce100c-eddf-4967-8d7e-33fc0883fe39" << Answer::json(R"({"genres": []})") << 1;
    // Expects no request at all: the ID is checked before it becomes part of a path, so the answer
    // set for this row is never used.
    QTest::newRow("not a MusicBrainz ID") << "../release/x" << Answer::json("{}") << 0;
}

void TestMusicBrainzClient::genreNothingFound()
{
    QFETCH(QString, groupID);
    QFETCH(Answer, answer);
    QFETCH(int, requests);
    m_server.setAnswer(QStringLiteral("/ws/2/release-group/") + groupID, answer);
    MusicBrainzClient client(m_session.get());
    QCOMPARE(awaitTask(client.genre(groupID)), std::nullopt);
    QCOMPARE(m_server.requests().size(), requests);
}

void TestMusicBrainzClient::genreFailure()
{
    // The genre may fail like any other request; callers take a failure as no genre.
    const QString groupID = QStringLiteral("05ce100c-eddf-4967-8d7e-33fc0883fe39");
    m_server.setAnswer(QStringLiteral("/ws/2/release-group/") + groupID, Answer::withStatus(502));
    MusicBrainzClient client(m_session.get());
    // A 404 gives an empty optional in genreNothingFound(), but a 502 has to surface as an error
    // with its status.
    const std::optional<LookupError> error = taskFailure<LookupError>(client.genre(groupID));
    QVERIFY(error);
    QCOMPARE(error->status(), 502);
}

void TestMusicBrainzClient::requestsStartedTogetherLeaveApart()
{
    m_server.setAnswer(kDiscPath, fixtureAnswer("discid-exact.json"));
    m_server.setAnswer(QStringLiteral("/ws/2/release"), fixtureAnswer("search-releases.json"));
    // The server sees arrival times: a first request through a new session also pays for setting
    // the session up, so another client makes that one and the pacing is seen undisturbed.
    awaitTask(MusicBrainzClient(m_session.get()).genre(QStringLiteral("05ce100c-eddf-4967-8d7e-33fc0883fe39")));
    // Removes the warm-up request from the record, so that the four requests counted below are
    // those of the client under test.
    m_server.clear();
    m_server.setAnswer(kDiscPath, fixtureAnswer("discid-exact.json"));
    m_server.setAnswer(QStringLiteral("/ws/2/release"), fixtureAnswer("search-releases.json"));
    MusicBrainzClient client(m_session.get());
    // A steady clock never jumps, so a change of the system time during the test can't distort the
    // measured gaps.
    QList<std::chrono::steady_clock::time_point> sent;
    connect(&client, &MusicBrainzClient::requestSent, this, [&sent] { sent.append(std::chrono::steady_clock::now()); });

    // A QCoro task starts running when it is created, not when it is awaited. All three calls are
    // therefore under way before the first awaitTask(), and they compete for their turns in this
    // order.
    QCoro::Task<QList<ReleaseCandidate>> first = client.lookup(twelveTrackTOC());
    QCoro::Task<QList<ReleaseCandidate>> second = client.search(QStringLiteral("a"), 12);
    QCoro::Task<QList<ReleaseCandidate>> third = client.lookup(twelveTrackTOC());
    QCOMPARE(awaitTask(std::move(first)).size(), 2);
    QCOMPARE(awaitTask(std::move(second)).size(), 25);
    QCOMPARE(awaitTask(std::move(third)).size(), 2);
    // One more after the others have finished.
    QCOMPARE(awaitTask(client.search(QStringLiteral("b"), 12)).size(), 25);

    QCOMPARE(sent.size(), 4);
    // Checks only a lower bound. A busy machine may send later, but never sooner than the interval
    // allows.
    for (qsizetype i = 1; i < sent.size(); ++i)
        QVERIFY(sent.at(i) - sent.at(i - 1) >= MusicBrainzClient::minimumInterval);

    // The server sees them in the order they were started, and none reached it before its turn:
    // each arrived at least the interval after the one before it was sent. (Arrivals themselves may
    // bunch up on a busy machine, where delivery over loopback is late by any amount; what the
    // client controls is when it sends.)
    const QList<HttpTestServer::Request> received = m_server.requests();
    QCOMPARE(received.size(), 4);
    // The lookups are at 0 and 2, the searches at 1 and 3. Eight characters reach up to and
    // including the "&", so the whole search text is compared.
    QCOMPARE(received.at(1).query.left(8), QStringLiteral("query=a&"));
    QCOMPARE(received.at(3).query.left(8), QStringLiteral("query=b&"));
    for (qsizetype i = 1; i < received.size(); ++i) {
        const auto early = received.at(i).arrivedAt - sent.at(i - 1);
        QVERIFY2(early >= MusicBrainzClient::minimumInterval,
                 qPrintable(QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(early).count())));
    }
}

void TestMusicBrainzClient::cancelledWhileWaitingForItsTurn()
{
    m_server.setAnswer(kDiscPath, fixtureAnswer("discid-exact.json"));
    MusicBrainzClient client(m_session.get());
    std::stop_source stop;

    // Has to be started first: it takes the free turn and leaves at once, which makes the second
    // lookup wait. It gets no stop token, so the stop below can't touch it.
    QCoro::Task<QList<ReleaseCandidate>> first = client.lookup(twelveTrackTOC());
    QCoro::Task<QList<ReleaseCandidate>> second = client.lookup(twelveTrackTOC(), stop.get_token());
    // The 100 ms have to stay below minimumInterval, or the second lookup would already have left.
    // The timer fires while awaitTask() below runs the event loop.
    QTimer::singleShot(100ms, [&stop] { stop.request_stop(); });
    QCOMPARE(awaitTask(std::move(first)).size(), 2);
    QVERIFY(taskFailure<CancellationError>(std::move(second)));
    // Only the first lookup reached the server, so the cancelled one was stopped before sending
    // and not after.
    QCOMPARE(m_server.requests().size(), 1);
}

void TestMusicBrainzClient::cancelledWaitersGiveTheirTurnBack_data()
{
    QTest::addColumn<int>("cancelled");
    QTest::newRow("one") << 1;
    // Several waiters show that every turn is given back and not just one. If three kept theirs,
    // the last lookup would leave four intervals after the first.
    QTest::newRow("three") << 3;
}

void TestMusicBrainzClient::cancelledWaitersGiveTheirTurnBack()
{
    QFETCH(int, cancelled);
    m_server.setAnswer(kDiscPath, fixtureAnswer("discid-exact.json"));
    MusicBrainzClient client(m_session.get());
    QList<std::chrono::steady_clock::time_point> sent;
    connect(&client, &MusicBrainzClient::requestSent, this, [&sent] { sent.append(std::chrono::steady_clock::now()); });
    std::stop_source stop;

    // The first leaves at once; the others wait their turn, and all but the last give up while
    // they wait. The last then leaves as if they had never been there.
    QCoro::Task<QList<ReleaseCandidate>> first = client.lookup(twelveTrackTOC());
    // A task can be moved but not copied, so the tasks are kept in a std::vector and moved out one
    // by one when awaited.
    std::vector<QCoro::Task<QList<ReleaseCandidate>>> givingUp;
    // All of these share one stop source, so a single request_stop() cancels them together. The
    // first and last lookups have no token and must finish normally.
    for (int i = 0; i < cancelled; ++i)
        givingUp.push_back(client.lookup(twelveTrackTOC(), stop.get_token()));
    QCoro::Task<QList<ReleaseCandidate>> last = client.lookup(twelveTrackTOC());
    QTimer::singleShot(100ms, [&stop] { stop.request_stop(); });

    QCOMPARE(awaitTask(std::move(first)).size(), 2);
    for (QCoro::Task<QList<ReleaseCandidate>> &task : givingUp)
        QVERIFY(taskFailure<CancellationError>(std::move(task)));
    QCOMPARE(awaitTask(std::move(last)).size(), 2);

    // The cancelled lookups neither emit requestSent nor reach the server. The count also protects
    // the at(1) below.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(m_server.requests().size(), 2);
    QVERIFY(sent.at(1) - sent.at(0) >= MusicBrainzClient::minimumInterval);
    // Held up by the waiters that gave up, it would leave a whole interval or more later.
    QVERIFY(sent.at(1) - sent.at(0) < 2 * MusicBrainzClient::minimumInterval);
}

void TestMusicBrainzClient::cancelledInFlight()
{
    Answer slow = fixtureAnswer("discid-exact.json");
    slow.delay = 3s;
    m_server.setAnswer(kDiscPath, slow);
    MusicBrainzClient client(m_session.get());
    std::stop_source stop;
    // Late enough for the request to have reached the server and well before its answer at 3 s, so
    // the stop hits a request in flight.
    QTimer::singleShot(200ms, [&stop] { stop.request_stop(); });
    QVERIFY(taskFailure<CancellationError>(client.lookup(twelveTrackTOC(), stop.get_token())));
    // Shows that the request had really left. In cancelledWhileWaitingForItsTurn() the cancelled
    // lookup never does, yet both end in a CancellationError.
    QCOMPARE(m_server.requests().size(), 1);
}

void TestMusicBrainzClient::settings()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A file in a temporary folder keeps the test away from the user's real settings. The folder
    // is declared first, so it still exists when the QSettings object is destroyed and may write
    // its file.
    QSettings stored(folder.filePath("ripwell.conf"), QSettings::IniFormat);

    QCOMPARE(ServiceSettings::fromSettings(stored), ServiceSettings::defaults());
    QCOMPARE(ServiceSettings::defaults().musicBrainzBase, QUrl("https://musicbrainz.org/ws/2"));
    QCOMPARE(ServiceSettings::defaults().coverArtBase, QUrl("https://coverartarchive.org/"));

    // Both addresses are stored with the slash the wrong way round: reading removes it from the
    // first and adds it to the second.
    stored.setValue("services/musicBrainzBase", "http://127.0.0.1:8000/ws/2/");
    stored.setValue("services/coverArtBase", "http://127.0.0.1:8000/caa");
    stored.setValue("services/contact", "mailto:me@example.org");
    stored.setValue("services/idleTimeoutMs", 500);
    ServiceSettings read = ServiceSettings::fromSettings(stored);
    QCOMPARE(read.musicBrainzBase, QUrl("http://127.0.0.1:8000/ws/2"));
    QCOMPARE(read.coverArtBase, QUrl("http://127.0.0.1:8000/caa/"));
    QCOMPARE(read.contact, QStringLiteral("mailto:me@example.org"));
    QCOMPARE(read.idleTimeout, 500ms);
    // No request timeout was stored. Each key is read by itself, so a missing one falls back to
    // its default without affecting the others.
    QCOMPARE(read.requestTimeout, kRequestTimeout);

    // Values that can't be used keep the defaults.
    stored.setValue("services/musicBrainzBase", "file:///etc");
    stored.setValue("services/coverArtBase", "not a URL");
    // The contact is placed inside the User-Agent header, where a line break would end that header
    // and begin another. Such a value is dropped as a whole.
    stored.setValue("services/contact", "me\r\nX-Injected: 1");
    stored.setValue("services/idleTimeoutMs", -3);
    read = ServiceSettings::fromSettings(stored);
    QCOMPARE(read, ServiceSettings::defaults());

    QCOMPARE(userAgentString(QStringLiteral("https://example.org/support")),
             QStringLiteral("Ripwell/2.3 ( https://example.org/support )"));
    // An empty version falls back to "1.0". The version from initTestCase() is put back afterwards
    // because the User-Agent expected elsewhere contains it.
    QCoreApplication::setApplicationVersion(QString());
    QCOMPARE(appVersionString(), QStringLiteral("1.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3"));
}

void TestMusicBrainzClient::timeoutsFromSettings_data()
{
    QTest::addColumn<QVariant>("stored");
    // Three outcomes are possible: a positive number outside the range moves to the nearest limit,
    // a number within it is kept, and zero, a negative number or unreadable text gives the
    // default.
    QTest::addColumn<qint64>("expectedMs"); // -1: the default

    QTest::newRow("in range") << QVariant(2500) << qint64(2500);
    QTest::newRow("the longest") << QVariant(qint64(kLongestTimeout.count())) << qint64(kLongestTimeout.count());
    QTest::newRow("just past 2^31 (4 ms as an int)") << QVariant(qint64(2147483652)) << qint64(kLongestTimeout.count());
    // The value has to be compared while it is still 64 bits wide. Cut to 32 bits, this one would
    // be 0 and the 3221225472 of the next row would be -1073741824, and both would give the
    // default instead of the longest timeout.
    QTest::newRow("2^32 (0 as an int)") << QVariant(qint64(4294967296)) << qint64(kLongestTimeout.count());
    QTest::newRow("2^31 + 2^30 (negative as an int)")
        << QVariant(qint64(3221225472)) << qint64(kLongestTimeout.count());
    QTest::newRow("largest 64-bit value")
        << QVariant(std::numeric_limits<qint64>::max()) << qint64(kLongestTimeout.count());
    QTest::newRow("text of a huge number") << QVariant(QStringLiteral("9000000000")) << qint64(kLongestTimeout.count());
    // Positive but too short, so it is raised to the shortest timeout; zero, in the next row,
    // counts as unusable and gives the default.
    QTest::newRow("one millisecond") << QVariant(1) << qint64(kShortestTimeout.count());
    QTest::newRow("zero") << QVariant(0) << qint64(-1);
    QTest::newRow("negative") << QVariant(-3) << qint64(-1);
    // Exceeds the largest 64-bit value, 9223372036854775807, so it can't be converted. It counts
    // as unreadable and gives the default, while the largest value that still fits is cut to the
    // longest timeout.
    QTest::newRow("beyond 64 bits") << QVariant(QStringLiteral("99999999999999999999")) << qint64(-1);
    QTest::newRow("not a number") << QVariant(QStringLiteral("soon")) << qint64(-1);
}

void TestMusicBrainzClient::timeoutsFromSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(qint64, expectedMs);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QSettings settings(folder.filePath("ripwell.conf"), QSettings::IniFormat);
    // The same value goes to both keys, because both timeouts follow the same rules and limits.
    // They differ only in the default that a row with -1 expects.
    settings.setValue("services/idleTimeoutMs", stored);
    settings.setValue("services/requestTimeoutMs", stored);
    const ServiceSettings read = ServiceSettings::fromSettings(settings);

    QCOMPARE(read.idleTimeout.count(), expectedMs < 0 ? kIdleTimeout.count() : expectedMs);
    QCOMPARE(read.requestTimeout.count(), expectedMs < 0 ? kRequestTimeout.count() : expectedMs);
}

// Creates a QCoreApplication, which gives sockets and timers their event loop without needing a
// display. The .moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestMusicBrainzClient)
#include "tst_musicbrainzclient.moc"
