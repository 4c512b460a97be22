/*
 * Finds covers in the Cover Art Archive and downloads their data through an `HttpSession`.
 * `covers` runs `listing` for the release and for its group side by side; each listing goes from a
 * checked path to a request, to JSON decoding on a worker thread, to one `CoverOption` per usable
 * front image. `frontCover` needs no listing: it tries fixed front image addresses one after the
 * other through `downloadImage`. `listing` and `frontCover` turn an `Error` into an empty result,
 * while `downloadImage` lets it reach its caller. The coroutines take their parameters by value,
 * because the caller's own objects may be gone when they resume.
 */
#include "metadata/CoverArtClient.h"

#include "engine/AfterWorker.h"
#include "engine/Artwork.h"
#include "engine/Cancellation.h"
#include "metadata/JsonReader.h"
#include "metadata/MusicBrainzTypes.h"
#include "platform/RipwellText.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace ripwell {

namespace {

// The archive's path for a release or group, only for IDs that are MusicBrainz IDs.
std::optional<QString> archivePath(const char *kind, const std::optional<QString> &id)
{
    // An ID that is absent or malformed gives no path, and the callers then make no request for
    // it.
    if (!id || !isMusicBrainzID(*id))
        return std::nullopt;
    return QLatin1String(kind) + *id;
}

std::optional<QUrl> httpsURL(const QString &text)
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    url.setScheme(QStringLiteral("https"));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// An address under the archive's base; none when it is not a valid URL.
std::optional<QUrl> archiveURL(const QUrl &base, const QString &path)
{
    // The two are joined as plain text, not resolved as a relative address, so the base has to end
    // with the slash that the path doesn't start with.
    const QUrl url(base.toString(QUrl::FullyEncoded) + path, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Reads a listing (on a worker thread); none when it doesn't read.
std::optional<CoverArtClient::CAAResponse> decodeListing(QByteArray body)
{
    try {
        return CoverArtClient::CAAResponse::fromJSON(body);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

// Hashes the three members that the defaulted equality compares, so equal options get equal
// hashes, as `QSet` and `QHash` require.
size_t qHash(const CoverOption &option, size_t seed) noexcept
{
    return qHashMulti(seed, option.thumbnailURL, option.imageURL, option.source);
}

CoverArtClient::CAAResponse CoverArtClient::CAAResponse::fromJSON(const QByteArray &body)
{
    const nlohmann::json document = parseJSONBody(body);
    const JsonObjectReader json(document, QString());
    // Only the "images" array and the "image" text of its entries are required. A missing "front"
    // or "thumbnails" stays unset, and `listing` and `option` decide what that means.
    return CAAResponse{json.requiredArray("images", [](const JsonObjectReader &image) {
        return Image{image.requiredString("image"), image.optionalBool("front"),
                     image.optionalObject("thumbnails", [](const JsonObjectReader &thumbnails) {
                         return Image::Thumbnails{thumbnails.optionalString("small"),
                                                  thumbnails.optionalString("large"), thumbnails.optionalString("500")};
                     })};
    })};
}

CoverArtClient::CoverArtClient(HttpSession *session) : m_session(session)
{
}

CoverArtClient CoverArtClient::shared()
{
    return CoverArtClient(&HttpSession::shared());
}

QString CoverArtClient::thisReleaseSource()
{
    return RipwellText::tr("This Release");
}

QString CoverArtClient::thisAlbumSource()
{
    return RipwellText::tr("This Album");
}

// The thumbnail is the size 500 one, else the large one, else the full image itself. Presence
// alone decides: a size 500 address that doesn't read drops the whole option, even when a large
// one is listed.
std::optional<CoverOption> CoverArtClient::option(const CAAResponse::Image &image, const QString &source)
{
    const std::optional<QUrl> imageURL = httpsURL(image.image);
    if (!imageURL)
        return std::nullopt;
    QString thumbnailText = image.image;
    if (image.thumbnails) {
        if (image.thumbnails->size500)
            thumbnailText = *image.thumbnails->size500;
        else if (image.thumbnails->large)
            thumbnailText = *image.thumbnails->large;
    }
    const std::optional<QUrl> thumbnailURL = httpsURL(thumbnailText);
    if (!thumbnailURL)
        return std::nullopt;
    return CoverOption{*thumbnailURL, *imageURL, source};
}

// `m_session` is copied before the first suspension and no member is read after it; keep it so,
// since the client may be destroyed while this waits.
QCoro::Task<QList<CoverOption>> CoverArtClient::listing(std::optional<QString> path, QString source,
                                                        std::stop_token stop) const
{
    QPointer<HttpSession> session = m_session;
    if (!path || !session)
        co_return QList<CoverOption>();
    const std::optional<QUrl> url = archiveURL(session->settings().coverArtBase, *path);
    if (!url)
        co_return QList<CoverOption>();

    QList<CoverOption> options;
    try {
        QCoro::Task<HttpResponse> answering = session->get(*url, {}, kMaxJSONBodyBytes, stop);
        const HttpResponse response = co_await std::move(answering);
        // `get` returns an HTTP error such as 404 as an ordinary response, so it is sorted out
        // here and not in the catch below.
        if (response.status != 200)
            co_return options;
        // A listing may be large; it is read on a worker so the main thread stays free.
        // GCC 12: see src/README.md, co_await
        QFuture<std::optional<CAAResponse>> decoding = QtConcurrent::run(&decodeListing, response.body);
        QCoro::Task<std::optional<CAAResponse>> reading = afterWorker(std::move(decoding));
        const std::optional<CAAResponse> answer = co_await std::move(reading);
        if (!answer)
            co_return options;
        for (const CAAResponse::Image &image : answer->images) {
            // An entry that doesn't say whether it is a front image counts as not being one.
            if (!image.front.value_or(false))
                continue;
            if (std::optional<CoverOption> option = CoverArtClient::option(image, source))
                options.append(*option);
        }
    } catch (const Error &) {
        // A listing that can't be had is an empty listing: the archive may not hold the release.
        options.clear();
    }
    co_return options;
}

// Both calls of `listing` stand before the first `co_await`, so this client isn't needed once the
// coroutine has suspended. A candidate without a usable ID simply contributes an empty list.
QCoro::Task<QList<CoverOption>> CoverArtClient::covers(ReleaseCandidate candidate, std::stop_token stop) const
{
    // Both listings start here and run side by side; the merge waits for the slower one.
    QCoro::Task<QList<CoverOption>> releaseListing =
        listing(archivePath("release/", candidate.releaseID), thisReleaseSource(), stop);
    QCoro::Task<QList<CoverOption>> groupListing =
        listing(archivePath("release-group/", candidate.releaseGroupID), thisAlbumSource(), stop);
    const QList<CoverOption> fromRelease = co_await releaseListing;
    const QList<CoverOption> fromGroup = co_await groupListing;

    QList<CoverOption> options;
    QSet<QUrl> seen;
    for (const QList<CoverOption> *list : {&fromRelease, &fromGroup}) {
        for (const CoverOption &option : *list) {
            // The full image's address decides what is a duplicate, as the source differs between
            // the lists. With A and B from the release and B and C from the group, the result is
            // A, B, C, and B keeps the release's source.
            if (!seen.contains(option.imageURL)) {
                seen.insert(option.imageURL);
                options.append(option);
            }
        }
    }
    co_return options;
}

// A session that is already gone counts as a cancellation, not as a network failure. Otherwise the
// body has to pass two checks, the status and then the image data, before it is returned.
QCoro::Task<QByteArray> CoverArtClient::downloadImage(QUrl url, std::stop_token stop) const
{
    QPointer<HttpSession> session = m_session;
    if (!session)
        throw CancellationError();
    QCoro::Task<HttpResponse> answering = session->get(url, {}, kMaxImageBodyBytes, stop);
    const HttpResponse response = co_await std::move(answering);
    if (response.status != 200)
        throw URLError(URLErrorCode::badServerResponse);
    // A status of 200 doesn't prove an image: an error page sent with it would get this far, and
    // is refused here because no pixel size can be read from it.
    if (!imagePixelSize(response.body))
        throw URLError(URLErrorCode::cannotDecodeContentData);
    co_return response.body;
}

// The group's image is requested only after the release's has failed, so the usual case costs one
// download. The first image that passes the checks of `downloadImage` ends the loop.
QCoro::Task<std::optional<QByteArray>> CoverArtClient::frontCover(ReleaseCandidate candidate,
                                                                  std::stop_token stop) const
{
    QPointer<HttpSession> session = m_session;
    const CoverArtClient client = *this; // the handle this was called on may go meanwhile
    if (!session)
        co_return std::nullopt;
    const std::optional<QString> paths[] = {archivePath("release/", candidate.releaseID),
                                            archivePath("release-group/", candidate.releaseGroupID)};
    for (const std::optional<QString> &path : paths) {
        if (!path)
            continue;
        const std::optional<QUrl> url =
            archiveURL(session->settings().coverArtBase, *path + QStringLiteral("/front-1200"));
        if (!url)
            continue;
        try {
            QCoro::Task<QByteArray> downloading = client.downloadImage(*url, stop);
            // The wait has to stay inside the try: the download's exception is rethrown by
            // `co_await`, and outside it would end the loop instead of leading to the next path.
            co_return co_await std::move(downloading);
        } catch (const Error &) {
            // This one is missing or unreadable; the next one may do.
        }
    }
    co_return std::nullopt;
}

} // namespace ripwell
