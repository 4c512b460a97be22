/*
 * Runs HTTP GET requests on one network manager and gives the body and status to the awaiting
 * coroutine. In `get`, handlers on the reply collect the body and watch the size, the deadline and
 * the stop token; whichever limit is hit records its reason in a shared `Transfer` and aborts the
 * reply. After the wait, `get` looks at those reasons first and only then at Qt's own error, which
 * `transportError` turns into a `URLError`. `sleepFor` is a separate wait that the same kind of
 * stop token can end early. Both rely on a running event loop in their thread.
 */
#include "metadata/HttpSession.h"

#include "engine/Cancellation.h"
#include "platform/RipwellText.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <atomic>
#include <memory>

namespace ripwell {

namespace {

// What one transfer has seen so far; shared with the reply's signal handlers.
struct Transfer {
    QByteArray body;
    bool tooLarge = false;
    bool timedOut = false;
    // Atomic because the stop callback sets it on whichever thread requests the stop, while `get`
    // reads it on its own.
    std::atomic_bool cancelled = false;
};

// Expects that `get` has already ruled out its own aborts, which Qt also reports as
// `OperationCanceledError`. Qt's text is passed on only for handshake failures and for errors
// without a code of their own.
URLError transportError(QNetworkReply::NetworkError error, const QString &text)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // only the idle time-out cancels without us asking
        return URLError(URLErrorCode::timedOut);
    case QNetworkReply::HostNotFoundError:
        return URLError(URLErrorCode::cannotFindHost);
    case QNetworkReply::ConnectionRefusedError:
        return URLError(URLErrorCode::cannotConnectToHost);
    case QNetworkReply::RemoteHostClosedError:
        return URLError(URLErrorCode::networkConnectionLost);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return URLError(URLErrorCode::notConnectedToInternet);
    case QNetworkReply::SslHandshakeFailedError:
        return URLError(URLErrorCode::secureConnectionFailed, text);
    default:
        return URLError(URLErrorCode::unknown, text);
    }
}

} // namespace

// A detail follows the fixed message after a space, so `unknown` with "Bad proxy" reads "The
// request failed. Bad proxy".
URLError::URLError(Code code, QString detail)
    : CodedError(code, detail.isEmpty() ? messageFor(code) : messageFor(code) + u' ' + detail)
{
}

QString URLError::messageFor(Code code)
{
    // There is no default case, so a compiler that checks enum switches can point out a new code
    // without a message. `unknown` leaves the switch for the general text below.
    switch (code) {
    case Code::timedOut:
        return RipwellText::tr("The request timed out.");
    case Code::cannotFindHost:
        return RipwellText::tr("A server with the specified hostname could not be found.");
    case Code::cannotConnectToHost:
        return RipwellText::tr("Could not connect to the server.");
    case Code::networkConnectionLost:
        return RipwellText::tr("The network connection was lost.");
    case Code::notConnectedToInternet:
        return RipwellText::tr("The Internet connection appears to be offline.");
    case Code::secureConnectionFailed:
        return RipwellText::tr("A secure connection to the server couldn’t be made.");
    case Code::dataLengthExceedsMaximum:
        return RipwellText::tr("The server’s answer is larger than allowed.");
    case Code::badServerResponse:
        return RipwellText::tr("The server returned a bad response.");
    case Code::cannotDecodeContentData:
        return RipwellText::tr("The downloaded data couldn’t be decoded.");
    case Code::unknown:
        break;
    }
    return RipwellText::tr("The request failed.");
}

// The user agent is made from `m_settings`, not from the moved-from parameter, so `m_settings` has
// to stay declared before `m_userAgent`. The manager is a child of the session and therefore
// follows it to another thread.
HttpSession::HttpSession(ServiceSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_userAgent(userAgentString(m_settings.contact)),
      m_manager(new QNetworkAccessManager(this))
{
    // Nothing outlives the process: no disk cache is set, and requests neither send nor keep cookies.
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpSession::~HttpSession() = default;

HttpSession &HttpSession::shared()
{
    // Kept until the process ends, so that no request outlives its session. It belongs to the
    // main thread whichever thread asks first.
    static HttpSession *session = [] {
        auto *made = new HttpSession(ServiceSettings::application());
        // The session was just made on the calling thread, which is the only one allowed to move
        // it away. Without an application object it stays on that thread.
        if (QCoreApplication::instance())
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *session;
}

// Throws `CancellationError` for a stop and `URLError` for a failed transfer; an HTTP error status
// is returned, not thrown. It has to be called on the manager's thread, since Qt's network objects
// may be used only there.
QCoro::Task<HttpResponse> HttpSession::get(QUrl url, Headers headers, qint64 maxBodyBytes, std::stop_token stop)
{
    throwIfCancelled(stop);

    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", m_userAgent.toUtf8());
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // This limit starts anew whenever data moves, so it catches a silent server; one that keeps
    // sending slowly is caught by `deadline` below. Qt takes plain milliseconds here, and zero
    // turns the limit off.
    request.setTransferTimeout(int(m_settings.idleTimeout.count()));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    auto transfer = std::make_shared<Transfer>();
    QNetworkReply *reply = m_manager->get(request);
    // The reply goes when this coroutine ends, however it ends.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) {
        // Disconnecting comes first, so that the abort can't call the handlers below again. The
        // deletion is deferred because this may run from within one of the reply's own signals.
        r->disconnect();
        if (!r->isFinished())
            r->abort();
        r->deleteLater();
    });

    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [transfer, reply, maxBodyBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Refuses a body by its announced length before it is read: with a limit of 100, a length
        // of 101 aborts and 100 passes. The length of a redirect answer is ignored, since that
        // body isn't the one asked for.
        if (length.isValid() && length.toLongLong() > maxBodyBytes
            && !reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
            transfer->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [transfer, reply, maxBodyBytes] {
        transfer->body += reply->readAll();
        // The received bytes are counted too, because an answer may announce no length at all.
        if (transfer->body.size() > maxBodyBytes) {
            transfer->tooLarge = true;
            reply->abort();
        }
    });

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [transfer, reply] {
        transfer->timedOut = true;
        reply->abort();
    });
    // Started once and never restarted, so it bounds the whole request, redirects included.
    deadline.start(m_settings.requestTimeout);

    // Declared after `owner`, so it is unregistered before the reply goes; the abort itself runs
    // on the reply's thread.
    const std::stop_callback onStop(stop, [transfer, reply] {
        // The flag is set before the abort is queued, so `get` finds the reason when it resumes.
        // If the stop was requested already, this callback runs right here during registration.
        transfer->cancelled = true;
        QMetaObject::invokeMethod(
            reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    });

    if (!reply->isFinished())
        co_await reply;
    deadline.stop();

    // These checks come before Qt's error, or an abort for size or cancellation would be reported
    // as a time-out. A stop that arrives after the reply has finished still counts, and
    // cancellation wins over the other reasons.
    if (transfer->cancelled || stop.stop_requested())
        throw CancellationError();
    if (transfer->tooLarge)
        throw URLError(URLErrorCode::dataLengthExceedsMaximum);
    if (transfer->timedOut)
        throw URLError(URLErrorCode::timedOut);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 with a proper response gives error 203, above `ContentAccessDenied` (201), and goes on
    // to the return; an unknown host gives error 3 and is thrown.
    const QNetworkReply::NetworkError error = reply->error();
    // Errors below 200 are network and proxy failures; above, Qt reports an HTTP status that
    // came with a proper response, which the caller judges.
    if (error != QNetworkReply::NoError && (error < QNetworkReply::ContentAccessDenied || !status.isValid()))
        throw transportError(error, reply->errorString());

    // Bytes that no `readyRead` handler has taken yet are added here, which is why the limit is
    // checked once more.
    transfer->body += reply->readAll();
    if (transfer->body.size() > maxBodyBytes)
        throw URLError(URLErrorCode::dataLengthExceedsMaximum);
    co_return HttpResponse{status.isValid() ? status.toInt() : 0, std::move(transfer->body)};
}

// Waits at least `duration`, or throws `CancellationError` once a stop is requested. A zero or
// negative duration returns without waiting, unless the stop has already been requested.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration, std::stop_token stop)
{
    throwIfCancelled(stop);
    const auto until = std::chrono::steady_clock::now() + duration;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // A stop doesn't throw from here: it makes the timer fire at once, and the check after the
    // wait throws. The call is queued because a timer may be started only on its own thread, and
    // so it also takes effect after a `start` already under way in the loop.
    const std::stop_callback onStop(stop, [&timer] {
        QMetaObject::invokeMethod(
            &timer, [&timer] { timer.start(0); }, Qt::QueuedConnection);
    });
    // Even a precise timer may fire a little before the clock reaches its time; what is left is
    // waited out, so the wait is never short.
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
        // Rounded up, since a remainder of 0.4 ms would otherwise become 0 and make the loop spin;
        // it becomes 1 ms instead.
        timer.start(std::chrono::ceil<std::chrono::milliseconds>(until - now));
        co_await timer;
        throwIfCancelled(stop);
    }
}

} // namespace ripwell
