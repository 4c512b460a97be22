#pragma once

#include "platform/AudioBackend.h"
#include "platform/MediaControls.h"
#include "playback/PlayableItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace ripwell {

class MprisService;

// The application's one audio player: a queue of items played in list order or shuffled, with
// repeat, volume and mute, skipping items that fail, and what the desktop's media controls show
// and send. The sound itself comes from an AudioBackend, which stops after each item; the model
// decides what follows. Confined to the main thread.
class PlayerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<ripwell::PlayableItem> queue READ queue NOTIFY queueChanged)
    Q_PROPERTY(qsizetype index READ index NOTIFY indexChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool isScrubbing READ isScrubbing WRITE setScrubbing NOTIFY isScrubbingChanged)
    Q_PROPERTY(float volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool isShuffled READ isShuffled NOTIFY isShuffledChanged)
    Q_PROPERTY(ripwell::RepeatMode repeatMode READ repeatMode NOTIFY repeatModeChanged)

public:
    // The player's own keys in the settings store.
    static constexpr const char *volumeKey = "playerVolume";
    static constexpr const char *shuffleKey = "playerShuffle";
    static constexpr const char *repeatKey = "playerRepeat";

    // How often the shown position follows the playing item.
    static constexpr std::chrono::milliseconds tickInterval{250};
    // Past this position Previous restarts the item instead of going back.
    static constexpr double previousRestartsAfter = 3.0;
    // An item that played longer than this ends a run of failures.
    static constexpr double failureRunEndsAfter = 1.0;
    // Failing items are skipped while fewer than this many (and fewer than the queue holds)
    // failed in a row.
    static constexpr int failuresBeforePause = 3;
    // Covers handed to the desktop are at most this many pixels on their longer side.
    static constexpr int nowPlayingArtworkPixels = 1024;

    // The cover bytes last turned into desktop artwork, and that artwork.
    struct NowPlayingArtwork {
        QByteArray bytes;
        MediaControls::Artwork artwork;
    };

    // Volume, shuffle and repeat are restored from `settings`, which must outlive the model.
    // Without a backend the model plays through the system's media player.
    explicit PlayerModel(QSettings &settings, std::unique_ptr<AudioBackend> backend = {}, QObject *parent = nullptr);
    ~PlayerModel() override;

    // --- Observable state ---
    const QList<PlayableItem> &queue() const { return m_queue; }
    qsizetype index() const { return m_index; }
    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    bool isScrubbing() const { return m_isScrubbing; }
    // While the position slider is dragged the tick leaves the shown position alone.
    void setScrubbing(bool scrubbing);
    float volume() const { return m_volume; }
    // Not clamped. Every assignment, also of the value held, reaches the output and the settings;
    // a volume above 0 is what unmuting restores.
    void setVolume(float volume);
    bool isShuffled() const { return m_isShuffled; }
    RepeatMode repeatMode() const { return m_repeatMode; }

    // --- Internal state, readable ---
    const QList<qsizetype> &order() const { return m_order; }
    qsizetype position() const { return m_position; }
    int consecutiveFailures() const { return m_consecutiveFailures; }
    float volumeBeforeMute() const { return m_volumeBeforeMute; }
    const std::optional<NowPlayingArtwork> &nowPlayingArtwork() const { return m_nowPlayingArtwork; }
    AudioBackend &backend() { return *m_player; }
    MediaControls &mediaControls() { return *m_controls; }

    // --- Reading ---
    std::optional<PlayableItem> currentItem() const;
    bool hasNext() const;
    bool isCurrent(const std::optional<QUrl> &url) const;

    // --- Playing ---
    // Plays `items` from queue index `startAt`. An empty list leaves the player empty.
    void play(const QList<PlayableItem> &items, qsizetype startAt);
    void load(qsizetype index, bool autoplay);
    void rebuildOrder(qsizetype startingAt);
    // Moves to the next place of the order, drawing a fresh shuffled pass at the end when
    // repeating; loads nothing. False when there is no next place.
    bool advance();
    void next();
    void previous();
    void togglePlayPause();
    void seek(double seconds);

    // --- Settings ---
    void toggleMute();
    // Every call draws a fresh order, also when the value does not change.
    void setShuffled(bool shuffled);
    void setRepeatMode(RepeatMode mode);

    // --- The owner's operations ---
    // Gets the sound output ready for the first play, once the program has nothing else to do.
    void prepareOutput() { m_player->prepare(); }
    // Stops and empties the player when the current item lies in `folder` or is `folder` itself.
    void stopIfPlaying(const QUrl &folder);
    // Takes the new fields of queued items (matched by file) without reloading anything.
    void refreshItems(const QList<PlayableItem> &items);

    // Told of the first failure in a row, of every item that played to its end (before what
    // follows is loaded), and of every change of `isPlaying`.
    std::function<void(const PlayableItem &)> onItemFailed;
    std::function<void(const PlayableItem &)> onItemFinished;
    std::function<void(bool)> onPlayingChanged;
    // Told when playing was asked for and there is no sound output at all: nothing plays then.
    std::function<void()> onOutputUnavailable;
    // A remote control asked to bring the program's window to the front.
    std::function<void()> onRaise;

    // --- What the desktop shows and sends ---
    void updateNowPlaying();
    void updateRemoteCommands();
    // The desktop's artwork for a cover: the picture written into `folder`. None when the bytes do
    // not decode as an image or the file cannot be written. Blocks; runs on the file queue.
    static std::optional<MediaControls::Artwork> makeArtwork(const QString &folder, const QByteArray &imageData);
    // Whether a cover is being made into the desktop's artwork now; the information is given
    // again, with the artwork, once it is ready.
    bool isMakingArtwork() const { return m_isMakingArtwork; }
    // Where covers for the desktop are written; by default a folder in the user's cache.
    QString artworkFolder() const { return m_artworkFolder; }
    void setArtworkFolder(const QString &folder) { m_artworkFolder = folder; }
    // Publishes the player to the desktop's media controls on the session bus. False when there
    // is no session bus or the name is taken; playing works either way.
    bool publishRemoteControls();

    // The source of every random choice (shuffled orders, the place of a wrapped item).
    void setRandomGenerator(const QRandomGenerator &generator) { m_random = generator; }

    // Follows the playing item: the shown position, the end of a run of failures, the length the
    // media tells. Runs every tickInterval while playing.
    void positionTick();

signals:
    void queueChanged();
    void indexChanged();
    void isPlayingChanged(bool isPlaying);
    void currentTimeChanged();
    void durationChanged();
    void isScrubbingChanged();
    void volumeChanged();
    void isShuffledChanged();
    void repeatModeChanged();

private:
    void setUpRemoteCommands();
    // Makes `imageData` into the desktop's artwork on the file queue, unless a cover is being made.
    void startArtwork(const QByteArray &imageData);
    void itemDidFinish();
    void itemDidFail();
    void restartItem();
    // Empties the queue and drops the loaded item, without touching the desktop's information.
    void empty();
    void playForRemote(bool play);
    // Starts the sound output; without one the player stops instead and tells the owner.
    bool startOutput();

    void setIndex(qsizetype index);
    void setPlaying(bool playing);
    void setCurrentTime(double seconds);
    void setDuration(double seconds);
    void seekPlayer(double seconds);

    // A uniform draw from lowest to highest, both included.
    qsizetype randomIn(qsizetype lowest, qsizetype highest);
    void shuffle(QList<qsizetype> &indices);

    QList<PlayableItem> m_queue;
    qsizetype m_index = 0;
    bool m_isPlaying = false;
    double m_currentTime = 0;
    double m_duration = 0;
    bool m_isScrubbing = false;
    float m_volume = 1.0f;
    bool m_isShuffled = false;
    RepeatMode m_repeatMode = RepeatMode::off;

    QList<qsizetype> m_order;
    qsizetype m_position = 0;
    int m_consecutiveFailures = 0;
    std::optional<NowPlayingArtwork> m_nowPlayingArtwork;
    // One cover is made at a time, so that each removes only the pictures made before it.
    bool m_isMakingArtwork = false;
    // The cover bytes that gave no artwork last; they are not tried again.
    std::optional<QByteArray> m_artworkFailed;
    std::unique_ptr<AudioBackend> m_player;
    QSettings &m_settings;
    float m_volumeBeforeMute = 1.0f;
    QTimer m_tick;
    MediaControls *m_controls = nullptr;
    MprisService *m_mpris = nullptr;

    // The backend generation of the current item: reports of other generations are stale.
    quint64 m_loadGeneration = 0;
    // Counts loads, naming each loaded item for the desktop.
    quint64 m_loadCount = 0;
    // The current item played to its end and has not played since, so the
    // backend's position means nothing.
    bool m_atEnd = false;
    QString m_artworkFolder;
    QRandomGenerator m_random;
};

} // namespace ripwell
