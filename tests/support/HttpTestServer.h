#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <memory>
#include <utility>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on the loopback interface for tests of the web clients. It answers each
// path with scripted answers (status, headers, body, delay) and records every request it gets:
// method, path, query, headers and when it arrived. Each answer closes its connection. The server
// runs on a thread of its own, so the arrival times it records don't depend on what the test's
// thread is busy with.
class HttpTestServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        std::chrono::milliseconds delay{0}; // before the answer is written

        static Answer json(QByteArray body, int status = 200);
        static Answer withStatus(int status);
    };

    struct Request {
        QByteArray method;
        QString path;                                    // decoded, without the query
        QString query;                                   // as sent (percent-encoded), without "?"
        QHash<QByteArray, QByteArray> headers;           // names in lower case
        qint64 arrivalMs = 0;                            // monotonic, since the server started
        std::chrono::steady_clock::time_point arrivedAt; // the same moment on the clients' clock
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    };

    explicit HttpTestServer(QObject *parent = nullptr);
    ~HttpTestServer() override;

    // Listens on 127.0.0.1 at a free port; false when that fails.
    bool listen();
    // "http://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString &path = QString()) const;

    // Answers `path` with `answers` in turn; the last one repeats. A path without answers gets 404.
    void setAnswers(const QString &path, QList<Answer> answers);
    void setAnswer(const QString &path, Answer answer) { setAnswers(path, {std::move(answer)}); }

    QList<Request> requests() const;
    QList<Request> requests(const QString &path) const;
    void clear();

    // The contents of a file under tests/fixtures.
    static QByteArray fixture(const QString &relativePath);

private:
    class Worker;

    // Records the request and picks its answer (called on the server's thread).
    Answer answerFor(Request request);

    QThread m_thread;
    Worker *m_worker = nullptr; // lives on m_thread
    quint16 m_port = 0;

    mutable QMutex m_mutex;
    QHash<QString, QList<Answer>> m_answers;
    QHash<QString, int> m_served;
    QList<Request> m_requests;
};
