#pragma once

#include "platform/AudioBackend.h"

#include <QMediaPlayer>
#include <QString>

#include <memory>

class QAudioOutput;

namespace ripwell {

// The system's media player (Qt Multimedia over GStreamer) as the player's sound output. Every
// item gets a media player of its own, dropped with the item: QMediaPlayer delivers the messages
// of its pipeline late, so an error of the previous file could otherwise arrive as if it were the
// new one's. Reports are posted to the event loop, never made inside the call that caused them.
class MediaPlayerBackend : public AudioBackend {
    Q_OBJECT

public:
    explicit MediaPlayerBackend(QObject *parent = nullptr);
    ~MediaPlayerBackend() override;

    quint64 load(const QUrl &url) override;
    quint64 loadDevice(std::unique_ptr<QIODevice> device, const QUrl &url) override;
    void clear() override;
    bool hasItem() const override { return m_item != nullptr; }

    void play() override;
    void pause() override;
    void seek(double seconds) override;
    void setVolume(float volume) override;

    std::optional<double> position() const override;
    std::optional<double> duration() const override;
    // Asks the system's media devices for a default audio output.
    bool hasOutput() const override;
    // Starts the media framework on a worker thread (its first start may scan every plugin of the
    // system), then makes the first item's player and output.
    void prepare() override;
    // Whether the next item's player and output are made already.
    bool isPrepared() const { return m_spare != nullptr; }

private:
    struct Item;

    std::unique_ptr<Item> makeItem() const;
    Item &startItem();
    void makeSpareLater();
    void mediaStatusChanged(Item &item, QMediaPlayer::MediaStatus status);
    void reportFailure(Item &item, const QString &message);
    void postFailure(const Item &item);

    std::unique_ptr<Item> m_item;
    // A player and output made ahead, between two actions, which the next item takes: making them
    // is most of the time a load takes.
    std::unique_ptr<Item> m_spare;
    bool m_isPreparing = false;
    bool m_spareQueued = false;
    float m_volume = 1.0f;
};

} // namespace ripwell
