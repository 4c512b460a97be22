#pragma once

#include "engine/TOC.h"
#include "metadata/HttpSession.h"
#include "metadata/LookupError.h"
#include "metadata/MusicBrainzTypes.h"
#include "metadata/ReleaseCandidate.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <list>
#include <optional>
#include <stop_token>

class QTimer;

namespace ripwell {

// Identifies discs and fetches album details from the MusicBrainz web service. Every request
// goes through one paced queue: requests leave at least `minimumInterval` apart, even when they
// are started together, and an overloaded service (503, 429) is asked once more after
// `retryDelay`. Lives on the main thread; waiting never blocks it.
//
// Every operation may throw LookupError (the service refused), URLError (transport, time-out,
// size limit), DecodingError (an answer that doesn't read) and CancellationError (`stop` was
// requested). Not found (404) is no error.
class MusicBrainzClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds minimumInterval{1100};
    static constexpr std::chrono::milliseconds retryDelay{2000};

    // A client that sends through `session` (its settings give the service's address).
    explicit MusicBrainzClient(HttpSession *session, QObject *parent = nullptr);

    // The application's client, made on first use (on the main thread) and kept for the run.
    static MusicBrainzClient &shared();

    // The releases that may hold the disc; empty when the service doesn't know it.
    QCoro::Task<QList<ReleaseCandidate>> lookup(TOC toc, std::stop_token stop = {});
    // Up to 30 releases found by free text; those with `trackCount` tracks first.
    QCoro::Task<QList<ReleaseCandidate>> search(QString text, qint64 trackCount, std::stop_token stop = {});
    // The candidate completed with the release's full details and tracks; unchanged for a CD stub
    // or a release the service no longer knows.
    QCoro::Task<ReleaseCandidate> release(ReleaseCandidate candidate, qint64 trackCount, qint64 firstTrackNumber,
                                          std::stop_token stop = {});
    // The release group's most-voted genre, capitalised; none when it has none.
    QCoro::Task<std::optional<QString>> genre(QString releaseGroupID, std::stop_token stop = {});

    // What the operations make of an answer.
    static QList<ReleaseCandidate> lookupCandidates(const MBDiscResponse &answer, const TOC &toc);
    static QList<ReleaseCandidate> searchCandidates(const MBSearchResponse &answer, qint64 trackCount);
    static ReleaseCandidate releaseCandidate(const MBRelease &release, const ReleaseCandidate &candidate,
                                             qint64 trackCount, qint64 firstTrackNumber);
    static std::optional<QString> mostVotedGenre(const MBGenreResponse &answer);

    // Percent-encodes every character of the search text that is not a letter, mark or number;
    // empty when the text can't be encoded (an unpaired surrogate).
    static QString escapedSearchText(const QString &text);
    // Every word (a run between blanks, tabs and line breaks) with its first character upper case
    // and the rest lower case.
    static QString capitalized(const QString &text);

signals:
    // A request leaves now, after its wait for its turn.
    void requestSent(const QUrl &url);

private:
    template <typename Document>
    QCoro::Task<std::optional<Document>> get(QString path, std::stop_token stop);
    template <typename Document>
    QCoro::Task<std::optional<Document>> getWithRetry(QString path, std::stop_token stop);
    // Returns when the request may leave: after every request started before it has left or given
    // up, and `minimumInterval` after the latest one really left.
    QCoro::Task<> waitForTurn(std::stop_token stop);
    void wakeFirstInLine();

    QPointer<HttpSession> m_session;
    // When the latest request really left; starts in the distant past, so the first request never
    // waits. A request that gives up never changes it.
    std::chrono::steady_clock::time_point m_lastSent = std::chrono::steady_clock::time_point::min();
    // The wake-up timers of the requests waiting for their turn, in the order they were started.
    std::list<QTimer *> m_waiting;
};

} // namespace ripwell
