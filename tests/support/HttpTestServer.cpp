/*
 * Serves scripted HTTP answers from a worker object on its own thread. The worker collects a
 * request, has `answerFor` record it and choose the answer, and sends that after its delay.
 * Scripts, counters and recorded requests are shared with the test's thread under `m_mutex`.
 * `listen` must succeed before `url` gives a usable address.
 */
#include "support/HttpTestServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// The part of the server that lives on its thread: the listening socket and the connections.
class HttpTestServer::Worker : public QObject {
public:
    explicit Worker(HttpTestServer *owner) : m_owner(owner) { m_clock.start(); }

    quint16 listen()
    {
        // Created here because this runs on the worker's thread, where the sockets must live. Port
        // 0 asks the system for a free port, so a returned 0 can only mean failure.
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &Worker::onConnection);
        return m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0;
    }

private:
    void onConnection()
    {
        // One signal can stand for several waiting connections, so the queue is drained.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    }

    void serve(QTcpSocket *socket)
    {
        // Taken before parsing and before waiting for the mutex. If a request comes in pieces, the
        // times are those of the piece that completes it.
        const qint64 arrival = m_clock.elapsed();
        const auto arrivedAt = std::chrono::steady_clock::now();
        // Requests here carry no body: everything up to the blank line is the request.
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // An incomplete request is kept on its socket until more bytes arrive.
            socket->setProperty("buffer", buffer);
            return;
        }
        socket->setProperty("buffer", QByteArray());

        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // `value` returns an empty item for a missing part, so a malformed request line doesn't
        // index out of range.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.arrivalMs = arrival;
        request.arrivedAt = arrivedAt;
        request.method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        // Splitting comes before decoding, so an encoded %3F stays in the path: "/a%20b?x=1" gives
        // path "/a b" and query "x=1".
        const qsizetype queryStart = target.indexOf('?');
        request.path = QUrl::fromPercentEncoding(target.left(queryStart < 0 ? target.size() : queryStart));
        request.query = queryStart < 0 ? QString() : QString::fromLatin1(target.mid(queryStart + 1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Trimming removes the "\r" left by splitting at "\n". A repeated header keeps its
            // last value.
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // The answer is chosen before the delay, so a slow answer doesn't change which one the
        // next request gets.
        const Answer answer = m_owner->answerFor(std::move(request));

        QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " Scripted\r\n";
        for (const auto &[name, value] : answer.headers)
            response += name + ": " + value + "\r\n";
        response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
        response += answer.body;

        // The socket deletes itself on disconnecting, which can happen during the delay; the
        // guarded pointer then becomes null.
        QPointer<QTcpSocket> peer = socket;
        QTimer::singleShot(answer.delay, this, [peer, response] {
            if (!peer || peer->state() != QAbstractSocket::ConnectedState)
                return;
            peer->write(response);
            // Closes only after the pending bytes have been written.
            peer->disconnectFromHost();
        });
    }

    HttpTestServer *m_owner;
    QTcpServer *m_server = nullptr;
    QElapsedTimer m_clock;
};

HttpTestServer::Answer HttpTestServer::Answer::json(QByteArray body, int status)
{
    Answer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = std::move(body);
    return answer;
}

HttpTestServer::Answer HttpTestServer::Answer::withStatus(int status)
{
    Answer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "text/plain"}};
    answer.body = "status " + QByteArray::number(status);
    return answer;
}

HttpTestServer::HttpTestServer(QObject *parent) : QObject(parent)
{
    // Has no parent, because QObject refuses to move an object with a parent to another thread.
    m_worker = new Worker(this);
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

HttpTestServer::~HttpTestServer()
{
    m_thread.quit();
    // The worker uses this object's members, so its thread must have ended before they are
    // destroyed.
    m_thread.wait();
}

bool HttpTestServer::listen()
{
    // Blocks until the worker has set `m_port`. Calling this on the worker's own thread would
    // deadlock.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
    return m_port != 0;
}

QUrl HttpTestServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void HttpTestServer::setAnswers(const QString &path, QList<Answer> answers)
{
    const QMutexLocker lock(&m_mutex);
    m_answers.insert(path, std::move(answers));
    // Restarts the count, so a new script begins with its first answer.
    m_served.remove(path);
}

QList<HttpTestServer::Request> HttpTestServer::requests() const
{
    const QMutexLocker lock(&m_mutex);
    return m_requests;
}

QList<HttpTestServer::Request> HttpTestServer::requests(const QString &path) const
{
    const QMutexLocker lock(&m_mutex);
    QList<Request> matching;
    for (const Request &request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

void HttpTestServer::clear()
{
    // Forgets scripts and records, but the server keeps listening on the same port.
    const QMutexLocker lock(&m_mutex);
    m_answers.clear();
    m_served.clear();
    m_requests.clear();
}

HttpTestServer::Answer HttpTestServer::answerFor(Request request)
{
    const QMutexLocker lock(&m_mutex);
    const QString path = request.path;
    m_requests.append(std::move(request));
    const auto it = m_answers.constFind(path);
    // A request for an unscripted path has already been recorded by this point.
    if (it == m_answers.cend() || it->isEmpty())
        return Answer::withStatus(404);
    // A path not served yet counts as 0. With two answers, successive requests get items 0, 1, 1
    // and so on.
    const int index = m_served.value(path);
    m_served.insert(path, index + 1);
    return it->at(qMin<qsizetype>(index, it->size() - 1));
}

QByteArray HttpTestServer::fixture(const QString &relativePath)
{
    QFile file(QStringLiteral(RIPWELL_TEST_FIXTURES_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test fixture %s", qPrintable(relativePath));
    return file.readAll();
}
