#include "platform/Workspace.h"

#include "platform/Alerts.h"
#include "platform/RipwellText.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QVariantMap>

#include <qcoro/qcorodbuspendingcall.h>

#include <utility>

namespace ripwell {

namespace {

Workspace *g_installed = nullptr;

QStringList fileUris(const QStringList &paths)
{
    QStringList uris;
    for (const QString &path : paths)
        uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    return uris;
}

// The folder a file-manager window opens on when the file manager can't select the item.
QString folderShowing(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

} // namespace

Workspace::~Workspace() = default;

Workspace &Workspace::shared()
{
    static DesktopWorkspace desktop;
    return g_installed ? *g_installed : desktop;
}

Workspace *Workspace::setShared(Workspace *workspace)
{
    return std::exchange(g_installed, workspace);
}

void showInFolder(const QUrl &url)
{
    // Handed over as it is: whether the item is still there is the file manager's business.
    Workspace::shared().reveal({url.isLocalFile() ? url.toLocalFile() : url.toString()});
}

QCoro::Task<bool> openWithApplication(Alerts &alerts, Workspace &workspace, QList<QUrl> files,
                                      DesktopEntry application, QString failureTitle)
{
    QStringList paths;
    for (const QUrl &file : files)
        paths.append(file.toLocalFile());
    // GCC 12: see src/README.md, co_await
    QCoro::Task<std::optional<QString>> opening = workspace.open(std::move(paths), std::move(application));
    const std::optional<QString> failure = co_await std::move(opening);
    if (failure)
        presentAlert(alerts, failureTitle, *failure);
    co_return !failure;
}

DesktopWorkspace::DesktopWorkspace(QDBusConnection bus, OpenFolder openFolder)
    : m_bus(std::move(bus)), m_openFolder(std::move(openFolder))
{
    if (!m_openFolder)
        m_openFolder = [](const QUrl &folder) { return QDesktopServices::openUrl(folder); };
}

void DesktopWorkspace::openFolderInstead(const OpenFolder &openFolder, const QString &folder)
{
    if (openFolder(QUrl::fromLocalFile(folder)))
        return;
    presentAlert(RipwellText::tr("No File Manager Could Open the Folder"),
                 RipwellText::tr("“%1” couldn’t be shown: no file manager is set up to open folders on this computer.").arg(folder));
}

void DesktopWorkspace::reveal(const QStringList &paths)
{
    QStringList absolute;
    for (const QString &path : paths)
        if (QDir::isAbsolutePath(path))
            absolute.append(QDir::cleanPath(path));
    if (absolute.isEmpty())
        return;
    const QString folder = folderShowing(absolute.first());
    // The answer may come after this workspace is gone: the fallback keeps what it needs.
    auto fallback = [openFolder = m_openFolder, folder] { openFolderInstead(openFolder, folder); };
    if (!m_bus.isConnected()) {
        fallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << fileUris(absolute) << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallback] {
        if (watcher->isError())
            fallback();
        watcher->deleteLater();
    });
}

bool DesktopWorkspace::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

QCoro::Task<std::optional<QString>> DesktopWorkspace::open(QStringList paths, DesktopEntry application)
{
    // Only absolute paths: a file name can then never be read as an option of the program.
    QStringList files;
    for (const QString &path : paths)
        if (QDir::isAbsolutePath(path))
            files.append(QDir::cleanPath(path));
    const QString couldNotStart =
        RipwellText::tr("%1 couldn’t be started.").arg(application.name.isEmpty() ? application.id : application.name);
    if (files.isEmpty())
        co_return RipwellText::tr("There are no files to open.");

    if (application.dbusActivatable && m_bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(application.busName(), application.objectPath(),
                                                           QStringLiteral("org.freedesktop.Application"),
                                                           QStringLiteral("Open"));
        call << fileUris(files) << QVariantMap{};
        QDBusPendingCall pending = m_bus.asyncCall(call);
        const QDBusMessage reply = co_await pending;
        if (reply.type() == QDBusMessage::ReplyMessage)
            co_return std::nullopt;
        // An activatable application may still be started by its command.
        if (application.exec.isEmpty())
            co_return couldNotStart;
    }

    const std::optional<QList<QStringList>> lines = application.commandLines(files);
    if (!lines)
        co_return couldNotStart;
    for (const QStringList &line : *lines) {
        if (!QProcess::startDetached(line.first(), line.mid(1)))
            co_return couldNotStart;
    }
    co_return std::nullopt;
}

} // namespace ripwell
