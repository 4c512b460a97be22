#pragma once

#include "platform/DesktopEntry.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ripwell {

// What the program asks of the desktop around it: show files in the file manager, open a link,
// start another application with files. Tests put a recording stand-in in place.
class Workspace {
public:
    virtual ~Workspace();

    // Opens a file-manager window with the items (absolute paths) selected. Returns at once.
    virtual void reveal(const QStringList &paths) = 0;

    // Hands a link to the desktop's handler for its scheme; false when none took it.
    virtual bool openUrl(const QUrl &url) = 0;

    // Starts `application` with the files (absolute paths; others are left out). Ends with
    // nothing once the application started, or with the failure's message for the user.
    virtual QCoro::Task<std::optional<QString>> open(QStringList paths, DesktopEntry application) = 0;

    // The workspace every part of the program uses: the desktop's, unless another was put in place.
    static Workspace &shared();
    // Puts `workspace` in place of the shared one (nullptr brings back the desktop's) and returns
    // what was there before. The caller keeps ownership.
    static Workspace *setShared(Workspace *workspace);
};

// Opens the shared workspace's file manager at a saved file or folder, with it selected.
void showInFolder(const QUrl &url);

class Alerts;

// Starts `application` with the files (file URLs) and, when it can't be started, tells the user in
// an alert titled `failureTitle` with the workspace's message. True once the application started.
// The alerts and the workspace must outlive the hand-off, as the application's own do.
QCoro::Task<bool> openWithApplication(Alerts &alerts, Workspace &workspace, QList<QUrl> files, DesktopEntry application,
                                      QString failureTitle);

// The freedesktop workspace: the file manager's org.freedesktop.FileManager1 interface (the
// folder opens when no file manager answers), QDesktopServices for links, and desktop entries
// started as their own processes or through org.freedesktop.Application when D-Bus activatable.
class DesktopWorkspace : public Workspace {
public:
    // Hands a folder's address to the desktop; false when nothing took it.
    using OpenFolder = std::function<bool(const QUrl &folder)>;

    // `openFolder` empty: the desktop's handler of folder addresses (QDesktopServices).
    explicit DesktopWorkspace(QDBusConnection bus = QDBusConnection::sessionBus(), OpenFolder openFolder = {});

    void reveal(const QStringList &paths) override;
    bool openUrl(const QUrl &url) override;
    QCoro::Task<std::optional<QString>> open(QStringList paths, DesktopEntry application) override;

private:
    // Opens the folder when the file manager can't show the items; says so when nothing could.
    static void openFolderInstead(const OpenFolder &openFolder, const QString &folder);

    QDBusConnection m_bus;
    OpenFolder m_openFolder;
};

} // namespace ripwell
