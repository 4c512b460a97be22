#pragma once

#include "engine/Error.h"
#include "metadata/ServiceSettings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <stop_token>
#include <utility>

class QNetworkAccessManager;

namespace ripwell {

enum class URLErrorCode {
    timedOut,
    cannotFindHost,
    cannotConnectToHost,
    networkConnectionLost,
    notConnectedToInternet,
    secureConnectionFailed,
    dataLengthExceedsMaximum,
    badServerResponse,
    cannotDecodeContentData,
    unknown,
};

// A request that failed below the level of the service's answers: no connection, a time-out, a
// TLS failure, a body over its size limit, or (for downloads) an answer that is not what was asked.
class URLError : public CodedError<URLErrorCode> {
public:
    explicit URLError(Code code, QString detail = QString());
    static QString messageFor(Code code);
};

// What came back for a request: the HTTP status (0 when the answer was not an HTTP response)
// and the body as received.
struct HttpResponse {
    int status = 0;
    QByteArray body;
};

// The largest bodies accepted: a JSON answer, and a downloaded image.
inline constexpr qint64 kMaxJSONBodyBytes = 16 * 1024 * 1024;
inline constexpr qint64 kMaxImageBodyBytes = 64 * 1024 * 1024;

// The HTTP client shared by the MusicBrainz and Cover Art Archive clients: no disk cache, no
// cookies, the services' User-Agent on every request, TLS errors never ignored, redirects
// followed only to equally safe addresses. Lives on the main thread; a request suspends the
// calling coroutine and never blocks the thread.
class HttpSession : public QObject {
    Q_OBJECT
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    explicit HttpSession(ServiceSettings settings, QObject *parent = nullptr);
    ~HttpSession() override;

    // The application's session, made on first use (on the main thread) from the application's
    // settings, and kept for the run.
    static HttpSession &shared();

    const ServiceSettings &settings() const { return m_settings; }

    // A GET request with the User-Agent and `headers`. Throws URLError for transport failures,
    // time-outs and bodies larger than `maxBodyBytes`, CancellationError when `stop` is requested.
    // Any HTTP status comes back as a response; the caller decides what it means.
    QCoro::Task<HttpResponse> get(QUrl url, Headers headers, qint64 maxBodyBytes, std::stop_token stop = {});

private:
    ServiceSettings m_settings;
    QString m_userAgent;
    QNetworkAccessManager *m_manager;
};

// Suspends the calling coroutine for `duration` (on a monotonic clock, at least that long);
// throws CancellationError when `stop` is requested before or during the wait.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration, std::stop_token stop);

} // namespace ripwell
