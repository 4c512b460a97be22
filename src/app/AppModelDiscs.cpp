// The disc: finding the audio CD, forgetting one that went away, reading a new one, and letting
// the user point the program at a disc.

#include "app/AppModel.h"

#include "app/LookupModel.h"
#include "app/RipNotifications.h"
#include "engine/Deadline.h"
#include "engine/DiscAccess.h"
#include "engine/Error.h"
#include "platform/LocalPaths.h"
#include "platform/RipwellText.h"
#include "playback/PlayerModel.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <sys/stat.h>

namespace ripwell {

namespace {

// What a second look at an opened disc's source found.
struct SourceCheck {
    enum class Kind { readable, gone, unreadable, another };
    Kind kind = Kind::readable;
    QString message; // unreadable: why
    bool isFolder = false;
    std::shared_ptr<const OpenedDiscSource> hold;
    std::optional<AudioDisc> fresh; // another: the disc the source holds now
};

QUrl standardized(const QUrl &url)
{
    if (!url.isLocalFile())
        return url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
    return fileUrl(localPath(url));
}

} // namespace

QCoro::Task<> AppModel::refreshDisc()
{
    QPointer<AppModel> self(this);
    const quint64 check = ++m_discCheckGeneration;
    // Counted from here to the outcome shown, however the look ends.
    struct Running {
        QPointer<AppModel> model;
        explicit Running(AppModel *m) : model(m)
        {
            if (++model->m_discChecksRunning == 1)
                emit model->discCheckingChanged();
        }
        ~Running()
        {
            if (model && --model->m_discChecksRunning == 0)
                emit model->discCheckingChanged();
        }
    };
    const Running running(this);
    // GCC 12: see src/README.md, co_await
    // Without an audio CD, the listing also tells whether there is a drive at all: the empty disc
    // screen then points a user without one at disc images.
    struct Listing {
        std::optional<QUrl> volume;
        bool hasDrive = true;
        bool openedIsPresent = true; // the opened disc image or folder, if any, is still there
    };
    const std::optional<QUrl> opened = m_openedSource;
    std::function<Listing()> listing = [volumes = m_audioCDVolumes, drives = m_hasCDDriveCheck, opened,
                                        hold = m_openedHold] {
        Listing result;
        result.volume = volumes();
        result.hasDrive = result.volume || drives();
        result.openedIsPresent = !opened || (hold ? hold->isPresent() : AudioDisc::sourceIsPresent(*opened));
        return result;
    };
    QCoro::Task<std::optional<Listing>> listed =
        withDeadline<Listing>(m_timing.discCheckDeadlineSeconds, std::move(listing));
    const std::optional<Listing> found = co_await std::move(listed);
    if (!self)
        co_return;
    // A check started later has the fresher listing: a late answer from before a disc went in
    // (or came out) would otherwise forget the disc, and the user's edits with it.
    if (check != m_discCheckGeneration)
        co_return;
    // A listing that took too long changes nothing: the disc and any load under way stay.
    if (!found)
        co_return;
    if (m_hasCDDrive != found->hasDrive) {
        m_hasCDDrive = found->hasDrive;
        emit hasCDDriveChanged();
    }
    // A disc the user opened was never a listed volume: it stays, whatever the drives hold, until
    // it is closed or its file goes away.
    if (m_openedSource) {
        if (opened == m_openedSource && !found->openedIsPresent)
            clearDisc();
        co_return;
    }
    const std::optional<QUrl> &volume = found->volume;
    if (!volume) {
        clearDisc();
        co_return;
    }
    if (m_disc && standardized(m_disc->volumeURL) == standardized(*volume))
        co_return;
    QCoro::Task<> loading = loadDisc(*volume);
    co_await std::move(loading);
}

void AppModel::clearDisc()
{
    if (!m_disc && m_discState == DiscState::none())
        return;
    if (m_disc)
        m_player->stopIfPlaying(m_disc->volumeURL);
    if (m_prefetchTask)
        m_prefetchTask->request_stop();
    setPrefetchedCandidates(std::nullopt);
    setLookup(nullptr);
    setDisc(std::nullopt);
    setDiscState(DiscState::none());
    setAlbum(emptyAlbum());
    setCoverData(std::nullopt);
    setCoverOrigin(std::nullopt);
    m_rip->reset();
    m_openedSource.reset();
    m_openedHold.reset();
}

QCoro::Task<> AppModel::loadDisc(QUrl volume)
{
    QPointer<AppModel> self(this);
    if (m_loadingVolume && *m_loadingVolume == volume)
        co_return;
    m_loadingVolume = volume;
    setDiscState(DiscState::loading());
    QCoro::Task<DiscReadResult> reading = readDisc(volume);
    const DiscReadResult result = co_await std::move(reading);
    if (!self)
        co_return;
    if (m_openedSource) {
        // The user opened a disc meanwhile; it stays.
        m_loadingVolume.reset();
        co_return;
    }
    if (result.disc) {
        applyLoadedDisc(*result.disc);
    } else if (result.accessDenied) {
        setDiscState(DiscState::needsAccess(volume));
    } else {
        setDiscState(DiscState::failed(result.errorMessage));
        // Posted whatever the notification setting: the user may be waiting for this disc.
        postNotification(RipNotifications::discUnreadable(result.errorMessage));
    }
    m_loadingVolume.reset();
}

QCoro::Task<AppModel::DiscReadResult> AppModel::readDisc(QUrl volume)
{
    std::function<DiscReadResult()> work = [load = m_loadAudioDisc, volume]() -> DiscReadResult {
        DiscReadResult result;
        try {
            result.disc = load(volume);
        } catch (const AudioDisc::LoadError &error) {
            result.accessDenied = error.code() == AudioDisc::LoadErrorCode::accessDenied;
            result.errorMessage = error.message();
        } catch (const FileError &error) {
            result.accessDenied = error.isPermissionDenied();
            result.errorMessage = error.message();
        } catch (const Error &error) {
            result.errorMessage = error.message();
        } catch (const std::exception &error) {
            result.errorMessage = QString::fromUtf8(error.what());
        }
        return result;
    };
    QCoro::Task<std::optional<DiscReadResult>> reading =
        withDeadline<DiscReadResult>(m_timing.discReadDeadlineSeconds, std::move(work));
    std::optional<DiscReadResult> outcome = co_await std::move(reading);
    if (!outcome) {
        DiscReadResult timedOut;
        timedOut.errorMessage = AudioDisc::LoadError::timedOutMessage(volume);
        co_return timedOut;
    }
    co_return std::move(*outcome);
}

void AppModel::applyLoadedDisc(const AudioDisc &disc)
{
    m_openedSource.reset();
    setDisc(disc);
    setDiscState(DiscState::ready());
    const AlbumInfo album = makeInitialAlbum(disc);
    setAlbum(album);
    m_initialAlbum = album;
    setCoverData(std::nullopt);
    setCoverOrigin(std::nullopt);
    QSet<qint64> numbers;
    for (const AudioDisc::Track &track : disc.tracks)
        numbers.insert(track.number);
    setIncludedTracks(numbers);
    m_rip->reset();
    setSection(AppSection::disc);
    prefetchMetadata(disc);
}

QCoro::Task<std::optional<std::shared_ptr<const OpenedDiscSource>>> AppModel::recheckOpenedSource(QSet<qint64> tracks)
{
    QPointer<AppModel> self(this);
    if (!m_openedSource || !m_disc)
        co_return std::nullopt;
    const QUrl source = *m_openedSource;
    const AudioDisc shown = *m_disc;
    // Nothing reports a sheet or folder renamed, moved, deleted or overwritten on a drive that
    // stays mounted: the disc check's look first, then a read of its table of contents (a sheet
    // whose image is gone is still there, but reads no more), compared with the disc shown.
    std::function<SourceCheck()> looking = [source, load = m_loadAudioDisc, shown, tracks] {
        SourceCheck check;
        check.hold = std::make_shared<const OpenedDiscSource>(source);
        check.isFolder = isFolder(localPath(source));
        if (!check.hold->isPresent()) {
            check.kind = SourceCheck::Kind::gone;
            return check;
        }
        try {
            AudioDisc fresh = load(source);
            const AudioDisc::Recheck recheck = AudioDisc::recheck(shown, fresh, tracks);
            if (recheck.kind == AudioDisc::Recheck::Kind::another) {
                check.kind = SourceCheck::Kind::another;
                check.fresh = std::move(fresh);
            } else if (recheck.kind == AudioDisc::Recheck::Kind::cutShort) {
                check.kind = SourceCheck::Kind::unreadable;
                check.message = recheck.message;
            }
        } catch (const Error &error) {
            check.kind = SourceCheck::Kind::unreadable;
            check.message = error.message();
        } catch (const std::exception &error) {
            check.kind = SourceCheck::Kind::unreadable;
            check.message = QString::fromUtf8(error.what());
        }
        return check;
    };
    QCoro::Task<std::optional<SourceCheck>> checking =
        withDeadline<SourceCheck>(m_timing.discReadDeadlineSeconds, std::move(looking));
    const std::optional<SourceCheck> found = co_await std::move(checking);
    // Another disc came meanwhile, or a rip of this one began: the look is of no use any more.
    if (!self || m_openedSource != source || m_disc != shown || m_rip->isRunning())
        co_return std::nullopt;
    if (!found) {
        presentAlert(AudioDisc::namesDiscImage(source) ? RipwellText::tr("This Disc Image Can’t Be Read")
                                                       : RipwellText::tr("This Disc Can’t Be Read"),
                     AudioDisc::LoadError::timedOutMessage(source));
        co_return std::nullopt;
    }
    switch (found->kind) {
    case SourceCheck::Kind::readable:
        co_return found->hold;
    case SourceCheck::Kind::gone:
        // As when the disc check finds it gone: the empty disc screen.
        clearDisc();
        co_return std::nullopt;
    case SourceCheck::Kind::unreadable:
        // The disc stays shown, with the user's edits, until its file is put back.
        presentAlert(found->isFolder ? RipwellText::tr("This Disc Can’t Be Read")
                                     : RipwellText::tr("This Disc Image Can’t Be Read"),
                     found->message);
        co_return std::nullopt;
    case SourceCheck::Kind::another:
        // Other audio under the same names: it is shown as the new disc it is, and nothing of the
        // user's edits, made for the disc shown, is given to it.
        m_player->stopIfPlaying(shown.volumeURL);
        if (m_lookup)
            setLookup(nullptr);
        applyLoadedDisc(*found->fresh);
        m_openedSource = source;
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

const QMap<qint64, TrackRipState> &AppModel::discTrackStates() const
{
    static const QMap<qint64, TrackRipState> none;
    if (!m_disc || !m_rip->rips(*m_disc))
        return none;
    return m_rip->trackStates();
}

void AppModel::requestDiscAccess()
{
    // The disc being ripped stays until its rip ends: another opened now would take its place
    // under the rip's card.
    if (m_rip->isRunning())
        return;
    std::optional<QUrl> suggested;
    if (m_discState.kind == DiscState::Kind::needsAccess)
        suggested = m_discState.volumeURL;
    const std::optional<QUrl> folder = m_requestAccess(suggested);
    if (!folder)
        return;
    // The advice after a wrong choice names the button of the chooser the user saw.
    readChosenDisc(*folder, DiscAccess::sourceChoice(suggested).acceptLabel);
}

QCoro::Task<> AppModel::readChosenDisc(QUrl folder, QString acceptLabel)
{
    QPointer<AppModel> self(this);
    // A chosen disc image's .bin stands for the sheet beside it that names it; finding that sheet
    // reads files of any size, so it is done off the main thread.
    // A folder that holds a table of contents is a disc, however damaged: what is wrong with it is
    // told, not the advice to choose a disc.
    struct Source {
        QUrl url;
        bool holdsTable = false;
    };
    std::function<Source()> finding = [chosen = folder] {
        const QString path = localPath(chosen);
        if (path.isEmpty())
            return Source{chosen, false};
        const QUrl url = fileUrl(DiscAccess::discSourceFor(path));
        return Source{url, isFolder(localPath(url)) && AudioDisc::sourceIsPresent(url)};
    };
    QCoro::Task<std::optional<Source>> found =
        withDeadline<Source>(m_timing.discReadDeadlineSeconds, std::move(finding));
    const std::optional<Source> source = co_await std::move(found);
    if (!self)
        co_return;
    if (source)
        folder = source->url;
    QCoro::Task<DiscReadResult> reading = readDisc(folder);
    const DiscReadResult result = co_await std::move(reading);
    if (!self)
        co_return;
    if (result.disc) {
        applyLoadedDisc(*result.disc);
        if (!DiscAccess::namesDevice(folder))
            m_openedSource = folder;
        co_return;
    }
    // A folder gets the advice to pick the disc itself; a disc image or a drive is told what
    // went wrong with it (the message names the file at fault).
    // Asked of the name's very bytes, which a name that is not UTF-8 keeps only through encodedPath.
    struct stat chosen { };
    const bool isFolder = folder.isLocalFile() && ::stat(encodedPath(localPath(folder)).constData(), &chosen) == 0
        && S_ISDIR(chosen.st_mode);
    if (isFolder && source && source->holdsTable) {
        presentAlert(RipwellText::tr("This Disc Can’t Be Read"), result.errorMessage);
    } else if (isFolder || !folder.isLocalFile()) {
        presentAlert(RipwellText::tr("That Folder Isn’t an Audio CD"),
                     RipwellText::tr("Choose the CD drive, a folder laid out as an audio CD, or the CUE sheet (.cue) "
                                     "of a disc image, then click %1.")
                         .arg(acceptLabel));
    } else if (DiscAccess::namesDevice(folder)) {
        presentAlert(RipwellText::tr("This Disc Can’t Be Read"), result.errorMessage);
    } else {
        presentAlert(RipwellText::tr("This Disc Image Can’t Be Read"), result.errorMessage);
    }
}

} // namespace ripwell
