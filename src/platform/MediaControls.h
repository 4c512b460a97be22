#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <array>
#include <functional>
#include <optional>

namespace ripwell {

// What the desktop is told about the item that plays, and the commands it may send back (media
// keys, the panel's media applet, playerctl). The player writes the state; a bus service such as
// MprisService publishes it and turns the desktop's requests into the request signals, which it
// emits from a queued call so that a request never runs inside the bus call that carried it.
class MediaControls : public QObject {
    Q_OBJECT

public:
    enum class PlaybackState { unknown = 0, playing = 1, paused = 2, stopped = 3 };
    Q_ENUM(PlaybackState)
    enum class Command {
        play,
        pause,
        togglePlayPause,
        nextTrack,
        previousTrack,
        changePlaybackPosition,
        changeShuffleMode,
        changeRepeatMode,
    };
    Q_ENUM(Command)
    static constexpr int commandCount = 8;
    enum class ShuffleType { off = 0, items = 1, collections = 2 };
    Q_ENUM(ShuffleType)
    enum class RepeatType { off = 0, one = 1, all = 2 };
    Q_ENUM(RepeatType)

    // A cover as the desktop gets it: an image file and the size of the picture.
    struct Artwork {
        QUrl fileURL;
        QSize size;
        bool operator==(const Artwork &) const = default;
    };

    struct NowPlayingInfo {
        // Names the loaded item; a new number for every load, even of the same file.
        quint64 itemNumber = 0;
        QString title;
        QString artist;
        QString albumTitle;
        double playbackDuration = 0;    // seconds
        double elapsedPlaybackTime = 0; // seconds, when the information was written
        double playbackRate = 0;
        double defaultPlaybackRate = 1.0;
        std::optional<Artwork> artwork;
        bool operator==(const NowPlayingInfo &) const = default;
    };

    explicit MediaControls(QObject *parent = nullptr);
    ~MediaControls() override;

    const std::optional<NowPlayingInfo> &nowPlayingInfo() const { return m_info; }
    void setNowPlayingInfo(std::optional<NowPlayingInfo> info);
    PlaybackState playbackState() const { return m_state; }
    void setPlaybackState(PlaybackState state);

    bool isEnabled(Command command) const { return m_enabled[static_cast<int>(command)]; }
    void setEnabled(Command command, bool enabled);
    ShuffleType currentShuffleType() const { return m_shuffle; }
    void setCurrentShuffleType(ShuffleType type);
    RepeatType currentRepeatType() const { return m_repeat; }
    void setCurrentRepeatType(RepeatType type);
    // The output volume, 0 to 1.
    double volume() const { return m_volume; }
    void setVolume(double volume);

    // Where the item is now, asked for when a remote side wants it; the elapsed time written last
    // when no one answers.
    std::function<double()> positionProvider;
    double currentPosition() const;

    // Tells the remote side that the position jumped (a seek or a restart) to `seconds`.
    void announceSeek(double seconds) { emit seeked(seconds); }

signals:
    // Any of the state above changed.
    void changed();
    void seeked(double seconds);

    // Requests from the remote side.
    void playRequested();
    void pauseRequested();
    void togglePlayPauseRequested();
    void nextTrackRequested();
    void previousTrackRequested();
    void changePlaybackPositionRequested(double seconds);
    void changeShuffleModeRequested(ripwell::MediaControls::ShuffleType type);
    void changeRepeatModeRequested(ripwell::MediaControls::RepeatType type);
    void volumeChangeRequested(double volume);
    void raiseRequested();

private:
    std::optional<NowPlayingInfo> m_info;
    PlaybackState m_state = PlaybackState::unknown;
    std::array<bool, commandCount> m_enabled{};
    ShuffleType m_shuffle = ShuffleType::off;
    RepeatType m_repeat = RepeatType::off;
    double m_volume = 1.0;
};

} // namespace ripwell
