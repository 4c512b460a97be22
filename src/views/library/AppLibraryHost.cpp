#include "views/library/AppLibraryHost.h"

#include "app/AppModel.h"
#include "app/MainTask.h"
#include "app/MusicAppExport.h"
#include "app/Preferences.h"
#include "app/TagloomLink.h"
#include "platform/Workspace.h"

namespace ripwell {

AppLibraryHost::AppLibraryHost(AppModel &model)
    : LibraryModelHost(model.library(), model.stats(), model.player(), &model), m_model(model)
{
    connect(&model, &AppModel::openAlbumIDChanged, this, &LibraryHost::openAlbumIDChanged);
    connect(&model.preferences(), &Preferences::destinationChanged, this, &LibraryHost::destinationDisplayPathChanged);
}

AppLibraryHost &AppLibraryHost::of(AppModel &model)
{
    if (auto *host = model.findChild<AppLibraryHost *>(QString(), Qt::FindDirectChildrenOnly))
        return *host;
    return *new AppLibraryHost(model);
}

std::optional<QString> AppLibraryHost::openAlbumID() const
{
    return m_model.openAlbumID();
}

void AppLibraryHost::setOpenAlbumID(const std::optional<QString> &id)
{
    m_model.setOpenAlbumID(id);
}

QString AppLibraryHost::destinationDisplayPath() const
{
    return m_model.preferences().destinationDisplayPath();
}

void AppLibraryHost::retryLibrary()
{
    // The model refuses a second reconnect while one runs.
    m_model.startReconnect();
}

void AppLibraryHost::addAlbumToMusic(const LibraryAlbum &album)
{
    // The hand-off reads the shared workspace when it starts, so that a stand-in put in place
    // later (tests) is the one asked.
    Alerts *alerts = &m_model.alerts();
    startMainTask([alerts, album](MainTaskHandle task) -> QCoro::Task<> {
        MusicAppExport exporter(*alerts, Workspace::shared());
        QCoro::Task<> adding = exporter.addAlbumToMusic(album);
        co_await std::move(adding);
        task->markFinished();
    });
}

void AppLibraryHost::openInTagEditor(const QList<QUrl> &tracks)
{
    Alerts *alerts = &m_model.alerts();
    // Marks the tracks as out for editing once the editor has them: the library is read again
    // when the application next becomes active.
    std::function<void()> completion = m_model.markTracksOutForEditing();
    startMainTask([alerts, tracks, completion](MainTaskHandle task) -> QCoro::Task<> {
        TagloomLink link(*alerts, Workspace::shared());
        QCoro::Task<> opening = link.openInTagEditor(tracks, completion);
        co_await std::move(opening);
        task->markFinished();
    });
}

void AppLibraryHost::reveal(const QStringList &paths)
{
    Workspace::shared().reveal(paths);
}

} // namespace ripwell
