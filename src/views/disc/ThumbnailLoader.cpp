/*
 * Downloads pictures by address and keeps the decoded results in memory. A request marks the
 * address as loading and starts a detached coroutine, which downloads the body, hands decoding to
 * a worker thread and then files the address as loaded or failed. An address leaves the loading
 * set before finished() is emitted, so a slot that asks for state() or image() sees the final
 * answer.
 */
#include "views/disc/ThumbnailLoader.h"

#include "engine/AfterWorker.h"
#include "metadata/HttpSession.h"
#include "views/kit/covers/ImageDecoding.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent>

#include <QCoroTask>

namespace ripwell {

ThumbnailLoader::ThumbnailLoader(QObject *parent) : ThumbnailLoader(ServiceSettings::application(), parent)
{
}

// The deleter uses deleteLater() because the last reference may go away inside a coroutine that
// was resumed from the session's own work, where deleting at once could pull the object from under
// its caller.
ThumbnailLoader::ThumbnailLoader(const ServiceSettings &settings, QObject *parent)
    : QObject(parent), m_session(new HttpSession(settings), [](HttpSession *session) { session->deleteLater(); }),
      m_coverArtBase(settings.coverArtBase)
{
}

ThumbnailLoader::~ThumbnailLoader() = default;

// Ports are compared as written: an address without a port reports -1 and doesn't match a
// configured base that spells out 80.
bool ThumbnailLoader::isAllowed(const QUrl &url, const QUrl &coverArtBase)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // The archive's own address is a setting (a local server in the tests), not outside input.
    return url.scheme() == coverArtBase.scheme() && url.host() == coverArtBase.host()
        && url.port() == coverArtBase.port();
}

ThumbnailLoader::State ThumbnailLoader::state(const QUrl &url) const
{
    if (m_images.contains(url))
        return State::loaded;
    if (m_loading.contains(url))
        return State::loading;
    if (m_failed.contains(url))
        return State::failed;
    return State::none;
}

QImage ThumbnailLoader::image(const QUrl &url) const
{
    return m_images.value(url);
}

void ThumbnailLoader::request(const QUrl &url)
{
    if (state(url) != State::none)
        return;
    if (!isAllowed(url, m_coverArtBase)) {
        // A refused address emits finished() before request() returns, so callers must be
        // connected first.
        fail(url);
        return;
    }
    // Marked before fetch(), since the coroutine starts running inside that call and removes the
    // mark when it ends.
    m_loading.insert(url);
    fetch(url);
}

void ThumbnailLoader::fail(const QUrl &url)
{
    m_loading.remove(url);
    m_failed.insert(url);
    emit finished(url);
}

void ThumbnailLoader::fetch(QUrl url)
{
    // Fire and forget: the coroutine checks that the loader still exists after every wait.
    [](QPointer<ThumbnailLoader> self, std::shared_ptr<HttpSession> session, QUrl url) -> QCoro::Task<> {
        QByteArray body;
        try {
            QCoro::Task<HttpResponse> asking = session->get(url, {}, kMaxBodyBytes);
            const HttpResponse response = co_await std::move(asking);
            // Other statuses leave the body empty, as an exception does, and both end in fail()
            // below.
            if (response.status == 200)
                body = response.body;
        } catch (...) {
            body.clear();
        }
        if (!self)
            co_return;
        QImage image;
        if (!body.isEmpty()) {
            // GCC 12: see src/README.md, co_await
            QFuture<QImage> decoded = QtConcurrent::run([body] { return decodeThumbnail(body, kMaxPixels); });
            QCoro::Task<QImage> decoding = afterWorker(std::move(decoded));
            image = co_await std::move(decoding);
            if (!self)
                co_return;
        }
        // A null image stands for an empty body as well as for data that couldn't be decoded.
        if (image.isNull()) {
            self->fail(url);
            co_return;
        }
        self->m_loading.remove(url);
        self->m_images.insert(url, image);
        emit self->finished(url);
    }(QPointer<ThumbnailLoader>(this), m_session, std::move(url));
}

} // namespace ripwell
