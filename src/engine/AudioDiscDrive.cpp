#include "engine/AudioDisc.h"

namespace ripwell {

// Placeholder until drives and disc images are read directly.
AudioDisc AudioDisc::loadFromDrive(const QUrl &)
{
    throw LoadError(LoadErrorCode::noAudioTracks);
}

} // namespace ripwell
