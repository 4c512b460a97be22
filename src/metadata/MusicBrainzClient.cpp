/*
 * Turns disc, search, release and genre questions into paced web requests and their answers into
 * candidates. Each operation builds a path and hands it to getWithRetry(), which calls get(); that
 * waits in waitForTurn(), sends through the session and has the body decoded on a worker. A static
 * function then shapes the decoded document without any network access. The line of waiting timers
 * and the time of the latest departure are shared by all requests and have no lock, so the client
 * must be used on its own thread. Coroutines check after a wait that the client still exists
 * before they touch its members.
 */
#include "metadata/MusicBrainzClient.h"

#include "engine/AfterWorker.h"
#include "engine/Cancellation.h"
#include "metadata/JsonReader.h"

#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <functional>
#include <variant>

namespace ripwell {

namespace {

// What the disc lookup and the release request ask to have in the same answer, so one request
// gives everything a candidate needs.
const QString kIncludes = QStringLiteral("artist-credits+recordings+release-groups+labels");
constexpr int kSearchLimit = 30;

bool isLineBreakOrBlank(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028
        || c == 0x2029;
}

// Reads an answer body (on a worker thread); a reading failure is handed back, not thrown.
template <typename Document>
std::variant<Document, DecodingError> decodeAnswer(QByteArray body)
{
    // As a plain value the error does not depend on how a QFuture carries exceptions between
    // threads; get() throws it again on the client's thread. Other exceptions are not caught here.
    try {
        return Document::fromJSON(body);
    } catch (const DecodingError &error) {
        return error;
    }
}

} // namespace

// The session is not owned. Once it is deleted `m_session` reads as null, and a request started
// after that ends in CancellationError.
MusicBrainzClient::MusicBrainzClient(HttpSession *session, QObject *parent) : QObject(parent), m_session(session)
{
}

MusicBrainzClient &MusicBrainzClient::shared()
{
    // Kept until the process ends, like the session it uses, and on the same thread.
    static MusicBrainzClient *client = [] {
        auto *made = new MusicBrainzClient(&HttpSession::shared());
        // An object can be moved only from the thread it lives on and only without a parent, so
        // this happens right after it is made.
        made->moveToThread(HttpSession::shared().thread());
        return made;
    }();
    return *client;
}

// Each waiting request puts a timer of its own in `m_waiting` and sleeps on it. A wake-up is only
// a hint: the loop checks cancellation, place in line and time again before it lets the request
// go.
QCoro::Task<> MusicBrainzClient::waitForTurn(std::stop_token stop)
{
    throwIfCancelled(stop);
    QPointer<MusicBrainzClient> self(this);
    QTimer wake;
    wake.setSingleShot(true);
    // A coarse timer may fire a few per cent early; the loop below also waits out what is left.
    wake.setTimerType(Qt::PreciseTimer);
    m_waiting.push_back(&wake);
    // List iterators stay valid while others join and leave, so this one can still remove the
    // entry later. The timer lives in this coroutine's frame, and the guard declared after it
    // takes the pointer out of the list before the timer is destroyed.
    const auto place = std::prev(m_waiting.end());
    // Whether this request leaves or gives up, the next in line is told at once: a request that
    // is cancelled while it waits holds up nobody behind it.
    const auto leaveLine = qScopeGuard([&] {
        // When the client is gone, its list is gone too and `place` points nowhere.
        if (self) {
            m_waiting.erase(place);
            wakeFirstInLine();
        }
    });
    // A stop may be requested from another thread, but a timer may be started only on its own. The
    // queued call crosses over, and Qt drops it if the timer has been destroyed by then. The loop
    // then wakes and throws.
    const std::stop_callback onStop(stop, [&wake] {
        QMetaObject::invokeMethod(
            &wake, [&wake] { wake.start(0); }, Qt::QueuedConnection);
    });

    for (;;) {
        throwIfCancelled(stop);
        const auto now = std::chrono::steady_clock::now();
        if (m_waiting.front() == &wake) {
            const auto due = m_lastSent + minimumInterval;
            if (now >= due)
                break;
            // With the latest request sent at 0 ms and the time now 400 ms, the wait is 700 ms.
            // Rounding up matters: a wait cut to whole milliseconds would end just before `due`
            // and send the loop round again.
            wake.start(std::chrono::ceil<std::chrono::milliseconds>(due - now));
        } else {
            // Not first in line: woken when those ahead leave or give up; the time set here only
            // bounds the wait in case that never comes.
            const auto ahead = std::distance(m_waiting.begin(), place);
            // With two requests ahead the wait is at most 3 × 1100 = 3300 ms before the loop looks
            // again.
            wake.start(minimumInterval * (ahead + 1));
        }
        co_await wake;
        if (!self)
            throw CancellationError();
    }
    // Set before the guard runs at the end of the scope, so the next in line, woken at once,
    // already sees the new time and waits out a full interval from it.
    m_lastSent = std::chrono::steady_clock::now();
}

// Starting the timer with 0 resumes the waiting coroutine from the event loop, not from inside the
// guard that calls this. It does not let the request go early, since the loop still checks the
// interval.
void MusicBrainzClient::wakeFirstInLine()
{
    if (!m_waiting.empty())
        m_waiting.front()->start(0);
}

// Makes one attempt. An empty result means that the service answered 404 or that no valid address
// could be built; other failures are thrown.
template <typename Document>
QCoro::Task<std::optional<Document>> MusicBrainzClient::get(QString path, std::stop_token stop)
{
    QPointer<MusicBrainzClient> self(this);
    HttpSession *session = m_session;
    if (!session)
        throw CancellationError();

    QCoro::Task<> turn = waitForTurn(stop);
    co_await std::move(turn);
    if (!self)
        throw CancellationError();

    // Base and path are joined as encoded text, so the percent sequences made by
    // escapedSearchText() are not encoded a second time.
    const QUrl url(session->settings().musicBrainzBase.toString(QUrl::FullyEncoded) + path, QUrl::TolerantMode);
    if (!url.isValid())
        co_return std::nullopt;

    HttpSession::Headers headers;
    headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    emit requestSent(url);
    QCoro::Task<HttpResponse> answering = session->get(url, headers, kMaxJSONBodyBytes, stop);
    const HttpResponse response = co_await std::move(answering);
    if (!self)
        throw CancellationError();
    // Must come before the general status check, which would turn "not found" into an error.
    if (response.status == 404)
        co_return std::nullopt;
    if (response.status != 200)
        throw LookupError(response.status);
    // An answer may be large; it is read on a worker so the main thread stays free.
    // GCC 12: see src/README.md, co_await
    using Decoded = std::variant<Document, DecodingError>;
    QFuture<Decoded> decoding = QtConcurrent::run(&decodeAnswer<Document>, response.body);
    QCoro::Task<Decoded> reading = afterWorker(std::move(decoding));
    Decoded decoded = co_await std::move(reading);
    if (!self)
        throw CancellationError();
    // Back on the client's thread, the reading failure becomes an exception again for the caller.
    if (const DecodingError *error = std::get_if<DecodingError>(&decoded))
        throw *error;
    co_return std::get<Document>(std::move(decoded));
}

// Makes at most two attempts, both through get(), so the second one joins the end of the line and
// is paced like a new request. If it fails, its error goes to the caller whatever the status.
template <typename Document>
QCoro::Task<std::optional<Document>> MusicBrainzClient::getWithRetry(QString path, std::stop_token stop)
{
    QPointer<MusicBrainzClient> self(this);
    bool overloaded = false;
    try {
        QCoro::Task<std::optional<Document>> asked = get<Document>(path, stop);
        co_return co_await std::move(asked);
    } catch (const LookupError &error) {
        if (error.status() != 503 && error.status() != 429)
            throw;
        // C++ does not allow co_await inside a handler, so the handler only lets execution go on
        // and the pause follows after it.
        overloaded = true;
    }
    Q_ASSERT(overloaded);
    QCoro::Task<> pause = sleepFor(retryDelay, stop);
    co_await std::move(pause);
    if (!self)
        throw CancellationError();
    QCoro::Task<std::optional<Document>> asked = get<Document>(path, stop);
    co_return co_await std::move(asked);
}

QCoro::Task<QList<ReleaseCandidate>> MusicBrainzClient::lookup(TOC toc, std::stop_token stop)
{
    // The table of contents goes along with the disc ID, so the answer may hold releases that
    // merely resemble the disc; lookupCandidates() tells the two cases apart.
    const QString path = QStringLiteral("/discid/") + toc.musicBrainzDiscID() + QStringLiteral("?toc=")
        + toc.musicBrainzTOC() + QStringLiteral("&inc=") + kIncludes + QStringLiteral("&fmt=json");
    QCoro::Task<std::optional<MBDiscResponse>> asked = getWithRetry<MBDiscResponse>(path, stop);
    const std::optional<MBDiscResponse> answer = co_await std::move(asked);
    if (!answer)
        co_return QList<ReleaseCandidate>();
    co_return lookupCandidates(*answer, toc);
}

QCoro::Task<QList<ReleaseCandidate>> MusicBrainzClient::search(QString text, qint64 trackCount, std::stop_token stop)
{
    // The text is escaped first, so an `&` or `#` typed by the user can't end the query: `AC/DC
    // live` is sent as `AC%2FDC%20live`.
    const QString path = QStringLiteral("/release?query=") + escapedSearchText(text)
        + QStringLiteral("&limit=%1&fmt=json").arg(kSearchLimit);
    QCoro::Task<std::optional<MBSearchResponse>> asked = getWithRetry<MBSearchResponse>(path, stop);
    const std::optional<MBSearchResponse> answer = co_await std::move(asked);
    if (!answer)
        co_return QList<ReleaseCandidate>();
    co_return searchCandidates(*answer, trackCount);
}

QCoro::Task<ReleaseCandidate> MusicBrainzClient::release(ReleaseCandidate candidate, qint64 trackCount,
                                                         qint64 firstTrackNumber, std::stop_token stop)
{
    // The ID becomes part of the request path, so anything that is not a MusicBrainz ID, such as
    // the `stub-` ID of a CD stub, must not get further.
    if (!candidate.releaseID || !isMusicBrainzID(*candidate.releaseID))
        co_return candidate;
    const QString path = QStringLiteral("/release/") + *candidate.releaseID + QStringLiteral("?inc=") + kIncludes
        + QStringLiteral("&fmt=json");
    QCoro::Task<std::optional<MBRelease>> asked = getWithRetry<MBRelease>(path, stop);
    const std::optional<MBRelease> answer = co_await std::move(asked);
    if (!answer)
        co_return candidate;
    co_return releaseCandidate(*answer, candidate, trackCount, firstTrackNumber);
}

QCoro::Task<std::optional<QString>> MusicBrainzClient::genre(QString releaseGroupID, std::stop_token stop)
{
    // The ID comes from an earlier answer; only a MusicBrainz ID goes into a request path.
    if (!isMusicBrainzID(releaseGroupID))
        co_return std::nullopt;
    const QString path = QStringLiteral("/release-group/") + releaseGroupID + QStringLiteral("?inc=genres&fmt=json");
    QCoro::Task<std::optional<MBGenreResponse>> asked = getWithRetry<MBGenreResponse>(path, stop);
    const std::optional<MBGenreResponse> answer = co_await std::move(asked);
    if (!answer)
        co_return std::nullopt;
    co_return mostVotedGenre(*answer);
}

// Handles two shapes of answer: a CD stub, with title and tracks at the top level, gives exactly
// one candidate; otherwise each release gives one candidate for each of its media that may be the
// disc.
QList<ReleaseCandidate> MusicBrainzClient::lookupCandidates(const MBDiscResponse &answer, const TOC &toc)
{
    const QString discID = toc.musicBrainzDiscID();

    if (answer.title && answer.tracks) {
        ReleaseCandidate stub;
        stub.id = QStringLiteral("stub-") + discID;
        stub.title = *answer.title;
        stub.artist = answer.artist.value_or(QString());
        stub.format = QStringLiteral("CD");
        stub.match = ReleaseCandidate::Match::stub;
        stub.trackCount = answer.tracks->size();
        // Stub tracks are numbered by their position, starting from 1.
        qint64 number = 1;
        for (const MBStubTrack &track : *answer.tracks)
            stub.tracks.append(TrackInfo{number++, track.title, track.artist.value_or(QString())});
        return {stub};
    }

    // One verdict for the whole answer: only when it carries the very ID asked for do its releases
    // count as exact.
    const auto match =
        answer.id && *answer.id == discID ? ReleaseCandidate::Match::exact : ReleaseCandidate::Match::similar;
    const QList<TOC::Track> audioTracks = toc.audioTracks();
    const qint64 audioCount = audioTracks.size();
    // A disc's first audio track need not be number 1, so the number is taken from the disc;
    // without audio tracks it falls back to 1.
    const qint64 firstTrackNumber = audioTracks.isEmpty() ? 1 : audioTracks.first().number;

    QList<ReleaseCandidate> candidates;
    for (const MBRelease &release : answer.releases.value_or(QList<MBRelease>())) {
        const QList<MBMedium> media = release.media.value_or(QList<MBMedium>());
        QList<MBMedium> chosen;
        // Media that list this disc ID win. Several may do so, and each then becomes a candidate.
        for (const MBMedium &medium : media) {
            const QList<MBMedium::Disc> discs = medium.discs.value_or(QList<MBMedium::Disc>());
            if (std::any_of(discs.cbegin(), discs.cend(), [&](const MBMedium::Disc &d) { return d.id == discID; }))
                chosen.append(medium);
        }
        // Without an ID match the track count decides: for a disc with 9 audio tracks and a
        // release with media of 12 and 9 tracks, the second medium is chosen.
        if (chosen.isEmpty()) {
            for (const MBMedium &medium : media) {
                if (mediumTrackCount(medium) == audioCount)
                    chosen.append(medium);
            }
        }
        // As a last resort the first medium stands in, so a release is left out only when it lists
        // no media at all.
        if (chosen.isEmpty() && !media.isEmpty())
            chosen.append(media.first());
        for (const MBMedium &medium : chosen)
            candidates.append(ReleaseCandidate::make(release, medium, media.size(), match, firstTrackNumber));
    }
    // Candidates with a front cover move ahead; the stable partition keeps the service's order
    // within both groups.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const ReleaseCandidate &c) { return c.hasFrontCover; });
    return candidates;
}

QList<ReleaseCandidate> MusicBrainzClient::searchCandidates(const MBSearchResponse &answer, qint64 trackCount)
{
    QList<ReleaseCandidate> candidates;
    for (const MBRelease &release : answer.releases.value_or(QList<MBRelease>())) {
        const QList<MBMedium> media = release.media.value_or(QList<MBMedium>());
        // Stays empty for a release without media, which still becomes a candidate here, unlike in
        // lookupCandidates().
        std::optional<MBMedium> medium;
        const auto matching = std::find_if(media.cbegin(), media.cend(),
                                           [&](const MBMedium &m) { return mediumTrackCount(m) == trackCount; });
        if (matching != media.cend())
            medium = *matching;
        else if (!media.isEmpty())
            medium = media.first();
        candidates.append(ReleaseCandidate::make(release, medium, media.size(), ReleaseCandidate::Match::search, 1));
    }
    // Runs after the media are chosen, because a candidate's track count depends on the medium it
    // was made from.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](const ReleaseCandidate &c) { return c.trackCount == trackCount; });
    return candidates;
}

ReleaseCandidate MusicBrainzClient::releaseCandidate(const MBRelease &release, const ReleaseCandidate &candidate,
                                                     qint64 trackCount, qint64 firstTrackNumber)
{
    const QList<MBMedium> media = release.media.value_or(QList<MBMedium>());
    const auto onDisc = [&](const MBMedium &m) { return m.position && *m.position == candidate.discNumber; };
    const auto fits = [&](const MBMedium &m) { return mediumTrackCount(m) == trackCount; };

    std::optional<MBMedium> medium;
    // Tried in order: right position and track count, then track count alone, then position alone.
    // For disc 2 with 9 tracks, a release with 9 tracks on medium 1 and 12 on medium 2 gives
    // medium 1, since the count outranks the position. If nothing passes, `medium` stays empty.
    const std::function<bool(const MBMedium &)> passes[] = {[&](const MBMedium &m) { return onDisc(m) && fits(m); },
                                                            fits, onDisc};
    for (const auto &pass : passes) {
        const auto found = std::find_if(media.cbegin(), media.cend(), pass);
        if (found != media.cend()) {
            medium = *found;
            break;
        }
    }

    ReleaseCandidate completed =
        ReleaseCandidate::make(release, medium, media.size(), candidate.match, firstTrackNumber);
    // Keeps the list selection on the candidate the user picked.
    completed.id = candidate.id;
    return completed;
}

std::optional<QString> MusicBrainzClient::mostVotedGenre(const MBGenreResponse &answer)
{
    if (!answer.genres || answer.genres->isEmpty())
        return std::nullopt;
    const MBGenreResponse::Genre *best = &answer.genres->first();
    for (const MBGenreResponse::Genre &genre : *answer.genres) {
        // A missing count is taken as 0, and only a strictly higher count replaces the best so
        // far. With counts 5, 8 and 8 the second genre wins, so ties go to the one listed first.
        if (genre.count.value_or(0) > best->count.value_or(0))
            best = &genre;
    }
    return capitalized(best->name);
}

QString MusicBrainzClient::escapedSearchText(const QString &text)
{
    QString escaped;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        char32_t codePoint = c.unicode();
        qsizetype length = 1;
        // QString holds UTF-16, so a character beyond U+FFFF takes two units, which must be
        // classified and encoded as one.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(c, text.at(i + 1));
            length = 2;
        } else if (c.isSurrogate()) {
            return QString();
        }
        const QString character = text.mid(i, length);
        switch (QChar::category(codePoint)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            // Letters outside ASCII stay readable here; QUrl encodes them when the address is
            // sent.
            escaped += character;
            break;
        default:
            // Each UTF-8 byte becomes `%` and two hex digits: `/` gives `%2F`, a tab `%09`, and
            // `…` the three groups `%E2%80%A6`. The cast to uchar keeps bytes above 7F from
            // turning negative.
            for (const char byte : character.toUtf8())
                escaped += QStringLiteral("%%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
            break;
        }
        // The loop itself adds 1, so this skips just the second half of a pair.
        i += length - 1;
    }
    return escaped;
}

QString MusicBrainzClient::capitalized(const QString &text)
{
    QString result;
    result.reserve(text.size());
    // Only blanks and line breaks set this again, so `hip hop` becomes `Hip Hop`, but `hip-hop`
    // becomes `Hip-hop` and `R&B` becomes `R&b`.
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = 1;
        // An unpaired surrogate is treated as a single character here and does not empty the
        // result, unlike in escapedSearchText().
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            length = 2;
        const QString character = text.mid(i, length);
        const char32_t codePoint =
            length == 2 ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : char32_t(text.at(i).unicode());
        if (isLineBreakOrBlank(codePoint)) {
            result += character;
            wordStart = true;
        } else {
            // Works on strings, not single characters, because upper case can be longer: `ß`
            // becomes `SS`.
            result += wordStart ? character.toUpper() : character.toLower();
            wordStart = false;
        }
        i += length - 1;
    }
    return result;
}

} // namespace ripwell
