#pragma once

#include "platform/AudioBackend.h"

#include <QIODevice>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace ripwell::testsupport {

// A sound output without sound for tests, screen galleries and anything else that drives a
// player: it records what it was asked (`calls`), holds the state a real output would, and
// reports an end or a failure of the current item only when told to.
class FakeAudioBackend : public AudioBackend {
    Q_OBJECT

public:
    explicit FakeAudioBackend(QObject *parent = nullptr);
    ~FakeAudioBackend() override;

    quint64 load(const QUrl &url) override;
    quint64 loadDevice(std::unique_ptr<QIODevice> device, const QUrl &url) override;
    void clear() override;
    bool hasItem() const override { return m_hasItem; }
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    void setVolume(float volume) override;
    std::optional<double> position() const override { return m_hasItem ? m_position : std::nullopt; }
    std::optional<double> duration() const override { return m_hasItem ? m_mediaDuration : std::nullopt; }
    bool hasOutput() const override { return outputAvailable; }

    // Whether the output answers that there is a sound device to play through.
    bool outputAvailable = true;

    // --- Script ---
    // The current item plays on to `seconds` (none: the position is not known).
    void setPosition(std::optional<double> seconds) { m_position = seconds; }
    // The length the media tells once loaded.
    void setMediaDuration(std::optional<double> seconds) { m_mediaDuration = seconds; }
    // The current item plays to its end / fails, reported as the real output does.
    void finishItem();
    void failItem(const QString &message = QStringLiteral("The file cannot be played."));

    // --- What was asked ---
    // "load <url>", "loadDevice <url>", "clear", "play", "pause", "seek <s>", "volume <v>", in order.
    QStringList calls;
    bool isPlaying() const { return m_playing; }
    float volume() const { return m_volume; }
    QUrl url() const { return m_url; }
    // The device handed over with the current item, if any.
    QIODevice *device() const { return m_device.get(); }

private:
    bool m_hasItem = false;
    bool m_playing = false;
    float m_volume = 1.0f;
    QUrl m_url;
    std::optional<double> m_position;
    std::optional<double> m_mediaDuration;
    std::unique_ptr<QIODevice> m_device;
};

} // namespace ripwell::testsupport
