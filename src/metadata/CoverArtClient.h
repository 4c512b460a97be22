#pragma once

#include "metadata/HttpSession.h"
#include "metadata/ReleaseCandidate.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stop_token>

namespace ripwell {

// One cover offered to the user. Its identity in lists is `imageURL`.
struct CoverOption {
    QUrl thumbnailURL; // shown in the cover grid (a reduced size where the archive has one)
    QUrl imageURL;     // the full image, downloaded when the cover is chosen
    QString source;    // "This Release" or "This Album"

    bool operator==(const CoverOption &) const = default;
    const QUrl &id() const { return imageURL; }
};

size_t qHash(const CoverOption &option, size_t seed = 0) noexcept;

// Fetches covers from the Cover Art Archive. Uses the HTTP session and User-Agent of the
// MusicBrainz client, but not its pacing: these requests are neither paced nor retried. A client
// is a small handle; an operation keeps what it needs, so the handle may go while it runs.
class CoverArtClient {
public:
    // The archive's listing of the images held for a release or release group.
    struct CAAResponse {
        struct Image {
            struct Thumbnails {
                std::optional<QString> small;
                std::optional<QString> large;
                std::optional<QString> size500; // key "500"
                bool operator==(const Thumbnails &) const = default;
            };
            QString image;
            std::optional<bool> front;
            std::optional<Thumbnails> thumbnails;
            bool operator==(const Image &) const = default;
        };
        QList<Image> images;

        bool operator==(const CAAResponse &) const = default;
        // Read by the strict rules of the MusicBrainz answers; throws DecodingError.
        static CAAResponse fromJSON(const QByteArray &body);
    };

    explicit CoverArtClient(HttpSession *session);
    // The client on the application's session.
    static CoverArtClient shared();

    // The front covers held for the candidate's release, then for its release group (an image
    // listed by both keeps its release entry). Never fails; empty when there are none.
    QCoro::Task<QList<CoverOption>> covers(ReleaseCandidate candidate, std::stop_token stop = {}) const;
    // The image at `url`, when it is an image whose pixel size can be read. Throws URLError
    // (badServerResponse for a status other than 200, cannotDecodeContentData for data that is no
    // image, or the transport failure) or CancellationError.
    QCoro::Task<QByteArray> downloadImage(QUrl url, std::stop_token stop = {}) const;
    // The release's 1200-pixel front image, else the release group's; none when neither comes.
    // Never fails.
    QCoro::Task<std::optional<QByteArray>> frontCover(ReleaseCandidate candidate, std::stop_token stop = {}) const;
    // The front images of one listing ("release/<id>" or "release-group/<id>") as options of
    // `source`. Never fails; empty without a path.
    QCoro::Task<QList<CoverOption>> listing(std::optional<QString> path, QString source,
                                            std::stop_token stop = {}) const;

    // The option of one listed image: https addresses of the full image and of its 500-pixel (else
    // large) thumbnail; none when either address doesn't read.
    static std::optional<CoverOption> option(const CAAResponse::Image &image, const QString &source);

    static QString thisReleaseSource();
    static QString thisAlbumSource();

private:
    QPointer<HttpSession> m_session;
};

} // namespace ripwell
