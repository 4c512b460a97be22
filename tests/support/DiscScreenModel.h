#pragma once

// An application model for the disc screens, over the stand-ins of AppModelRig (a MusicBrainz
// that never answers), a recorded file manager, and a CD drive the caller scripts (no disc, a disc, a refused disc, an unreadable one,
// one that is still being read). Header-only, so that only the views' tests and the gallery,
// which link the application model, compile it.

#include "app/RipSession.h"
#include "engine/AudioDisc.h"
#include "support/AppModelRig.h"
#include "support/RecordingWorkspace.h"
#include "support/ScriptedRipEngine.h"
#include "support/TaskRunner.h"
#include "support/TwelveTrackDisc.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace ripwell::testsupport {

class DiscScreenModel : public AppModelRig {
public:
    // A file dialog that is never answered.
    class NoFileDialogs : public FileDialogs {
    public:
        std::optional<QString> chooseFolder(const FolderRequest &) override { return std::nullopt; }
        std::optional<QString> chooseImage(const ImageRequest &) override { return std::nullopt; }
    };

    RecordingWorkspace workspace;
    NoFileDialogs dialogs;
    ScriptedRipEngine engine;

    // How often the user was asked for access.
    int accessRequests = 0;

    ~DiscScreenModel()
    {
        m_readGate->release(1000);
        closeModel();
    }

    // What the drive listing finds, what reading it gives and whether the computer has a CD
    // drive. The model asks on the detached threads of its disc checks, which may outlive this
    // fixture: they hold the drive's script, never the fixture.
    void setVolume(std::optional<QUrl> volume)
    {
        const std::lock_guard lock(m_drive->mutex);
        m_drive->volume = std::move(volume);
    }
    void setLoad(std::function<AudioDisc(const QUrl &)> load)
    {
        const std::lock_guard lock(m_drive->mutex);
        m_drive->load = std::move(load);
    }
    void setHasDrive(bool hasDrive)
    {
        const std::lock_guard lock(m_drive->mutex);
        m_drive->hasDrive = hasDrive;
    }

    // The model, once its first look for a disc has ended (no disc).
    AppModel &make()
    {
        AppModel::Services services = standInServices(dialogs);
        services.audioCDVolumes = [drive = m_drive] {
            const std::lock_guard lock(drive->mutex);
            return drive->volume;
        };
        services.hasCDDrive = [drive = m_drive] {
            const std::lock_guard lock(drive->mutex);
            return drive->hasDrive;
        };
        services.loadAudioDisc = [drive = m_drive](const QUrl &url) {
            std::function<AudioDisc(const QUrl &)> load;
            {
                const std::lock_guard lock(drive->mutex);
                load = drive->load;
            }
            return load(url);
        };
        services.requestAccess = [this](const std::optional<QUrl> &) -> std::optional<QUrl> {
            ++accessRequests;
            return std::nullopt;
        };
        services.eject = [](QUrl) -> QCoro::Task<bool> { co_return true; };
        services.beginActivity = [](const QString &) { return std::make_shared<int>(0); };
        // The lookup of a disc fails at once against the silent server, and its retries wait
        // longer than any test or picture takes: the status stays as the caller sets it.
        services.timing.lookupRetryWaits = {std::chrono::hours(1), std::chrono::hours(1)};
        model = std::make_unique<AppModel>(std::move(services));
        model->rip().setEngineStart(engine.starter());
        awaitTask(model->refreshDisc());
        return *model;
    }

    // A disc of `count` tracks of `seconds` each (made-up files on the twelve-track TOC), read
    // as the model reads any disc.
    static AudioDisc disc(int count = 12, double seconds = 242.5, const QString &name = QStringLiteral("Audio CD"))
    {
        QList<AudioDisc::Track> tracks;
        for (int i = 1; i <= count; ++i)
            tracks.append(AudioDisc::Track{i, seconds,
                                           QUrl::fromLocalFile(QStringLiteral("/cd/%1 Audio Track.aiff").arg(i)),
                                           std::nullopt, std::nullopt});
        return AudioDisc(QUrl::fromLocalFile(QStringLiteral("/cd")), name, twelveTrackTOC(), tracks);
    }

    // Puts `inserted` in the drive and lets the model read it: the screen becomes ready.
    void insert(const AudioDisc &inserted)
    {
        setVolume(inserted.volumeURL);
        setLoad([inserted](const QUrl &) { return inserted; });
        awaitTask(model->refreshDisc());
        settle();
    }

    // A disc the system doesn't let us read, at `at`.
    void refuse(const QUrl &at)
    {
        setVolume(at);
        setLoad([](const QUrl &) -> AudioDisc { throw AudioDisc::LoadError(AudioDisc::LoadErrorCode::accessDenied); });
        awaitTask(model->refreshDisc());
        settle();
    }

    // A disc whose reading fails with `message`.
    void fail(const QString &message)
    {
        setVolume(QUrl::fromLocalFile(QStringLiteral("/cd")));
        setLoad([message](const QUrl &) -> AudioDisc { throw std::runtime_error(message.toStdString()); });
        awaitTask(model->refreshDisc());
        settle();
    }

    // Waits out every look for the disc under way (one a button started, or one another look
    // had already started: the refresh awaited above returns at once when it finds the same
    // volume being read) until its outcome shows.
    void settle()
    {
        if (!QTest::qWaitFor(
                [this] { return !model->isCheckingDisc() && model->discState().kind != DiscState::Kind::loading; },
                10000))
            qWarning("the disc never finished loading");
    }

    // Whether a look for the disc is under way: its outcome is still to show.
    bool busy() const { return model && model->isCheckingDisc(); }

    // A disc that is still being read (until the model goes).
    void startLoading()
    {
        setVolume(QUrl::fromLocalFile(QStringLiteral("/cd")));
        setLoad([gate = m_readGate](const QUrl &) -> AudioDisc {
            gate->acquire();
            throw std::runtime_error("gone");
        });
        model->refreshDisc();
        if (!QTest::qWaitFor([this] { return model->discState().kind == DiscState::Kind::loading; }, 5000))
            qWarning("the disc never started loading");
    }

    // Starts a rip of the included tracks through the scripted engine.
    void startRip() { startRip(*model); }
    // The same for a model made here that someone else holds now.
    static void startRip(AppModel &model)
    {
        RipJob job;
        for (const AudioDisc::Track &track : model.disc()->tracks) {
            if (model.includedTracks().contains(track.number))
                job.tracks.append(track);
        }
        job.album = model.album();
        model.rip().start(job, [](RipSession::Summary) {});
        ScriptedRipEngine::drain();
    }

    // The file the rip saves for a track.
    QUrl savedFile(qint64 number) const
    {
        return QUrl::fromLocalFile(dir.filePath(QStringLiteral("Library/Artist/Album/%1 Track.flac").arg(number)));
    }
    QUrl albumFolder() const { return QUrl::fromLocalFile(dir.filePath(QStringLiteral("Library/Artist/Album"))); }

private:
    struct Drive {
        std::mutex mutex;
        std::optional<QUrl> volume;
        std::function<AudioDisc(const QUrl &)> load;
        bool hasDrive = true;
    };
    const std::shared_ptr<Drive> m_drive = std::make_shared<Drive>();
    // Holds a read started by startLoading until the fixture goes.
    const std::shared_ptr<QSemaphore> m_readGate = std::make_shared<QSemaphore>();
};

} // namespace ripwell::testsupport
