/*
 * Leads the choice of an album from release candidates through covers to a commit. A search fills
 * the candidates and selects the first, a new selection fetches missing tracks, showCovers() lists
 * covers, and commit() writes release and cover to the application model before finish() confirms
 * them. The requests run as coroutines that may resume after this model was deleted or a newer
 * request began. After the wait they therefore check a QPointer to the model, together with a
 * generation number or a stop token, before they touch members.
 */
#include "app/LookupModel.h"

#include "app/AppModel.h"
#include "engine/Artwork.h"
#include "engine/Cancellation.h"
#include "engine/Error.h"
#include "metadata/MusicBrainzClient.h"
#include "platform/FileDialogs.h"
#include "platform/LocalPaths.h"
#include "platform/RipwellText.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>

namespace ripwell {

LookupModel::LookupModel(const AudioDisc &disc, AppModel *app, bool startsRip,
                         const std::optional<QList<ReleaseCandidate>> &prefetchedCandidates, QObject *parent)
    : QObject(parent), m_startsRip(startsRip), m_app(app), m_disc(disc)
{
    if (app) {
        // The album's present picture starts as the custom cover, so a commit without another
        // choice hands the same picture back.
        m_customCover = app->coverData();
        m_query = app->album().title;
    }
    // An empty prefetched list counts as none and leads to a lookup.
    if (prefetchedCandidates && !prefetchedCandidates->isEmpty()) {
        m_candidates = *prefetchedCandidates;
        rememberDiscMatches(m_candidates);
        // The candidate whose release the album already carries: committing it again would
        // throw away the user's edits.
        std::optional<QString> matched;
        const std::optional<QString> albumRelease = app ? app->album().releaseID : std::nullopt;
        if (albumRelease) {
            for (const ReleaseCandidate &candidate : m_candidates) {
                if (candidate.releaseID && *candidate.releaseID == *albumRelease) {
                    matched = candidate.id;
                    break;
                }
            }
        }
        // Selecting looks the id up in m_candidates and may start a track fetch, so the list must
        // be filled first. Without a match the first candidate is selected but not marked as
        // applied, and commit() will apply it.
        setSelectedID(matched ? matched : std::optional<QString>(m_candidates.first().id));
        m_appliedCandidateID = matched;
    } else {
        // The task is not awaited: the coroutine starts at once and goes on by itself after its
        // first wait.
        lookUp();
    }
}

LookupModel::~LookupModel()
{
    // The coroutines hold tokens that share state with these sources, so the request still reaches
    // them once the model is gone. Searches and cover listings have no token and notice the
    // deletion through their QPointer.
    m_commitStop.request_stop();
    if (m_tracksTask)
        m_tracksTask->request_stop();
}

// --- Setters ---------------------------------------------------------------------------------------

void LookupModel::setStepQuietly(Step step)
{
    if (m_step == step)
        return;
    m_step = step;
    emit stepChanged();
}

void LookupModel::setStep(Step step)
{
    // Setting the current step again does not stop a commit.
    if (m_isCommitting && step != m_step)
        cancelCommit();
    setStepQuietly(step);
}

void LookupModel::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
}

void LookupModel::setCandidates(const QList<ReleaseCandidate> &candidates)
{
    if (m_candidates == candidates)
        return;
    m_candidates = candidates;
    emit candidatesChanged();
}

void LookupModel::setIsSearching(bool value)
{
    if (m_isSearching == value)
        return;
    m_isSearching = value;
    emit isSearchingChanged();
}

void LookupModel::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void LookupModel::setSelectedID(const std::optional<QString> &id)
{
    // An unchanged id returns here, so a track fetch already running for it is not restarted.
    if (m_selectedID == id)
        return;
    m_selectedID = id;
    emit selectedIDChanged();
    loadTracksForSelection();
}

void LookupModel::setCovers(const QList<CoverOption> &covers)
{
    if (m_covers == covers)
        return;
    m_covers = covers;
    emit coversChanged();
}

void LookupModel::setIsLoadingCovers(bool value)
{
    if (m_isLoadingCovers == value)
        return;
    m_isLoadingCovers = value;
    emit isLoadingCoversChanged();
}

void LookupModel::setSelectedCover(const std::optional<CoverOption> &cover)
{
    if (m_selectedCover == cover)
        return;
    m_selectedCover = cover;
    emit selectedCoverChanged();
}

void LookupModel::setCustomCover(const std::optional<QByteArray> &cover)
{
    if (m_customCover == cover)
        return;
    m_customCover = cover;
    emit customCoverChanged();
}

void LookupModel::setCurrentCoverInList(const std::optional<CoverOption> &cover)
{
    if (m_currentCoverInList == cover)
        return;
    m_currentCoverInList = cover;
    emit currentCoverInListChanged();
}

void LookupModel::setIsCommitting(bool value)
{
    if (m_isCommitting == value)
        return;
    m_isCommitting = value;
    emit isCommittingChanged();
}

// Returns a copy, which callers can keep across a wait while the list is replaced. An id that is
// no longer in the list gives nothing, just like no selection.
std::optional<ReleaseCandidate> LookupModel::selectedCandidate() const
{
    if (!m_selectedID)
        return std::nullopt;
    for (const ReleaseCandidate &candidate : m_candidates) {
        if (candidate.id == *m_selectedID)
            return candidate;
    }
    return std::nullopt;
}

qint64 LookupModel::firstTrackNumber() const
{
    // A disc without tracks counts from 1.
    return m_disc.tracks.isEmpty() ? 1 : m_disc.tracks.first().number;
}

// --- Lookup and search -------------------------------------------------------------------------------

QCoro::Task<> LookupModel::lookUp()
{
    return runSearch(std::nullopt);
}

QCoro::Task<> LookupModel::search()
{
    const QString text = m_query.trimmed();
    if (text.isEmpty())
        return runSearch(std::nullopt);
    return runSearch(text);
}

QCoro::Task<> LookupModel::runSearch(std::optional<QString> text)
{
    QPointer<LookupModel> self(this);
    QPointer<AppModel> app = m_app;
    if (!app)
        co_return;
    // A newer lookup or search makes this one's answer stale; only the newest writes the model.
    const quint64 generation = ++m_searchGeneration;
    setIsSearching(true);
    setErrorMessage(std::nullopt);

    MusicBrainzClient &client = app->musicBrainz();
    // These copies live in the coroutine's frame and stay valid if the model is deleted during the
    // wait.
    const TOC toc = m_disc.toc;
    const qint64 trackCount = m_disc.tracks.size();
    std::optional<QList<ReleaseCandidate>> found;
    std::optional<QString> failure;
    try {
        // GCC 12: see src/README.md, co_await
        QCoro::Task<QList<ReleaseCandidate>> asking = text ? client.search(*text, trackCount) : client.lookup(toc);
        found = co_await std::move(asking);
    } catch (const Error &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // The model pointer is tested first, since the generation is a member. An outdated search
    // leaves the searching flag alone, because the newer search has set it and will clear it.
    if (!self || generation != m_searchGeneration)
        co_return;
    if (found && !text) {
        rememberDiscMatches(*found);
    } else if (found) {
        // A text search can find a release that a disc lookup matched earlier. The remembered
        // match then replaces the plain search mark; a release not remembered keeps its own.
        for (ReleaseCandidate &candidate : *found) {
            if (candidate.match == ReleaseCandidate::Match::search && candidate.releaseID)
                candidate.match = m_discMatches.value(*candidate.releaseID, candidate.match);
        }
    }
    if (found) {
        // The list goes in before the selection, which looks its candidate up there. An empty
        // answer clears the selection, while a failure leaves the old candidates and selection
        // beside the error message.
        setCandidates(*found);
        setSelectedID(found->isEmpty() ? std::nullopt : std::optional<QString>(found->first().id));
    } else {
        setErrorMessage(failure);
    }
    setIsSearching(false);
}

void LookupModel::rememberDiscMatches(const QList<ReleaseCandidate> &candidates)
{
    // Matches add up over several lookups, and a later match for the same release replaces the
    // earlier one. A candidate without a release id has no key to be remembered by.
    for (const ReleaseCandidate &candidate : candidates) {
        if (candidate.releaseID && candidate.match != ReleaseCandidate::Match::search)
            m_discMatches.insert(*candidate.releaseID, candidate.match);
    }
}

// --- Track list of the chosen candidate ---------------------------------------------------------------

void LookupModel::loadTracksForSelection()
{
    // Stopped even when the new choice needs no fetch, so a late answer for the old choice is
    // dropped.
    if (m_tracksTask) {
        m_tracksTask->request_stop();
        m_tracksTask.reset();
    }
    const std::optional<ReleaseCandidate> candidate = selectedCandidate();
    // A candidate that already has tracks needs no request, and one without a release id cannot be
    // asked for.
    if (!candidate || !candidate->tracks.isEmpty() || !candidate->releaseID || !m_app)
        return;
    // A stop source cannot be used again after a stop request, so a new fetch gets a new one.
    m_tracksTask.emplace();
    fetchTracks(*candidate, m_disc.tracks.size(), firstTrackNumber(), m_tracksTask->get_token());
}

// The candidate is taken by value: a reference into the list could dangle once a search replaces
// the list during the wait.
QCoro::Task<> LookupModel::fetchTracks(ReleaseCandidate candidate, qint64 trackCount, qint64 firstTrack,
                                       std::stop_token stop)
{
    QPointer<LookupModel> self(this);
    QPointer<AppModel> app = m_app;
    if (!app)
        co_return;
    std::optional<ReleaseCandidate> result;
    try {
        QCoro::Task<ReleaseCandidate> fetching = app->musicBrainz().release(candidate, trackCount, firstTrack, stop);
        result = co_await std::move(fetching);
    } catch (const std::exception &) {
        // The candidate stays without tracks; the commit fetches them again.
        co_return;
    }
    if (!self || stop.stop_requested() || !result)
        co_return;
    // Found again by id and not by a remembered index, because a search may have reordered or
    // replaced the list meanwhile. If the id is gone, the tracks are dropped.
    for (int i = 0; i < m_candidates.size(); ++i) {
        if (m_candidates[i].id == candidate.id) {
            if (m_candidates[i] != *result) {
                m_candidates[i] = *result;
                emit candidateChanged(i);
                emit candidatesChanged();
            }
            break;
        }
    }
}

// --- Covers --------------------------------------------------------------------------------------------

void LookupModel::showCovers()
{
    setStepQuietly(Step::cover);
    // Raised even when no candidate is chosen, so a listing still running for an earlier choice
    // cannot fill the covers afterwards.
    const quint64 generation = ++m_coversGeneration;
    const std::optional<ReleaseCandidate> candidate = selectedCandidate();
    if (!candidate) {
        // Entering the details by hand: no listing, and no listed cover chosen for another
        // release stays chosen where the user can't see it.
        setCovers({});
        setSelectedCover(std::nullopt);
        setIsLoadingCovers(false);
        return;
    }
    setIsLoadingCovers(true);
    // Emptied before the request, so the covers of the previous release don't show while the new
    // ones load.
    setCovers({});
    listCovers(*candidate, generation);
}

QCoro::Task<> LookupModel::listCovers(ReleaseCandidate candidate, quint64 generation)
{
    QPointer<LookupModel> self(this);
    QPointer<AppModel> app = m_app;
    if (!app) {
        setIsLoadingCovers(false);
        co_return;
    }
    // The client object is held in the coroutine's frame and so lasts through the wait.
    const CoverArtClient client = app->coverArt();
    QCoro::Task<QList<CoverOption>> listing = client.covers(candidate);
    const QList<CoverOption> covers = co_await std::move(listing);
    if (!self || generation != m_coversGeneration)
        co_return;
    setCovers(covers);
    // With a picture at hand, its tile is merely marked in the list and nothing is downloaded for
    // it. Without one, the first listed cover becomes the choice, which commit() then downloads.
    if (m_customCover) {
        setCurrentCoverInList(matchingCurrentCover(covers, candidate));
    } else {
        setCurrentCoverInList(std::nullopt);
        setSelectedCover(covers.isEmpty() ? std::nullopt : std::optional<CoverOption>(covers.first()));
    }
    setIsLoadingCovers(false);
}

std::optional<CoverOption> LookupModel::matchingCurrentCover(const QList<CoverOption> &covers,
                                                             const ReleaseCandidate &candidate) const
{
    if (!m_app || !m_app->coverOrigin())
        return std::nullopt;
    const CoverOrigin &origin = *m_app->coverOrigin();
    // A picked cover is recognised by its address. An automatic one is recognised by its release
    // and taken to be the first cover listed.
    switch (origin.kind) {
    case CoverOrigin::Kind::picked:
        for (const CoverOption &cover : covers) {
            if (cover.imageURL == origin.url)
                return cover;
        }
        return std::nullopt;
    case CoverOrigin::Kind::automatic:
        if (origin.releaseID == candidate.releaseID && !covers.isEmpty())
            return covers.first();
        return std::nullopt;
    }
    return std::nullopt;
}

bool LookupModel::selectCover(const CoverOption &cover) const
{
    // An explicit choice hides the mark of the current cover: with A current and B selected, this
    // is true for B and false for A.
    if (m_selectedCover)
        return *m_selectedCover == cover;
    return m_currentCoverInList && *m_currentCoverInList == cover;
}

void LookupModel::useListCover(const CoverOption &cover)
{
    // Choosing the cover the album already has clears the selection, so commit() uses the bytes in
    // m_customCover and downloads nothing. If those bytes were removed, the cover is selected like
    // any other and downloaded again.
    if (m_currentCoverInList && *m_currentCoverInList == cover && m_customCover)
        setSelectedCover(std::nullopt);
    else
        setSelectedCover(cover);
}

std::optional<QByteArray> LookupModel::readImageFile(const QString &path, qint64 maxBytes)
{
    QFile file;
    if (!openFile(file, path, QIODevice::ReadOnly))
        return std::nullopt;
    // Checked before reading, so an oversized file is not loaded into memory. With the default
    // limit, 52,428,800 bytes pass and one more is refused.
    if (file.size() > maxBytes)
        return std::nullopt;
    // Read one byte past the limit, so a file that grew since its size was asked is caught too.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.isEmpty() || bytes.size() > maxBytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A small file may claim an enormous picture; the allocation limit refuses to decode it.
    reader.setAllocationLimit(kArtworkAllocationLimitMB);
    // Decoding serves just as a test; the caller gets the file's original bytes, not a re-encoded
    // picture.
    if (reader.read().isNull())
        return std::nullopt;
    return bytes;
}

void LookupModel::chooseCustomCover()
{
    if (!m_app)
        return;
    FileDialogs::ImageRequest request;
    request.title = RipwellText::tr("Choose an Image");
    request.acceptLabel = RipwellText::tr("Use Image");
    const std::optional<QString> path = m_app->fileDialogs().chooseImage(request);
    if (!path)
        return;
    // A dismissed dialog or an unreadable image leaves the earlier cover choice as it was.
    const std::optional<QByteArray> bytes = readImageFile(*path);
    if (!bytes)
        return;
    setCustomCover(bytes);
    // commit() looks at the selected cover before the custom one, so a selection left here would
    // win over the file. Clearing the current cover below makes commit() drop the old cover origin
    // too.
    setSelectedCover(std::nullopt);
    setCurrentCoverInList(std::nullopt);
}

// --- Commit and finish ---------------------------------------------------------------------------------

void LookupModel::cancelCommit()
{
    // The stopped commit returns without touching the flag, so it is cleared here. A release that
    // was applied before the stop stays applied.
    m_commitStop.request_stop();
    setIsCommitting(false);
}

QCoro::Task<> LookupModel::commit()
{
    QPointer<LookupModel> self(this);
    QPointer<AppModel> app = m_app;
    if (!app)
        co_return;
    // Each commit has its own token; Cancel or Back stop it before it applies anything more.
    m_commitStop.request_stop();
    m_commitStop = std::stop_source();
    const std::stop_token stop = m_commitStop.get_token();
    // Tests the model first and needs no member, so it can be called after a wait even when the
    // model is gone.
    const auto stopped = [&] { return !self || !app || stop.stop_requested(); };
    setIsCommitting(true);

    const std::optional<ReleaseCandidate> chosen = selectedCandidate();
    // Skipped when nothing is chosen, as with details typed by hand, or when this candidate was
    // applied before; applying it again would overwrite edits.
    if (chosen && chosen->id != m_appliedCandidateID) {
        ReleaseCandidate toApply = *chosen;
        if (chosen->tracks.isEmpty() && chosen->releaseID) {
            try {
                QCoro::Task<ReleaseCandidate> fetching =
                    app->musicBrainz().release(*chosen, m_disc.tracks.size(), firstTrackNumber(), stop);
                toApply = co_await std::move(fetching);
            } catch (const std::exception &) {
                // Applied without tracks; the user can type them.
                toApply = *chosen;
            }
            // Follows the catch as well, so a fetch that ended with an exception because of a stop
            // does not get its fallback applied.
            if (stopped())
                co_return;
        }
        app->applyRelease(toApply);
        // Remembered before the cover is handled: if the download fails, the next commit() goes
        // straight to the cover.
        m_appliedCandidateID = chosen->id;
    }

    if (m_selectedCover) {
        // Copied because the user may select another cover during the download; address and origin
        // must belong to the same one.
        const CoverOption cover = *m_selectedCover;
        std::optional<QByteArray> image;
        try {
            QCoro::Task<QByteArray> downloading = app->coverArt().downloadImage(cover.imageURL, stop);
            image = co_await std::move(downloading);
        } catch (const std::exception &) {
        }
        if (stopped())
            co_return;
        if (image) {
            app->setCoverData(image);
            app->setCoverOrigin(CoverOrigin::picked(cover.imageURL));
            // The downloaded cover becomes the current one and the selection is cleared. Its tile
            // still shows as chosen, and a second commit after going back reuses the bytes.
            setCustomCover(image);
            setCurrentCoverInList(cover);
            setSelectedCover(std::nullopt);
        } else {
            // The album keeps the cover it had, and the sheet stays on the covers, where the
            // user can choose another or "No Cover".
            setIsCommitting(false);
            app->presentAlert(RipwellText::tr("The Cover Couldn’t Be Downloaded"),
                              RipwellText::tr("You can choose another, or continue without artwork."));
            co_return;
        }
    } else {
        // With no cover selected, the custom picture is handed over, or nothing for no artwork.
        // The origin stays while the current cover is marked in the list; otherwise it no longer
        // describes the picture and is cleared.
        app->setCoverData(m_customCover);
        if (!m_currentCoverInList)
            app->setCoverOrigin(std::nullopt);
    }

    // The commit flag is still set here, so setStep() would take this for the user leaving and
    // cancel the commit.
    setStepQuietly(Step::confirm);
    setIsCommitting(false);
}

void LookupModel::finish()
{
    QPointer<AppModel> app = m_app;
    if (!app)
        return;
    const bool startsRip = m_startsRip;
    app->setMetadataStatus(MetadataStatus::confirmed);
    app->refreshDiscItems();
    // Clearing the sheet deletes this model later; nothing of it is used below.
    app->setLookup(nullptr);
    // The rip starts last, when the album is confirmed and the sheet has been cleared.
    if (startsRip)
        app->startRip();
}

} // namespace ripwell
