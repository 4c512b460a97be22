/*
 * Keeps the playback state for the desktop and emits changed() only when a setter alters it. The
 * setters compare, store and then emit, so a slot already reads the new value and a repeated write
 * stays silent.
 */
#include "platform/MediaControls.h"

namespace ripwell {

MediaControls::MediaControls(QObject *parent) : QObject(parent)
{
}

MediaControls::~MediaControls() = default;

void MediaControls::setNowPlayingInfo(std::optional<NowPlayingInfo> info)
{
    if (m_info == info)
        return;
    m_info = std::move(info);
    emit changed();
}

void MediaControls::setPlaybackState(PlaybackState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit changed();
}

void MediaControls::setEnabled(Command command, bool enabled)
{
    // The enum value is the index, so commandCount must stay above the last Command, now 7.
    bool &slot = m_enabled[static_cast<int>(command)];
    if (slot == enabled)
        return;
    slot = enabled;
    emit changed();
}

void MediaControls::setCurrentShuffleType(ShuffleType type)
{
    if (m_shuffle == type)
        return;
    m_shuffle = type;
    emit changed();
}

void MediaControls::setCurrentRepeatType(RepeatType type)
{
    if (m_repeat == type)
        return;
    m_repeat = type;
    emit changed();
}

void MediaControls::setVolume(double volume)
{
    if (m_volume == volume)
        return;
    m_volume = volume;
    emit changed();
}

double MediaControls::currentPosition() const
{
    // The provider takes precedence, even with no item loaded.
    if (positionProvider)
        return positionProvider();
    return m_info ? m_info->elapsedPlaybackTime : 0.0;
}

} // namespace ripwell
