#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <memory>
#include <optional>

class QIODevice;

namespace ripwell {

// What the player needs of a sound output: one item at a time, played, paused, sought, with its
// position and length, and a report when it ends or fails. Each load starts a new generation and
// every report names the generation it belongs to, so that a report of an item that was replaced
// in the meantime can be told apart and dropped. After an item ends the output stays paused on it.
class AudioBackend : public QObject {
    Q_OBJECT

public:
    explicit AudioBackend(QObject *parent = nullptr);
    ~AudioBackend() override;

    // Replaces the current item by the file at `url` and returns the new generation. Nothing plays
    // until play() is called.
    virtual quint64 load(const QUrl &url) = 0;
    // Replaces the current item by a random-access stream, which the backend owns from now on and
    // opens itself; `url` names it. A device that cannot be opened is reported as a failure.
    virtual quint64 loadDevice(std::unique_ptr<QIODevice> device, const QUrl &url) = 0;
    // Drops the current item; nothing is loaded afterwards.
    virtual void clear() = 0;
    virtual bool hasItem() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    // Moves to `seconds` from the start of the item, exactly.
    virtual void seek(double seconds) = 0;
    // 0 (silent) to 1 (full), linear.
    virtual void setVolume(float volume) = 0;

    // The position of the current item in seconds; none when it is not known.
    virtual std::optional<double> position() const = 0;
    // The length of the current item as the media tells it; none while it is unknown or not above 0.
    virtual std::optional<double> duration() const = 0;

    // Gets the output ready for the first item ahead of time, without holding up the main thread
    // meanwhile; the first load is quick afterwards. Called once the program is idle; a load that
    // comes first readies the output itself.
    virtual void prepare() { }

    // Whether there is any sound output to play through (a sound server or a device); without one
    // an item would "play" in silence.
    virtual bool hasOutput() const { return true; }

    // The generation of the item loaded last (0 before the first load).
    quint64 generation() const { return m_generation; }

signals:
    // The item of `generation` played to its end.
    void itemFinished(quint64 generation);
    // The item of `generation` cannot be played (any more).
    void itemFailed(quint64 generation, const QString &message);

protected:
    // Starts the generation of a new item and returns it.
    quint64 nextGeneration() { return ++m_generation; }

private:
    quint64 m_generation = 0;
};

} // namespace ripwell
