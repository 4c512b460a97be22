#include "platform/Workspace.h"

#include "platform/Alerts.h"
#include "platform/LocalPaths.h"
#include "platform/RipwellText.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QVariantMap>
#include <qcoro/qcorodbuspendingcall.h>

#include <cerrno>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace ripwell {

namespace {

Workspace *g_installed = nullptr;

QStringList fileUris(const QStringList &paths)
{
    QStringList uris;
    for (const QString &path : paths)
        uris.append(fileUrl(path).toString(QUrl::FullyEncoded));
    return uris;
}

// The folder a file-manager window opens on when the file manager can't select the item (an
// absolute, clean path): the item itself when it is a folder, else the folder holding it.
QString folderShowing(const QString &path)
{
    struct stat info { };
    if (::stat(encodedPath(path).constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Starts the command line's program on its own, not as a child this program waits for, with
// every argument's very bytes (a file name that is not UTF-8 stays the file's name). False when
// the program couldn't be started.
bool startDetached(const QStringList &line)
{
    QString program = line.first();
    if (!program.contains(QLatin1Char('/')))
        program = QStandardPaths::findExecutable(program);
    if (program.isEmpty())
        return false;
    // Everything the child needs is made before the fork: after it only calls that are safe in
    // a copy of a program with threads.
    QList<QByteArray> bytes{encodedPath(program)};
    for (qsizetype i = 1; i < line.size(); ++i)
        bytes.append(encodedPath(line.at(i)));
    std::vector<char *> argv;
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The started program's exec closes the pipe; a failure writes its errno there first.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            ::execve(argv[0], argv.data(), environ);
            const int error = errno;
            [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        if (child < 0) {
            const int error = errno;
            [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) { }
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return got == 0;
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
    Workspace::shared().reveal({url.isLocalFile() ? localPath(url) : url.toString()});
}

QCoro::Task<bool> openWithApplication(Alerts &alerts, Workspace &workspace, QList<QUrl> files, DesktopEntry application,
                                      QString failureTitle)
{
    QStringList paths;
    for (const QUrl &file : files)
        paths.append(localPath(file));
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
    if (openFolder(fileUrl(folder)))
        return;
    presentAlert(RipwellText::tr("No File Manager Could Open the Folder"),
                 RipwellText::tr("“%1” couldn’t be shown: no file manager is set up to open folders on this computer.")
                     .arg(shownName(folder)));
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
        QDBusMessage call =
            QDBusMessage::createMethodCall(application.busName(), application.objectPath(),
                                           QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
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
        if (!startDetached(line))
            co_return couldNotStart;
    }
    co_return std::nullopt;
}

} // namespace ripwell
