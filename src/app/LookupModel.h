#pragma once

#include "engine/AudioDisc.h"
#include "metadata/CoverArtClient.h"
#include "metadata/ReleaseCandidate.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <optional>
#include <stop_token>

namespace ripwell {

class AppModel;

// The model of the album lookup sheet, through which every rip passes: the user picks a release
// (from the candidates found in the background, a fresh disc-ID lookup or a search), a cover (the
// archive's listing, the album's current picture, an image file or none), and confirms the album.
// The choices reach the application model on commit and on finish. Main thread only.
class LookupModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(ripwell::LookupModel::Step step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QList<ripwell::ReleaseCandidate> candidates READ candidates NOTIFY candidatesChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::optional<QString> selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(QList<ripwell::CoverOption> covers READ covers NOTIFY coversChanged)
    Q_PROPERTY(bool isLoadingCovers READ isLoadingCovers NOTIFY isLoadingCoversChanged)
    Q_PROPERTY(std::optional<ripwell::CoverOption> selectedCover READ selectedCover WRITE setSelectedCover NOTIFY
                   selectedCoverChanged)
    Q_PROPERTY(std::optional<QByteArray> customCover READ customCover WRITE setCustomCover NOTIFY customCoverChanged)
    Q_PROPERTY(std::optional<ripwell::CoverOption> currentCoverInList READ currentCoverInList WRITE
                   setCurrentCoverInList NOTIFY currentCoverInListChanged)
    Q_PROPERTY(bool isCommitting READ isCommitting NOTIFY isCommittingChanged)

public:
    // The sheet's step.
    enum class Step { album, cover, confirm };
    Q_ENUM(Step)

    // Image files larger than this are not read as a custom cover.
    static constexpr qint64 maxCustomCoverBytes = 50LL * 1024 * 1024;

    // A model for `disc`, reporting to `app`; with prefetched candidates it starts from them,
    // else it starts a disc-ID lookup.
    LookupModel(const AudioDisc &disc, AppModel *app, bool startsRip,
                const std::optional<QList<ReleaseCandidate>> &prefetchedCandidates, QObject *parent = nullptr);
    ~LookupModel() override;

    const QUuid &id() const { return m_id; }
    bool startsRip() const { return m_startsRip; }
    const AudioDisc &disc() const { return m_disc; }
    AppModel *app() const { return m_app; }
    const std::optional<QString> &appliedCandidateID() const { return m_appliedCandidateID; }

    Step step() const { return m_step; }
    // The sheet's "Back" sets the step; a commit under way stops, and the sheet stays where the
    // user went.
    void setStep(Step step);
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    const QList<ReleaseCandidate> &candidates() const { return m_candidates; }
    bool isSearching() const { return m_isSearching; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    // A changed choice fetches the chosen candidate's tracks (the previous fetch is stopped).
    void setSelectedID(const std::optional<QString> &id);
    const QList<CoverOption> &covers() const { return m_covers; }
    bool isLoadingCovers() const { return m_isLoadingCovers; }
    const std::optional<CoverOption> &selectedCover() const { return m_selectedCover; }
    void setSelectedCover(const std::optional<CoverOption> &cover);
    const std::optional<QByteArray> &customCover() const { return m_customCover; }
    void setCustomCover(const std::optional<QByteArray> &cover);
    const std::optional<CoverOption> &currentCoverInList() const { return m_currentCoverInList; }
    void setCurrentCoverInList(const std::optional<CoverOption> &cover);
    bool isCommitting() const { return m_isCommitting; }

    // The chosen candidate: the first whose id is `selectedID`.
    std::optional<ReleaseCandidate> selectedCandidate() const;

    // Looks the disc up by its table of contents.
    QCoro::Task<> lookUp();
    // Searches by the trimmed query; an empty one looks the disc up instead.
    QCoro::Task<> search();
    void loadTracksForSelection();
    // Moves to the cover step and lists the covers of the chosen candidate.
    void showCovers();
    // Whether the tile of `cover` shows as chosen.
    bool selectCover(const CoverOption &cover) const;
    void useListCover(const CoverOption &cover);
    // Lets the user pick an image file as the cover.
    void chooseCustomCover();
    // Applies the chosen release and cover to the application model, then shows the confirm step.
    QCoro::Task<> commit();
    // Stops a commit under way: nothing more is applied. The sheet's Cancel and Back call it.
    void cancelCommit();
    // Marks the album confirmed, closes the sheet and starts the rip when the sheet was opened to.
    void finish();

    // The image data of a file the user picked: read with a size limit and accepted only when it
    // decodes as an image; none otherwise.
    static std::optional<QByteArray> readImageFile(const QString &path, qint64 maxBytes = maxCustomCoverBytes);

signals:
    void stepChanged();
    void queryChanged();
    void candidatesChanged();
    // One candidate was replaced in place (its tracks arrived).
    void candidateChanged(int index);
    void isSearchingChanged();
    void errorMessageChanged();
    void selectedIDChanged();
    void coversChanged();
    void isLoadingCoversChanged();
    void selectedCoverChanged();
    void customCoverChanged();
    void currentCoverInListChanged();
    void isCommittingChanged();

private:
    void setCandidates(const QList<ReleaseCandidate> &candidates);
    void setIsSearching(bool value);
    void setErrorMessage(const std::optional<QString> &message);
    void setCovers(const QList<CoverOption> &covers);
    void setIsLoadingCovers(bool value);
    void setIsCommitting(bool value);
    void setStepQuietly(Step step);

    QCoro::Task<> runSearch(std::optional<QString> text);
    void rememberDiscMatches(const QList<ReleaseCandidate> &candidates);
    QCoro::Task<> fetchTracks(ReleaseCandidate candidate, qint64 trackCount, qint64 firstTrack, std::stop_token stop);
    QCoro::Task<> listCovers(ReleaseCandidate candidate, quint64 generation);
    std::optional<CoverOption> matchingCurrentCover(const QList<CoverOption> &covers,
                                                    const ReleaseCandidate &candidate) const;
    qint64 firstTrackNumber() const;

    const QUuid m_id = QUuid::createUuid();
    const bool m_startsRip;
    QPointer<AppModel> m_app;
    const AudioDisc m_disc;

    Step m_step = Step::album;
    QString m_query;
    QList<ReleaseCandidate> m_candidates;
    bool m_isSearching = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_selectedID;
    QList<CoverOption> m_covers;
    bool m_isLoadingCovers = false;
    std::optional<CoverOption> m_selectedCover;
    std::optional<QByteArray> m_customCover;
    std::optional<CoverOption> m_currentCoverInList;
    bool m_isCommitting = false;

    std::optional<std::stop_source> m_tracksTask;
    std::optional<QString> m_appliedCandidateID;
    // How the disc-ID lookups matched each release they found: a text search that finds one of
    // them again shows it as the match it is.
    QHash<QString, ReleaseCandidate::Match> m_discMatches;
    // Only the newest lookup or search, and the newest cover listing, write the model.
    quint64 m_searchGeneration = 0;
    quint64 m_coversGeneration = 0;
    // The running commit's token: stopped by Cancel and Back.
    std::stop_source m_commitStop;
};

} // namespace ripwell

Q_DECLARE_METATYPE(ripwell::CoverOption)
