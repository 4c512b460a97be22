#pragma once

#include "playback/PlayerModel.h"
#include "support/FakeAudioBackend.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace ripwell::testsupport {

// A player over the silent backend, with its settings file and its artwork folder in a temporary
// folder of its own. Header only: only the tests that link the player compile it.
struct PlayerRig {
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    FakeAudioBackend *backend = new FakeAudioBackend; // owned by the player
    PlayerModel model{settings, std::unique_ptr<AudioBackend>(backend)};

    PlayerRig() { model.setArtworkFolder(dir.filePath(QStringLiteral("artwork"))); }
};

} // namespace ripwell::testsupport
