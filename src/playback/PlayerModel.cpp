#include "playback/PlayerModel.h"

#include "engine/AppName.h"
#include "engine/Artwork.h"
#include "engine/DriveReader.h"
#include "library/FileQueue.h"
#include "library/WholeFile.h"
#include "platform/LocalPaths.h"
#include "platform/MediaPlayerBackend.h"
#include "platform/MprisService.h"
#include "platform/OwnFolder.h"
#include "platform/OwnNames.h"
#include "playback/DriveTrackDevice.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSettings>
#include <QStandardPaths>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace ripwell {

namespace {

float restoredVolume(const QVariant &stored)
{
    if (!stored.isValid() || stored.typeId() == QMetaType::Bool)
        return 1.0f;
    bool ok = false;
    const float volume = stored.toFloat(&ok);
    return ok && std::isfinite(volume) ? volume : 1.0f;
}

bool restoredShuffle(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // A settings file gives back the text it stored.
    return stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("true");
}

// The path of a file or drive-track address, as compared with a folder's path.
QString itemPath(const QUrl &url)
{
    return url.path(QUrl::FullyDecoded);
}

} // namespace

PlayerModel::PlayerModel(QSettings &settings, std::unique_ptr<AudioBackend> backend, QObject *parent)
    : QObject(parent), m_player(backend ? std::move(backend) : std::make_unique<MediaPlayerBackend>()),
      m_settings(settings),
      m_artworkFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/Now Playing")),
      m_random(QRandomGenerator::securelySeeded())
{
    // Restored as stored: no volume rule, nothing written back.
    m_volume = restoredVolume(m_settings.value(QLatin1String(volumeKey)));
    m_isShuffled = restoredShuffle(m_settings.value(QLatin1String(shuffleKey)));
    m_repeatMode = repeatModeFromText(m_settings.value(QLatin1String(repeatKey)).toString()).value_or(RepeatMode::off);

    m_player->setVolume(m_volume);
    m_tick.setInterval(tickInterval);
    connect(&m_tick, &QTimer::timeout, this, &PlayerModel::positionTick);
    connect(m_player.get(), &AudioBackend::itemFinished, this, [this](quint64 generation) {
        if (generation == m_loadGeneration)
            itemDidFinish();
    });
    connect(m_player.get(), &AudioBackend::itemFailed, this, [this](quint64 generation, const QString &) {
        if (generation == m_loadGeneration)
            itemDidFail();
    });
    setUpRemoteCommands();
}

PlayerModel::~PlayerModel()
{
    // The backend's reports must not reach a half-destroyed model.
    m_player->disconnect(this);
}

// --- Observable state -----------------------------------------------------------------------

void PlayerModel::setScrubbing(bool scrubbing)
{
    if (m_isScrubbing == scrubbing)
        return;
    m_isScrubbing = scrubbing;
    emit isScrubbingChanged();
}

void PlayerModel::setVolume(float volume)
{
    m_player->setVolume(volume);
    m_settings.setValue(QLatin1String(volumeKey), volume);
    if (volume > 0)
        m_volumeBeforeMute = volume;
    m_controls->setVolume(volume);
    if (m_volume == volume)
        return;
    m_volume = volume;
    emit volumeChanged();
}

void PlayerModel::setIndex(qsizetype index)
{
    if (m_index == index)
        return;
    m_index = index;
    emit indexChanged();
}

void PlayerModel::setPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    if (playing)
        m_tick.start();
    else
        m_tick.stop();
    emit isPlayingChanged(playing);
    if (onPlayingChanged)
        onPlayingChanged(playing);
}

void PlayerModel::setCurrentTime(double seconds)
{
    if (m_currentTime == seconds)
        return;
    m_currentTime = seconds;
    emit currentTimeChanged();
}

void PlayerModel::setDuration(double seconds)
{
    if (m_duration == seconds)
        return;
    m_duration = seconds;
    emit durationChanged();
}

// --- Reading --------------------------------------------------------------------------------

std::optional<PlayableItem> PlayerModel::currentItem() const
{
    if (m_index < 0 || m_index >= m_queue.size())
        return std::nullopt;
    return m_queue[m_index];
}

bool PlayerModel::hasNext() const
{
    if (m_queue.isEmpty())
        return false;
    if (m_position + 1 < m_order.size())
        return true;
    return m_repeatMode != RepeatMode::off;
}

bool PlayerModel::isCurrent(const std::optional<QUrl> &url) const
{
    if (!url || m_index < 0 || m_index >= m_queue.size())
        return false;
    return m_queue[m_index].url == *url;
}

// --- Playing --------------------------------------------------------------------------------

void PlayerModel::play(const QList<PlayableItem> &items, qsizetype startAt)
{
    if (items.isEmpty()) {
        // Nothing to play: the player is left empty rather than pointing into an empty queue.
        empty();
        m_consecutiveFailures = 0;
        updateRemoteCommands();
        return;
    }
    m_queue = items;
    emit queueChanged();
    m_consecutiveFailures = 0;
    rebuildOrder(startAt);
    load(startAt, true);
}

void PlayerModel::load(qsizetype index, bool autoplay)
{
    if (index < 0 || index >= m_queue.size())
        return;
    setIndex(index);
    const PlayableItem &item = m_queue[index];
    ++m_loadCount;
    m_atEnd = false;
    if (DriveReader::isDriveTrackURL(item.url))
        m_loadGeneration = m_player->loadDevice(std::make_unique<DriveTrackDevice>(item.url, item.duration), item.url);
    else
        m_loadGeneration = m_player->load(item.url);
    setCurrentTime(0);
    setDuration(item.duration);
    // A player that plays goes on playing with the new item, whatever autoplay says.
    if ((autoplay || m_isPlaying) && startOutput() && autoplay)
        setPlaying(true);
    updateNowPlaying();
}

void PlayerModel::rebuildOrder(qsizetype startingAt)
{
    const qsizetype count = m_queue.size();
    m_order.clear();
    if (count == 0) {
        m_position = 0;
        return;
    }
    if (m_isShuffled) {
        QList<qsizetype> others;
        others.reserve(count - 1);
        for (qsizetype i = 0; i < count; ++i) {
            if (i != startingAt)
                others.append(i);
        }
        shuffle(others);
        m_order.reserve(count);
        m_order.append(startingAt);
        m_order.append(others);
        m_position = 0;
    } else {
        m_order.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            m_order.append(i);
        m_position = startingAt;
    }
}

bool PlayerModel::advance()
{
    if (m_order.isEmpty())
        return false;
    if (m_position + 1 < m_order.size()) {
        ++m_position;
        return true;
    }
    if (m_repeatMode == RepeatMode::off)
        return false;
    if (!m_isShuffled) {
        m_position = 0;
        return true;
    }
    // A fresh pass: the item that just played never comes first, so it does not play twice in
    // a row, and never last, so it does not end this pass and begin the next one either.
    const qsizetype finished = m_index;
    QList<qsizetype> others;
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        if (i != finished)
            others.append(i);
    }
    shuffle(others);
    if (others.isEmpty())
        others.append(finished);
    else if (others.size() > 1)
        others.insert(randomIn(1, others.size() - 1), finished);
    // With one other item the finished one sits this pass out and comes back in the next.
    m_order = others;
    m_position = 0;
    return true;
}

void PlayerModel::next()
{
    if (advance())
        load(m_order[m_position], m_isPlaying);
}

void PlayerModel::previous()
{
    if (m_currentTime > previousRestartsAfter) {
        restartItem();
        return;
    }
    if (m_position == 0) {
        if (m_repeatMode == RepeatMode::off) {
            restartItem();
            return;
        }
        if (m_order.isEmpty())
            return;
        m_position = m_order.size() - 1;
    } else {
        --m_position;
    }
    load(m_order[m_position], m_isPlaying);
}

void PlayerModel::togglePlayPause()
{
    if (!currentItem())
        return;
    if (m_isPlaying) {
        m_player->pause();
        setPlaying(false);
    } else {
        m_atEnd = false;
        if (startOutput())
            setPlaying(true);
    }
    updateNowPlaying();
}

bool PlayerModel::startOutput()
{
    if (!m_player->hasOutput()) {
        // Playing in silence would look like playing and count plays no one heard.
        m_player->pause();
        setPlaying(false);
        if (onOutputUnavailable)
            onOutputUnavailable();
        return false;
    }
    m_player->play();
    return true;
}

void PlayerModel::seek(double seconds)
{
    setCurrentTime(seconds);
    seekPlayer(seconds);
    updateNowPlaying();
}

void PlayerModel::seekPlayer(double seconds)
{
    m_player->seek(seconds);
    // An empty player has no position for the desktop to follow.
    if (currentItem())
        m_controls->announceSeek(seconds);
}

void PlayerModel::restartItem()
{
    setCurrentTime(0);
    seekPlayer(0);
    updateNowPlaying();
}

void PlayerModel::positionTick()
{
    if (!m_isScrubbing && !m_atEnd) {
        if (const std::optional<double> seconds = m_player->position())
            setCurrentTime(*seconds);
    }
    if (m_currentTime > failureRunEndsAfter)
        m_consecutiveFailures = 0;
    if (m_player->hasItem()) {
        if (const std::optional<double> length = m_player->duration())
            setDuration(*length);
    }
}

void PlayerModel::itemDidFinish()
{
    m_consecutiveFailures = 0;
    m_atEnd = true;
    if (const std::optional<PlayableItem> item = currentItem(); item && onItemFinished)
        onItemFinished(*item);

    if (m_repeatMode == RepeatMode::one) {
        setCurrentTime(0);
        seekPlayer(0);
        updateNowPlaying();
        m_atEnd = false;
        m_player->play();
        setPlaying(true);
        updateNowPlaying();
    } else if (advance()) {
        load(m_order[m_position], true);
    } else {
        // The last item stays loaded at its start, so playing again plays it from there.
        setPlaying(false);
        setCurrentTime(0);
        seekPlayer(0);
        updateNowPlaying();
    }
}

void PlayerModel::itemDidFail()
{
    // The sound output went away (the sound server ended) rather than the item: every next item
    // would fail the same way, and the track is not to blame. The player stops on the item and
    // says that the output is missing, as a Play without any output does.
    if (!m_player->hasOutput()) {
        m_player->pause();
        setPlaying(false);
        // Loaded again, so that Play starts it afresh once there is an output: the failed one
        // would only fail again.
        if (m_position >= 0 && m_position < m_order.size())
            load(m_order[m_position], false);
        if (onOutputUnavailable)
            onOutputUnavailable();
        return;
    }
    ++m_consecutiveFailures;
    if (const std::optional<PlayableItem> item = currentItem(); item && m_consecutiveFailures == 1 && onItemFailed)
        onItemFailed(*item);
    const int limit = std::min<qsizetype>(m_queue.size(), failuresBeforePause);
    if (m_consecutiveFailures < limit && advance()) {
        load(m_order[m_position], m_isPlaying);
    } else {
        m_player->pause();
        setPlaying(false);
        updateNowPlaying();
    }
}

// --- Settings -------------------------------------------------------------------------------

void PlayerModel::toggleMute()
{
    setVolume(m_volume != 0 ? 0.0f : m_volumeBeforeMute);
}

void PlayerModel::setShuffled(bool shuffled)
{
    if (m_isShuffled != shuffled) {
        m_isShuffled = shuffled;
        emit isShuffledChanged();
    }
    m_settings.setValue(QLatin1String(shuffleKey), shuffled);
    if (!m_queue.isEmpty())
        rebuildOrder(m_index);
    updateNowPlaying();
    updateRemoteCommands();
}

void PlayerModel::setRepeatMode(RepeatMode mode)
{
    if (m_repeatMode != mode) {
        m_repeatMode = mode;
        emit repeatModeChanged();
    }
    m_settings.setValue(QLatin1String(repeatKey), repeatModeText(mode));
    updateNowPlaying();
    updateRemoteCommands();
}

// --- The owner's operations -----------------------------------------------------------------

void PlayerModel::empty()
{
    m_player->pause();
    m_player->clear();
    m_loadGeneration = 0;
    m_atEnd = false;
    if (!m_queue.isEmpty()) {
        m_queue.clear();
        emit queueChanged();
    }
    m_order.clear();
    m_position = 0;
    setIndex(0);
    setPlaying(false);
    setCurrentTime(0);
    setDuration(0);
}

void PlayerModel::stopIfPlaying(const QUrl &folder)
{
    const std::optional<PlayableItem> item = currentItem();
    if (!item)
        return;
    QString folderPath = folder.path(QUrl::FullyDecoded);
    if (!folderPath.endsWith(QLatin1Char('/')))
        folderPath += QLatin1Char('/');
    const QString path = itemPath(item->url);
    if (path + QLatin1Char('/') != folderPath && !path.startsWith(folderPath))
        return;
    empty();
    m_controls->setNowPlayingInfo(std::nullopt);
    m_controls->setPlaybackState(MediaControls::PlaybackState::stopped);
    updateRemoteCommands();
}

void PlayerModel::refreshItems(const QList<PlayableItem> &items)
{
    bool replaced = false;
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        const auto match = std::find_if(items.begin(), items.end(),
                                        [&](const PlayableItem &item) { return item.url == m_queue[i].url; });
        if (match == items.end() || *match == m_queue[i])
            continue;
        m_queue[i] = *match;
        replaced = true;
        emit queueChanged();
    }
    if (replaced)
        updateNowPlaying();
}

// --- What the desktop shows and sends -------------------------------------------------------

void PlayerModel::setUpRemoteCommands()
{
    m_controls = new MediaControls(this);
    m_controls->setVolume(m_volume);
    m_controls->positionProvider = [this] { return m_currentTime; };
    // Play and pause arrive even when the controls show them disabled; without an item they
    // have nothing to act on.
    connect(m_controls, &MediaControls::playRequested, this, [this] { playForRemote(true); });
    connect(m_controls, &MediaControls::pauseRequested, this, [this] { playForRemote(false); });
    connect(m_controls, &MediaControls::togglePlayPauseRequested, this, &PlayerModel::togglePlayPause);
    connect(m_controls, &MediaControls::nextTrackRequested, this, &PlayerModel::next);
    connect(m_controls, &MediaControls::previousTrackRequested, this, &PlayerModel::previous);
    connect(m_controls, &MediaControls::changePlaybackPositionRequested, this, &PlayerModel::seek);
    connect(m_controls, &MediaControls::changeShuffleModeRequested, this,
            [this](MediaControls::ShuffleType type) { setShuffled(type != MediaControls::ShuffleType::off); });
    connect(m_controls, &MediaControls::changeRepeatModeRequested, this, [this](MediaControls::RepeatType type) {
        switch (type) {
        case MediaControls::RepeatType::off:
            setRepeatMode(RepeatMode::off);
            break;
        case MediaControls::RepeatType::one:
            setRepeatMode(RepeatMode::one);
            break;
        default:
            setRepeatMode(RepeatMode::all);
            break;
        }
    });
    connect(m_controls, &MediaControls::volumeChangeRequested, this,
            [this](double volume) { setVolume(static_cast<float>(volume)); });
    connect(m_controls, &MediaControls::raiseRequested, this, [this] {
        if (onRaise)
            onRaise();
    });
    updateRemoteCommands();
}

void PlayerModel::playForRemote(bool play)
{
    if (!currentItem())
        return;
    if (play) {
        m_atEnd = false;
        play = startOutput();
    } else {
        m_player->pause();
    }
    setPlaying(play);
    updateNowPlaying();
}

bool PlayerModel::publishRemoteControls()
{
    if (m_mpris)
        return true;
    auto *service = new MprisService(*m_controls, appDisplayName(), appDesktopId(), this);
    if (!service->registerOnSessionBus()) {
        delete service;
        return false;
    }
    m_mpris = service;
    return true;
}

void PlayerModel::updateNowPlaying()
{
    const std::optional<PlayableItem> item = currentItem();
    if (!item)
        return;
    MediaControls::NowPlayingInfo info;
    info.itemNumber = m_loadCount;
    info.title = item->title;
    info.artist = item->artist;
    info.albumTitle = item->album;
    info.playbackDuration = m_duration;
    info.elapsedPlaybackTime = m_currentTime;
    info.playbackRate = m_isPlaying ? 1.0 : 0.0;
    info.defaultPlaybackRate = 1.0;
    if (item->artwork) {
        // Covers are decoded and written only when they change, not on every refresh, and on the
        // file queue: the action that started the item does not wait for its picture.
        if (m_nowPlayingArtwork && m_nowPlayingArtwork->bytes == *item->artwork)
            info.artwork = m_nowPlayingArtwork->artwork;
        else
            startArtwork(*item->artwork);
    }
    m_controls->setNowPlayingInfo(info);
    m_controls->setPlaybackState(m_isPlaying ? MediaControls::PlaybackState::playing
                                             : MediaControls::PlaybackState::paused);
    updateRemoteCommands();
}

void PlayerModel::updateRemoteCommands()
{
    using Command = MediaControls::Command;
    const bool hasItem = currentItem().has_value();
    for (Command command : {Command::play, Command::pause, Command::togglePlayPause, Command::previousTrack,
                            Command::changePlaybackPosition, Command::changeShuffleMode, Command::changeRepeatMode})
        m_controls->setEnabled(command, hasItem);
    m_controls->setEnabled(Command::nextTrack, hasNext());
    m_controls->setCurrentShuffleType(m_isShuffled ? MediaControls::ShuffleType::items
                                                   : MediaControls::ShuffleType::off);
    switch (m_repeatMode) {
    case RepeatMode::off:
        m_controls->setCurrentRepeatType(MediaControls::RepeatType::off);
        break;
    case RepeatMode::all:
        m_controls->setCurrentRepeatType(MediaControls::RepeatType::all);
        break;
    case RepeatMode::one:
        m_controls->setCurrentRepeatType(MediaControls::RepeatType::one);
        break;
    }
}

namespace {

// The name of a cover written for the desktop: the SHA-1 of its bytes in lower-case hex and ".jpg".
bool isArtworkFileName(const QString &name)
{
    return isLowerHexName(name, 40, u".jpg");
}

// Such a cover, or what a crash left of one being written.
bool isArtworkName(const QString &name)
{
    return isArtworkFileName(name) || isTemporaryNameOf(name, &isArtworkFileName);
}

} // namespace

void PlayerModel::startArtwork(const QByteArray &imageData)
{
    if (m_isMakingArtwork || m_artworkFailed == imageData)
        return; // the refresh at the end of the running one starts the cover shown then
    m_isMakingArtwork = true;
    auto *watcher = new QFutureWatcher<std::optional<MediaControls::Artwork>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, imageData] {
        watcher->deleteLater();
        m_isMakingArtwork = false;
        if (const std::optional<MediaControls::Artwork> artwork = watcher->result())
            m_nowPlayingArtwork = NowPlayingArtwork{imageData, *artwork};
        else
            m_artworkFailed = imageData;
        updateNowPlaying();
    });
    watcher->setFuture(QtConcurrent::run(
        fileQueue(), [folder = m_artworkFolder, imageData] { return makeArtwork(folder, imageData); }));
}

std::optional<MediaControls::Artwork> PlayerModel::makeArtwork(const QString &artworkFolder,
                                                               const QByteArray &imageData)
{
    // Decoded at a bounded size, so a huge or hostile cover never costs more than that.
    const std::optional<QByteArray> jpeg = makeArtworkJPEG(imageData, nowPlayingArtworkPixels);
    if (!jpeg)
        return std::nullopt;
    const std::optional<QSize> size = imagePixelSize(*jpeg);
    if (!size)
        return std::nullopt;
    const QString name = QString::fromLatin1(QCryptographicHash::hash(imageData, QCryptographicHash::Sha1).toHex())
        + QStringLiteral(".jpg");
    // A link or anything else standing where the folder belongs is set aside, never written
    // through: the cover goes into a folder of the program's own.
    const OwnFolder folder(artworkFolder, OwnFolder::Mode::create);
    if (!folder.isOpen())
        return std::nullopt;
    const QString path = artworkFolder + u'/' + name;
    qint64 written = 0;
    if (!(folder.hasFile(name, &written) && written > 0) && !writeFileAtomically(folder.descriptor(), name, *jpeg))
        return std::nullopt;
    // The folder holds the one cover the desktop is shown; earlier ones are of no more use. Only
    // files of the names given here go, not whatever else is found.
    for (const OwnFolder::File &file : folder.files(&isArtworkName)) {
        if (file.name != name)
            folder.removeFile(file.name, &isArtworkName);
    }
    return MediaControls::Artwork{fileUrl(path), *size};
}

// --- Random choices -------------------------------------------------------------------------

qsizetype PlayerModel::randomIn(qsizetype lowest, qsizetype highest)
{
    return static_cast<qsizetype>(m_random.bounded(qint64(lowest), qint64(highest) + 1));
}

void PlayerModel::shuffle(QList<qsizetype> &indices)
{
    for (qsizetype i = 0; i + 1 < indices.size(); ++i)
        std::swap(indices[i], indices[randomIn(i, indices.size() - 1)]);
}

} // namespace ripwell
