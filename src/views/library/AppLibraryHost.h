#pragma once

#include "views/library/LibraryHost.h"

namespace ripwell {

class AppModel;

// The library screens' host over the application model: the model's library, statistics and
// player, its open album and reconnect, the library folder of its preferences, and the desktop
// hand-offs with the model's alerts. Main thread only.
class AppLibraryHost : public LibraryModelHost {
    Q_OBJECT

public:
    // A child of `model`.
    explicit AppLibraryHost(AppModel &model);

    // The one host of `model`, shared by the library screen and the player bar: made on first
    // use as a child of the model, so that it outlives every view over it.
    static AppLibraryHost &of(AppModel &model);

    AppModel &model() const { return m_model; }

    std::optional<QString> openAlbumID() const override;
    void setOpenAlbumID(const std::optional<QString> &id) override;
    QString destinationDisplayPath() const override;
    void retryLibrary() override;

    void addAlbumToMusic(const LibraryAlbum &album) override;
    void openInTagEditor(const QList<QUrl> &tracks) override;
    void reveal(const QStringList &paths) override;

private:
    AppModel &m_model;
};

} // namespace ripwell
