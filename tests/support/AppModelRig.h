#pragma once

// What every application model of the tests stands on: settings and the library store in a
// temporary folder, a silent player, MusicBrainz and the cover archive at a loopback server that
// answers only what a test sets, and recorded alerts. A rig of its own (the application model's
// tests, the disc screens and the gallery) adds the stand-ins it needs, fills the services it
// wants otherwise, and makes the model. Header only: only what links the application model
// compiles it.

#include "app/AppModel.h"
#include "library/FileQueue.h"
#include "metadata/HttpSession.h"
#include "metadata/MusicBrainzClient.h"
#include "platform/FileDialogs.h"
#include "platform/SettingsStore.h"
#include "support/FakeAudioBackend.h"
#include "support/HttpTestServer.h"
#include "support/RecordingAlerts.h"

#include <QTemporaryDir>

#include <memory>

namespace ripwell::testsupport {

class AppModelRig {
public:
    QTemporaryDir dir;
    HttpTestServer server;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<HttpSession> session;
    std::unique_ptr<MusicBrainzClient> client;
    RecordingAlerts alerts;
    FakeAudioBackend *backend = nullptr; // owned by the model's player, once there is a model
    std::unique_ptr<AppModel> model;

    AppModelRig()
    {
        m_listening = server.listen();
        settings = SettingsStore::open(dir.filePath(QStringLiteral("settings.json")));
        session = std::make_unique<HttpSession>(
            ServiceSettings{server.url(QStringLiteral("/ws/2")), server.url(QStringLiteral("/caa/")),
                            QStringLiteral("mailto:tests@ripwell.invalid"), kIdleTimeout, kRequestTimeout});
        client = std::make_unique<MusicBrainzClient>(session.get());
    }
    ~AppModelRig() { closeModel(); }
    AppModelRig(const AppModelRig &) = delete;
    AppModelRig &operator=(const AppModelRig &) = delete;

    bool isListening() const { return m_listening; }

    // Ends the model, then waits until the library has written its store: the folder goes only
    // after that. A rig whose own stand-ins the model uses calls it first when it goes.
    void closeModel()
    {
        model.reset();
        fileQueue()->waitForDone();
    }

protected:
    // The services over the stand-ins above, with `dialogs` as the file dialogs; the rest is the
    // caller's to fill.
    AppModel::Services standInServices(FileDialogs &dialogs)
    {
        AppModel::Services services;
        services.defaults = settings.get();
        services.libraryStoreDirectory = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Store")));
        auto fakeBackend = std::make_unique<FakeAudioBackend>();
        backend = fakeBackend.get();
        services.audioBackend = std::move(fakeBackend);
        services.musicBrainz = client.get();
        services.coverArt = CoverArtClient(session.get());
        services.alerts = &alerts;
        services.fileDialogs = &dialogs;
        services.homePath = dir.path();
        return services;
    }

private:
    bool m_listening = false;
};

} // namespace ripwell::testsupport
