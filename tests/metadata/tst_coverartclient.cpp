/*
 * Tests CoverArtClient against a local HTTP server: the listings it turns into cover options, the
 * images it downloads and the front cover it picks. Before each test, init() empties the server
 * and makes a new HttpSession whose addresses point to it. A test then sets answers by path, runs
 * the client's task to its end with awaitTask, and compares both the result and the requests the
 * server recorded. A path left without an answer plays the part of something the archive does not
 * have.
 */
#include "engine/Artwork.h"
#include "metadata/CoverArtClient.h"
#include "support/HttpTestServer.h"
#include "support/SolidImage.h"
#include "support/TaskRunner.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

using namespace ripwell;
using ripwell::testsupport::solidImage;
using Answer = HttpTestServer::Answer;

namespace {

// Both IDs have the form of a MusicBrainz ID, which they need: the client puts no other text into
// a path, as coversWithoutIDs shows.
const QString kReleaseID = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kGroupID = QStringLiteral("aaaaaaaa-1111-4111-8111-111111111111");
// Addresses as expected in the results, not addresses the tests fetch from. They contain the ID
// above, so the listing fixtures and these constants have to change together.
const QString kRelease = QStringLiteral("https://coverartarchive.org/release/11111111-1111-4111-8111-111111111111/");
const QString kGroup =
    QStringLiteral("https://coverartarchive.org/release-group/aaaaaaaa-1111-4111-8111-111111111111/");

// Declares image/png whatever the data is, so a cut-off image sent this way is refused for its
// bytes and not for its type.
Answer imageAnswer(const QByteArray &data)
{
    return Answer{200, {{"Content-Type", "image/png"}}, data, std::chrono::milliseconds(0)};
}

// A missing ID is passed as {}. The candidate still gets an id of its own then, "stub-x#1".
ReleaseCandidate candidate(std::optional<QString> releaseID, std::optional<QString> groupID)
{
    ReleaseCandidate c;
    // Has to come before the next line, which moves the release ID away.
    c.id = releaseID.value_or(QStringLiteral("stub-x")) + QStringLiteral("#1");
    c.releaseID = std::move(releaseID);
    c.releaseGroupID = std::move(groupID);
    return c;
}

// Builds an expected value from the addresses exactly as given, thumbnail first. Unlike
// CoverArtClient::option it does not turn http into https, so that change must come from the
// client.
CoverOption option(const QString &thumbnail, const QString &image, const QString &source)
{
    return CoverOption{QUrl(thumbnail), QUrl(image), source};
}

} // namespace

class TestCoverArtClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void coversOfReleaseAndGroup();
    void coversOfReleaseOnly();
    void coversWithoutIDs();
    void releaseListingMissing();
    void listingThatDoesNotRead_data();
    void listingThatDoesNotRead();
    void recordedListing();
    void listingReadOffTheMainThread();
    void optionFromImage_data();
    void optionFromImage();
    void download();
    void downloadFailures_data();
    void downloadFailures();
    void frontCoverFallsBackToTheGroup();
    void frontCoverOfTheRelease();
    void frontCoverMissing();

private:
    // Listens from initTestCase on and is only cleared between tests, not restarted.
    HttpTestServer m_server;
    // Clients get a plain pointer to it, so it is held here until the next init() replaces it.
    // Declared after the server, it is destroyed before it.
    std::unique_ptr<HttpSession> m_session;
};

void TestCoverArtClient::initTestCase()
{
    QVERIFY(m_server.listen());
}

// Runs before every test function and every data row, which is why a row can expect a request
// count that starts from zero.
void TestCoverArtClient::init()
{
    // Drops the answers and requests of the test before; many tests use the same paths, and an old
    // answer would make a missing cover appear.
    m_server.clear();
    // The paths the tests set all begin with the second address, /caa/. The contact text ends up
    // in the User-Agent header that two of the tests compare.
    m_session = std::make_unique<HttpSession>(ServiceSettings{m_server.url("/ws/2"), m_server.url("/caa/"),
                                                              QStringLiteral("mailto:tests@ripwell.invalid"),
                                                              kIdleTimeout, kRequestTimeout});
}

void TestCoverArtClient::coversOfReleaseAndGroup()
{
    m_server.setAnswer("/caa/release/" + kReleaseID,
                       Answer::json(HttpTestServer::fixture("musicbrainz/coverart-listing-release.json")));
    m_server.setAnswer("/caa/release-group/" + kGroupID,
                       Answer::json(HttpTestServer::fixture("musicbrainz/coverart-listing-group.json")));

    // The release's covers come first, then the group's. Where the thumbnail below equals the
    // image, the listing offered no thumbnail that the client uses.
    const QList<CoverOption> covers =
        awaitTask(CoverArtClient(m_session.get()).covers(candidate(kReleaseID, kGroupID)));

    // Front images only; the release's first image, listed by the group too, keeps its release entry.
    QCOMPARE(covers,
             (QList<CoverOption>{
                 option(kRelease + "1-500.jpg", kRelease + "1.jpg", "This Release"),
                 option(kRelease + "3.jpg", kRelease + "3.jpg", "This Release"),
                 option(kGroup + "5.jpg", kGroup + "5.jpg", "This Album"),
             }));

    // One request for each listing; the images themselves are not fetched to build the options.
    QCOMPARE(m_server.requests().size(), 2);
    // The listings are asked for with the application's own User-Agent, and with neither an Accept
    // header nor a query.
    for (const HttpTestServer::Request &request : m_server.requests()) {
        QCOMPARE(request.header("User-Agent"), QByteArray("Ripwell/1.0 ( mailto:tests@ripwell.invalid )"));
        QVERIFY(!request.headers.contains("accept"));
        QVERIFY(request.query.isEmpty());
    }
}

// Without a group ID the second listing is not asked for, and the release's two front images are
// the whole result.
void TestCoverArtClient::coversOfReleaseOnly()
{
    m_server.setAnswer("/caa/release/" + kReleaseID,
                       Answer::json(HttpTestServer::fixture("musicbrainz/coverart-listing-release.json")));
    const QList<CoverOption> covers = awaitTask(CoverArtClient(m_session.get()).covers(candidate(kReleaseID, {})));
    QCOMPARE(covers.size(), 2);
    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(m_server.requests().first().path, "/caa/release/" + kReleaseID);
}

void TestCoverArtClient::coversWithoutIDs()
{
    const CoverArtClient client(m_session.get());
    // Without IDs the answer is an empty list, and for the front cover no value; neither counts as
    // a failure.
    QVERIFY(awaitTask(client.covers(candidate({}, {}))).isEmpty());
    QCOMPARE(awaitTask(client.frontCover(candidate({}, {}))), std::nullopt);
    // IDs that are not MusicBrainz IDs are not put into a path.
    QVERIFY(awaitTask(client.covers(candidate(QStringLiteral("../x"), QStringLiteral("a?b")))).isEmpty());
    // Covers all the calls above: not one of them reached the server.
    QVERIFY(m_server.requests().isEmpty());
}

void TestCoverArtClient::releaseListingMissing()
{
    // The release's path gets no answer, so its listing fails, yet the group's covers must still
    // come through. Of the three images b.jpg is left out as it is not a front image, and the http
    // addresses come back as https.
    m_server.setAnswer("/caa/release-group/" + kGroupID, Answer::json(R"({"images": [
                           {"front": true, "image": "http://coverartarchive.org/a.jpg"},
                           {"front": false, "image": "http://coverartarchive.org/b.jpg"},
                           {"front": true, "image": "http://coverartarchive.org/c.png"}]})"));
    const QList<CoverOption> covers =
        awaitTask(CoverArtClient(m_session.get()).covers(candidate(kReleaseID, kGroupID)));
    QCOMPARE(covers,
             (QList<CoverOption>{
                 option("https://coverartarchive.org/a.jpg", "https://coverartarchive.org/a.jpg", "This Album"),
                 option("https://coverartarchive.org/c.png", "https://coverartarchive.org/c.png", "This Album"),
             }));
    // The release was asked for as well, though it had nothing to give.
    QCOMPARE(m_server.requests().size(), 2);
}

// Each answer must give an empty list and not a failure, be it JSON of the wrong shape, something
// other than JSON or an error status.
void TestCoverArtClient::listingThatDoesNotRead_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::newRow("no images key") << Answer::json(R"({"release": "x"})");
    QTest::newRow("image without address") << Answer::json(R"({"images": [{"front": true}]})");
    // The address is fine here; a string where true or false belongs is what makes the entry
    // unreadable.
    QTest::newRow("front as a string") << Answer::json(R"({"images": [{"front": "yes", "image": "https://a/b"}]})");
    QTest::newRow("HTML page") << Answer{
        200, {{"Content-Type", "text/html"}}, "<html></html>", std::chrono::milliseconds(0)};
    QTest::newRow("server error") << Answer::withStatus(500);
    // The images list is valid and empty, so an empty result is expected in any case. The row is
    // about getting there: a reader that calls itself for every bracket could run out of stack on
    // the key beside it.
    QTest::newRow("nested 100,000 deep") << Answer::json(R"({"images": [], "x": )" + QByteArray(100'000, '[')
                                                         + QByteArray(100'000, ']') + "}");
}

void TestCoverArtClient::listingThatDoesNotRead()
{
    QFETCH(Answer, answer);
    m_server.setAnswer("/caa/release/" + kReleaseID, answer);
    // Calls listing() itself with the path below the service address and the label for the
    // options, so that no second listing can hide the result.
    const CoverArtClient client(m_session.get());
    QVERIFY(
        awaitTask(client.listing(QStringLiteral("release/") + kReleaseID, QStringLiteral("This Release"))).isEmpty());
    // The client does not try again, not even after the 500.
    QCOMPARE(m_server.requests().size(), 1);
}

void TestCoverArtClient::recordedListing()
{
    // The expected addresses below contain this ID, so it belongs to the fixture and cannot be
    // swapped for kReleaseID.
    const QString releaseID = QStringLiteral("83c45b6c-69ee-4eb0-903b-bd944ed59d48");
    m_server.setAnswer("/caa/release/" + releaseID,
                       Answer::json(HttpTestServer::fixture("musicbrainz/coverart-listing-old-thumbnails.json")));
    const QList<CoverOption> covers = awaitTask(CoverArtClient(m_session.get()).covers(candidate(releaseID, {})));
    const QString base = QStringLiteral("https://coverartarchive.org/release/83c45b6c-69ee-4eb0-903b-bd944ed59d48/");
    QCOMPARE(covers,
             (QList<CoverOption>{option(base + "14504943757-500.jpg", base + "14504943757.jpg", "This Release")}));
}

void TestCoverArtClient::listingReadOffTheMainThread()
{
    m_server.setAnswer("/caa/release/" + kReleaseID,
                       Answer::json(HttpTestServer::fixture("musicbrainz/coverart-listing-release.json")));
    // Every worker of the shared pool is held: a listing read on a worker waits for one, while
    // the main thread goes on serving its events.
    QThreadPool *pool = QThreadPool::globalInstance();
    // Must be declared before the guard below, so that it still exists when the guard waits for
    // the workers that use it.
    QSemaphore hold;
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([&hold] { hold.acquire(); });
    // Frees the workers on every way out, including a failed check further down, and waits until
    // they are done, since they hold a reference to the semaphore. After a normal run the permits
    // are released twice, and the surplus has no effect.
    const auto release = qScopeGuard([&] {
        hold.release(pool->maxThreadCount());
        pool->waitForDone();
    });

    QCoro::Task<QList<CoverOption>> listing =
        CoverArtClient(m_session.get())
            .listing(QStringLiteral("release/") + kReleaseID, QStringLiteral("This Release"));
    // The request goes out although every worker is held, so sending it does not need the pool.
    QTRY_COMPARE(m_server.requests().size(), 1);
    // Leaves time for the answer to arrive. A listing read on the main thread would be finished by
    // then, so a task that is still not ready is waiting for a worker.
    QTest::qWait(300);
    QVERIFY(!listing.isReady());

    // One permit for each blocker; the workers become free and the reading can go on.
    hold.release(pool->maxThreadCount());
    // The task can only be moved, not copied, and is used up here.
    QCOMPARE(awaitTask(std::move(listing)).size(), 2);
}

// The thumbnails are given in the order small, large, 500. An empty expected thumbnail stands for
// no option at all, and an address that begins with http is expected back as https.
void TestCoverArtClient::optionFromImage_data()
{
    using Image = CoverArtClient::CAAResponse::Image;
    using Thumbnails = Image::Thumbnails;
    QTest::addColumn<Image>("image");
    QTest::addColumn<QString>("thumbnail"); // empty: no option
    QTest::addColumn<QString>("full");

    const QString full = QStringLiteral("http://archive.example/i.jpg");
    QTest::newRow("no thumbnails") << Image{full, true, std::nullopt} << "https://archive.example/i.jpg"
                                   << "https://archive.example/i.jpg";
    // All three sizes are there, and the 500 one wins.
    QTest::newRow("500 before large") << Image{full, true, Thumbnails{"http://a/s", "http://a/l", "http://a/500"}}
                                      << "https://a/500"
                                      << "https://archive.example/i.jpg";
    // Without the 500 one, the large thumbnail is next.
    QTest::newRow("small and large") << Image{full, true, Thumbnails{"http://a/s", "http://a/l", std::nullopt}}
                                     << "https://a/l"
                                     << "https://archive.example/i.jpg";
    // A small thumbnail alone is passed over, and the full image serves as its own thumbnail.
    QTest::newRow("small only") << Image{full, true, Thumbnails{"http://a/s", std::nullopt, std::nullopt}}
                                << "https://archive.example/i.jpg"
                                << "https://archive.example/i.jpg";
    // A space in the host and a broken percent escape: QUrl cannot read this, and without an image
    // address there is no option.
    QTest::newRow("image address unreadable") << Image{"http://a b/%zz", true, std::nullopt} << ""
                                              << "";
    // A thumbnail that is present but unreadable costs the whole option; the client does not fall
    // back to the full image as it does when none is given.
    QTest::newRow("thumbnail address unreadable")
        << Image{full, true, Thumbnails{std::nullopt, std::nullopt, "http://a b/%zz"}} << ""
        << "";
}

void TestCoverArtClient::optionFromImage()
{
    QFETCH(CoverArtClient::CAAResponse::Image, image);
    QFETCH(QString, thumbnail);
    QFETCH(QString, full);
    // A static call on a ready-made image, so this test needs no server answer.
    const std::optional<CoverOption> made = CoverArtClient::option(image, QStringLiteral("This Release"));
    QCOMPARE(made.has_value(), !thumbnail.isEmpty());
    if (made) {
        QCOMPARE(made->thumbnailURL, QUrl(thumbnail));
        QCOMPARE(made->imageURL, QUrl(full));
        QCOMPARE(made->source, QStringLiteral("This Release"));
    }
}

void TestCoverArtClient::download()
{
    const QByteArray png = solidImage(40, 30);
    m_server.setAnswer(QStringLiteral("/images/a.png"), imageAnswer(png));
    // Takes a complete address, so the path lies outside /caa/ and the service address plays no
    // part.
    const QByteArray data = awaitTask(CoverArtClient(m_session.get()).downloadImage(m_server.url("/images/a.png")));
    QCOMPARE(data, png);
    // The size is read back from the downloaded bytes, which shows that they are still a readable
    // image.
    QCOMPARE(imagePixelSize(data), std::optional(QSize(40, 30)));
    QCOMPARE(m_server.requests().first().header("User-Agent"),
             QByteArray("Ripwell/1.0 ( mailto:tests@ripwell.invalid )"));
}

// Two kinds of failure: a good status with a body that is no image gives cannotDecodeContentData,
// a bad status gives badServerResponse.
void TestCoverArtClient::downloadFailures_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<URLErrorCode>("code");
    QTest::newRow("HTML page") << Answer{200,
                                         {{"Content-Type", "text/html"}},
                                         "<html>Not here</html>",
                                         std::chrono::milliseconds(0)}
                               << URLErrorCode::cannotDecodeContentData;
    // Twelve bytes hold the eight-byte PNG signature and the length of the first chunk, but no
    // width or height. A check of the signature alone would let this through.
    QTest::newRow("truncated image") << imageAnswer(solidImage(40, 30).left(12))
                                     << URLErrorCode::cannotDecodeContentData;
    QTest::newRow("404") << Answer::withStatus(404) << URLErrorCode::badServerResponse;
    // The body is a whole image, so only the status can cause the failure; the status counts
    // before the content.
    QTest::newRow("image with status 500")
        << Answer{500, {}, solidImage(4, 4), std::chrono::milliseconds(0)} << URLErrorCode::badServerResponse;
}

void TestCoverArtClient::downloadFailures()
{
    QFETCH(Answer, answer);
    QFETCH(URLErrorCode, code);
    m_server.setAnswer(QStringLiteral("/images/a.png"), answer);
    // Gives the URLError the task failed with. No value means there was none, which is why it is
    // tested before its code is read.
    const std::optional<URLError> error =
        taskFailure<URLError>(CoverArtClient(m_session.get()).downloadImage(m_server.url("/images/a.png")));
    QVERIFY(error);
    QCOMPARE(error->code(), code);
}

// Only the group has an image. The requests must show the release asked first and the group
// second, both for front-1200.
void TestCoverArtClient::frontCoverFallsBackToTheGroup()
{
    const QByteArray png = solidImage(12, 12);
    m_server.setAnswer("/caa/release-group/" + kGroupID + "/front-1200", imageAnswer(png));
    const std::optional<QByteArray> cover =
        awaitTask(CoverArtClient(m_session.get()).frontCover(candidate(kReleaseID, kGroupID)));
    QCOMPARE(cover, std::optional(png));
    QCOMPARE(m_server.requests().size(), 2);
    QCOMPARE(m_server.requests().at(0).path, "/caa/release/" + kReleaseID + "/front-1200");
    QCOMPARE(m_server.requests().at(1).path, "/caa/release-group/" + kGroupID + "/front-1200");
}

void TestCoverArtClient::frontCoverOfTheRelease()
{
    const QByteArray png = solidImage(20, 10);
    m_server.setAnswer("/caa/release/" + kReleaseID + "/front-1200", imageAnswer(png));
    // A different size from the release's image, so a cover taken from the wrong place would not
    // compare equal.
    m_server.setAnswer("/caa/release-group/" + kGroupID + "/front-1200", imageAnswer(solidImage(5, 5)));
    QCOMPARE(awaitTask(CoverArtClient(m_session.get()).frontCover(candidate(kReleaseID, kGroupID))),
             std::optional(png));
    // Once the release has given an image, the group is not asked at all.
    QCOMPARE(m_server.requests().size(), 1);
}

void TestCoverArtClient::frontCoverMissing()
{
    // The release's image is no image, the group has none: nothing, and no failure.
    m_server.setAnswer("/caa/release/" + kReleaseID + "/front-1200",
                       Answer{200, {{"Content-Type", "text/html"}}, "<html></html>", std::chrono::milliseconds(0)});
    // The same kind of page makes downloadImage fail in downloadFailures; frontCover turns such a
    // failure into no value.
    QCOMPARE(awaitTask(CoverArtClient(m_session.get()).frontCover(candidate(kReleaseID, kGroupID))), std::nullopt);
    // A body that is no image counts like a missing one, so the group is still asked.
    QCOMPARE(m_server.requests().size(), 2);
}

// Network requests and tasks need an event loop but no display, so the main() made here has a
// QCoreApplication.
QTEST_GUILESS_MAIN(TestCoverArtClient)
#include "tst_coverartclient.moc"
