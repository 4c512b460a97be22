/*
 * Builds the texts of desktop notifications about ripping, playback and disc trouble, sends them
 * to the notification server and looks after the cover pictures that go with some of them. A
 * request runs from a catalogue function through add, directly or by way of post, and is there
 * turned into what the server is sent. A picture is written before its request is added, and its
 * path travels inside the request. Once the server returns an id, the path is kept under that id
 * until the closed signal removes the file; when sending fails, the coroutine holding the request
 * removes it.
 */
#include "app/RipNotifications.h"

#include "engine/AfterWorker.h"
#include "engine/AppName.h"
#include "engine/Artwork.h"
#include "platform/FileBytes.h"
#include "platform/LocalPaths.h"
#include "platform/OwnFolder.h"
#include "platform/OwnNames.h"
#include "platform/RipwellText.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ripwell {

namespace {

QString freshIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString categoryName(NotificationRequest::Category category)
{
    switch (category) {
    case NotificationRequest::Category::none:
        return {};
    case NotificationRequest::Category::transferComplete:
        return QStringLiteral("transfer.complete");
    case NotificationRequest::Category::transferError:
        return QStringLiteral("transfer.error");
    case NotificationRequest::Category::deviceError:
        return QStringLiteral("device.error");
    }
    // Reached only by a value that is none of the enumerators. An empty result makes
    // desktopNotification leave out the category hint.
    return {};
}

QString desktopEntryName()
{
    QString name = QGuiApplication::desktopFileName();
    // The suffix is eight characters long, so “org.example.App.desktop” becomes “org.example.App”.
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    return name.isEmpty() ? appDesktopId() : name;
}

// The names of the pictures this program hands to notifications: an upper-case UUID with hyphens
// and ".jpg".
bool isAttachmentName(const QString &name)
{
    return isUpperUuidName(name, {}, u".jpg");
}

// Removes a picture this program wrote, through its folder opened without following a link.
void removeAttachment(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // Without a slash the index is -1, and 0 would mean a file directly under the root; neither is
    // a path writeAttachment could have built from a proper folder, so nothing is touched.
    if (slash <= 0)
        return;
    const OwnFolder folder(path.left(slash), OwnFolder::Mode::existing);
    folder.removeFile(path.mid(slash + 1), &isAttachmentName);
}

void removeAttachmentIfAny(const std::optional<QString> &path)
{
    if (path)
        removeAttachment(*path);
}

} // namespace

RipNotifications::RipNotifications(NotificationServer &server, QString attachmentFolder, QObject *parent)
    : QObject(parent), m_server(server), m_attachmentFolder(std::move(attachmentFolder))
{
    // Pictures of notifications that were still open when the program last ended: only files of
    // the names this program gives them, in a folder that is its own and not a link to another.
    const OwnFolder folder(m_attachmentFolder, OwnFolder::Mode::existing);
    // m_attachments is still empty here, so no file found belongs to a notification this object
    // tracks. The sweep has to stay ahead of the first writeAttachment, or it would take pictures
    // in use.
    for (const OwnFolder::File &leftover : folder.files(&isAttachmentName))
        folder.removeFile(leftover.name, &isAttachmentName);
    connect(&m_server, &NotificationServer::closed, this, [this](uint id, uint) { onClosed(id); });
}

RipNotifications::~RipNotifications() = default;

RipNotifications &RipNotifications::shared()
{
    // Created on the first call and not destroyed at exit, so pictures of notifications still open
    // then stay on disk until the constructor of the next run sweeps them.
    static RipNotifications *notifications =
        new RipNotifications(NotificationServer::shared(), defaultAttachmentFolder());
    return *notifications;
}

QString RipNotifications::defaultAttachmentFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/notifications");
}

// An empty answer does not stop post: add asks for the capabilities again and decides for itself
// whether to go on.
QCoro::Task<> RipNotifications::requestAuthorization()
{
    QCoro::Task<std::optional<QStringList>> asking = m_server.capabilities();
    co_await std::move(asking);
}

QCoro::Task<> RipNotifications::post(NotificationRequest request)
{
    // The object can be destroyed while the coroutine is suspended. The guarded pointer then turns
    // null, so it is checked after each wait before a member is used; the request is a parameter
    // taken by value and lives on in the coroutine.
    QPointer<RipNotifications> self(this);
    QCoro::Task<> authorizing = requestAuthorization();
    co_await std::move(authorizing);
    // With the object gone, no one else knows the path in the request, so its picture is removed
    // here.
    if (!self) {
        removeAttachmentIfAny(request.attachment);
        co_return;
    }
    QCoro::Task<> adding = self->add(std::move(request));
    co_await std::move(adding);
}

QCoro::Task<> RipNotifications::add(NotificationRequest request)
{
    QPointer<RipNotifications> self(this);
    NotificationServer *server = &m_server;
    QCoro::Task<std::optional<QStringList>> asking = server->capabilities();
    const std::optional<QStringList> capabilities = co_await std::move(asking);
    // No capabilities means no server answered, so the request is dropped together with its
    // picture.
    if (!self || !capabilities) {
        removeAttachmentIfAny(request.attachment);
        co_return;
    }
    const bool markup = capabilities->contains(QLatin1String("body-markup"));
    QCoro::Task<std::optional<uint>> posting = server->notify(desktopNotification(request, markup));
    const std::optional<uint> id = co_await std::move(posting);
    // The server may be showing the notification by now, but no object is left to hear that it
    // closed, so the picture goes at once.
    if (!self) {
        removeAttachmentIfAny(request.attachment);
        co_return;
    }
    // Without an id no closed signal could ever lead back to the file. With one, the entry in
    // m_attachments takes over the duty to remove it.
    if (!id)
        removeAttachmentIfAny(request.attachment);
    else if (request.attachment)
        self->m_attachments.insert(*id, *request.attachment);
}

void RipNotifications::notifyTrackFailed(const QString &trackTitle, const AlbumInfo &album, const QString &message)
{
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its handle,
    // so this returns at the first real wait.
    post(trackFailed(trackTitle, album, message));
}

void RipNotifications::notifyRipFinished(const RipSession::Summary &summary, const AlbumInfo &album,
                                         const std::optional<QByteArray> &coverData)
{
    notifyRipFinished(summary.succeeded, summary.failed, summary.elapsed, album, coverData);
}

void RipNotifications::notifyRipFinished(qint64 succeeded, qint64 failed, double elapsed, const AlbumInfo &album,
                                         const std::optional<QByteArray> &coverData)
{
    NotificationRequest request = ripFinished(succeeded, failed, elapsed, album);
    if (coverData)
        addWithCover(std::move(request), *coverData);
    else
        add(std::move(request));
}

// The cover is taken by value because the caller's bytes may be gone before the worker reads them.
QCoro::Task<> RipNotifications::addWithCover(NotificationRequest request, QByteArray coverData)
{
    QPointer<RipNotifications> self(this);
    // A chosen cover can be a large picture; it is decoded on a worker so the window stays
    // responsive.
    // GCC 12: see src/README.md, co_await
    QFuture<std::optional<QByteArray>> scaled =
        QtConcurrent::run(&makeArtworkJPEG, std::move(coverData), int(coverPixelSize));
    QCoro::Task<std::optional<QByteArray>> scaling = afterWorker(std::move(scaled));
    const std::optional<QByteArray> jpeg = co_await std::move(scaling);
    // No file has been written yet, so there is nothing to clean up.
    if (!self)
        co_return;
    // A cover that does not decode, or a file that cannot be written, leaves the attachment empty;
    // the notification still goes out, only without a picture.
    if (jpeg)
        request.attachment = self->writeAttachment(*jpeg);
    QCoro::Task<> adding = self->add(std::move(request));
    co_await std::move(adding);
}

NotificationRequest RipNotifications::trackFailed(const QString &trackTitle, const AlbumInfo &album,
                                                  const QString &message)
{
    NotificationRequest request;
    request.identifier = freshIdentifier();
    request.title = RipwellText::tr("Couldn’t Rip “%1”").arg(trackTitle);
    request.subtitle = RipwellText::tr("Continuing with the next track");
    request.body = message;
    request.threadIdentifier = album.displayTitle();
    request.category = NotificationRequest::Category::transferError;
    return request;
}

NotificationRequest RipNotifications::ripFinished(qint64 succeeded, qint64 failed, double elapsed,
                                                  const AlbumInfo &album)
{
    NotificationRequest request;
    request.identifier = freshIdentifier();
    // One failed track is enough for the problem text: 10 saved and 2 failed gives “10 tracks
    // saved, 2 failed.”, which leaves out the time taken.
    if (failed != 0) {
        request.title = RipwellText::tr("Rip Finished with Problems");
        request.body = RipwellText::tr("%1 tracks saved, %2 failed.").arg(succeeded).arg(failed);
        request.category = NotificationRequest::Category::transferError;
    } else {
        request.title = RipwellText::tr("Rip Complete");
        request.body = RipwellText::tr("%1 tracks saved in %2.").arg(succeeded).arg(formatDuration(elapsed));
        request.category = NotificationRequest::Category::transferComplete;
    }
    request.subtitle = album.displayArtist() + QStringLiteral(" – ") + album.displayTitle();
    return request;
}

// The category stays none, so this notification is sent without a category hint.
NotificationRequest RipNotifications::playFailed(const QString &itemTitle)
{
    NotificationRequest request;
    request.identifier = freshIdentifier();
    request.title = RipwellText::tr("Couldn’t Play “%1”").arg(itemTitle);
    request.body = RipwellText::tr("The track may be damaged, or the disc may have been removed.");
    request.threadIdentifier = QStringLiteral("general");
    return request;
}

NotificationRequest RipNotifications::discUnreadable(const QString &message)
{
    NotificationRequest request;
    request.identifier = freshIdentifier();
    request.title = RipwellText::tr("This Disc Can’t Be Read");
    request.body = message;
    request.threadIdentifier = QStringLiteral("general");
    request.category = NotificationRequest::Category::deviceError;
    return request;
}

DesktopNotification RipNotifications::desktopNotification(const NotificationRequest &request, bool serverReadsMarkup)
{
    // Shortening comes before escaping, so the limit counts the characters the user sees and the
    // cut cannot fall inside an entity. The escaped text may therefore be longer than maxLength.
    auto text = [serverReadsMarkup](const QString &raw, qsizetype maxLength) {
        const QString plain = NotificationServer::plainText(raw, maxLength);
        return serverReadsMarkup ? plain.toHtmlEscaped() : plain;
    };
    DesktopNotification notification;
    notification.appName = appDisplayName();
    notification.appIcon = desktopEntryName();
    // The summary is never read as markup.
    notification.summary = NotificationServer::plainText(request.title, maxTitleLength);
    // Each part is cleaned on its own and the line break added afterwards, since plainText would
    // not keep it. With a subtitle the body reaches at most 200 + 1 + 1000 = 1201 characters
    // before escaping.
    notification.body = request.subtitle.isEmpty()
        ? text(request.body, maxBodyLength)
        : text(request.subtitle, maxTitleLength) + u'\n' + text(request.body, maxBodyLength);
    // A click on the notification itself; no button of its own.
    notification.actions = {QStringLiteral("default"), QString()};
    notification.hints.insert(QStringLiteral("desktop-entry"), desktopEntryName());
    if (const QString category = categoryName(request.category); !category.isEmpty())
        notification.hints.insert(QStringLiteral("category"), category);
    // The picture is passed as a file URL, fully encoded, so that a space in the folder's path
    // arrives as %20.
    if (request.attachment)
        notification.hints.insert(QStringLiteral("image-path"),
                                  fileUrl(*request.attachment).toString(QUrl::FullyEncoded));
    return notification;
}

std::optional<QString> RipNotifications::writeAttachment(const QByteArray &jpeg)
{
    // The folder is made private before a picture goes in: only when it is the program's own, so
    // that no folder a link leads to has its mode changed.
    const OwnFolder folder(m_attachmentFolder, OwnFolder::Mode::create);
    if (!folder.isOpen())
        return std::nullopt;
    folder.setPermissions(0700);
    // The name must keep the form isAttachmentName accepts, an upper-case UUID with “.jpg”; with
    // another form the removal on closing and the sweep at start would both pass the file over.
    const QString name = freshIdentifier() + QStringLiteral(".jpg");
    // A new file of our own: never one that is already there, never through a link.
    const int fd = ::openat(folder.descriptor(), encodedPath(name).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    const bool written = writeAll(fd, jpeg.constData(), jpeg.size());
    // Closed before the results are looked at, so the descriptor is released after a failed write
    // too. The result of close counts because some file systems report a write error only there.
    const bool closed = ::close(fd) == 0;
    // A partly written picture must not stay behind, as its path is never handed to anyone.
    if (!written || !closed) {
        folder.removeFile(name, &isAttachmentName);
        return std::nullopt;
    }
    return m_attachmentFolder + u'/' + name;
}

void RipNotifications::onClosed(uint id)
{
    // Ids without an entry are normal: notifications sent without a picture are not recorded.
    const auto found = m_attachments.constFind(id);
    if (found == m_attachments.constEnd())
        return;
    // The file goes first, because the path is read from the entry that erase destroys.
    removeAttachment(*found);
    m_attachments.erase(found);
}

} // namespace ripwell
