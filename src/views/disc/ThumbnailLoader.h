#pragma once

#include "metadata/ServiceSettings.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <memory>
#include <optional>

namespace ripwell {

class HttpSession;

// Loads the small preview pictures of one lookup sheet (release thumbnails, cover listings): one
// network session of its own, each address fetched once and kept for as long as the sheet
// lives, failures remembered so that a broken picture isn't asked for again. Addresses come from
// the services' answers, so only plain https addresses without user info (or addresses on the
// configured archive itself) are fetched, bodies are capped and pictures are decoded off the
// main thread under an allocation limit.
class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    // The largest picture body accepted.
    static constexpr qint64 kMaxBodyBytes = 20LL * 1024 * 1024;
    // Pictures are decoded no larger than this on their longer side.
    static constexpr int kMaxPixels = 500;

    enum class State { none, loading, loaded, failed };

    explicit ThumbnailLoader(QObject *parent = nullptr);
    ThumbnailLoader(const ServiceSettings &settings, QObject *parent);
    ~ThumbnailLoader() override;

    // Starts loading `url` unless it is loaded, loading or failed; a refused address fails at once.
    void request(const QUrl &url);
    State state(const QUrl &url) const;
    // The decoded picture of a loaded address; a null image otherwise.
    QImage image(const QUrl &url) const;

    // Whether an address may be fetched: https (or the scheme, host and port of the configured
    // archive), a host, no user name or password.
    static bool isAllowed(const QUrl &url, const QUrl &coverArtBase);

signals:
    // The address finished loading, as a picture or as a failure.
    void finished(const QUrl &url);

private:
    void fetch(QUrl url);
    void fail(const QUrl &url);

    // Shared with the requests under way, so that a request can finish after the sheet is gone.
    std::shared_ptr<HttpSession> m_session;
    QUrl m_coverArtBase;
    QHash<QUrl, QImage> m_images;
    QSet<QUrl> m_loading;
    QSet<QUrl> m_failed;
};

} // namespace ripwell
