/*
 * Turns playback commands into entries in `calls` and simple state changes, with no sound or
 * timing. Loading or clearing takes a new generation, and the scripted end or failure is emitted
 * with the current one, so a receiver can tell which item it concerns.
 */
#include "support/FakeAudioBackend.h"

namespace ripwell::testsupport {

FakeAudioBackend::FakeAudioBackend(QObject *parent) : AudioBackend(parent)
{
}

FakeAudioBackend::~FakeAudioBackend() = default;

quint64 FakeAudioBackend::load(const QUrl &url)
{
    calls << QStringLiteral("load ") + url.toString();
    m_hasItem = true;
    m_playing = false;
    m_url = url;
    m_position = 0.0;
    // Drops the previous item's device, so `device()` doesn't report it for an item loaded by URL.
    m_device.reset();
    return nextGeneration();
}

quint64 FakeAudioBackend::loadDevice(std::unique_ptr<QIODevice> device, const QUrl &url)
{
    calls << QStringLiteral("loadDevice ") + url.toString();
    m_hasItem = true;
    m_playing = false;
    m_url = url;
    m_position = 0.0;
    m_device = std::move(device);
    return nextGeneration();
}

void FakeAudioBackend::clear()
{
    calls << QStringLiteral("clear");
    m_hasItem = false;
    m_playing = false;
    m_url.clear();
    m_device.reset();
    nextGeneration();
}

void FakeAudioBackend::play()
{
    calls << QStringLiteral("play");
    // Playing without an item is recorded but starts nothing.
    m_playing = m_hasItem;
}

void FakeAudioBackend::pause()
{
    calls << QStringLiteral("pause");
    m_playing = false;
}

void FakeAudioBackend::seek(double seconds)
{
    calls << QStringLiteral("seek %1").arg(seconds);
    if (m_hasItem)
        m_position = seconds;
}

void FakeAudioBackend::setVolume(float volume)
{
    calls << QStringLiteral("volume %1").arg(volume);
    m_volume = volume;
}

void FakeAudioBackend::finishItem()
{
    // A real output stops at the end of an item and says so from its event loop.
    m_playing = false;
    // The item stays loaded, but its position becomes unknown; a failure leaves the position as it
    // was.
    m_position.reset();
    emit itemFinished(generation());
}

void FakeAudioBackend::failItem(const QString &message)
{
    m_playing = false;
    emit itemFailed(generation(), message);
}

} // namespace ripwell::testsupport
