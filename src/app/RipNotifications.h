#pragma once

#include "app/RipSession.h"
#include "engine/AlbumInfo.h"
#include "platform/NotificationServer.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ripwell {

// One notification of the program, before it goes to the desktop's notification server.
struct NotificationRequest {
    // What the notification is about, for servers that sort or sound by kind.
    enum class Category { none, transferComplete, transferError, deviceError };

    QString identifier; // a fresh upper-case UUID
    QString title;
    QString subtitle; // shown on the first line of the body; may be empty
    QString body;
    QString threadIdentifier; // notifications of one album share it
    Category category = Category::none;
    std::optional<QString> attachment; // a picture file this program wrote; removed when the notification closes

    bool operator==(const NotificationRequest &) const = default;
};

// The program's notifications: the catalogue of their texts, and posting them to the desktop.
// No server, a refusal or any failure is dropped silently; nothing reaches the user.
class RipNotifications : public QObject {
    Q_OBJECT
public:
    // Cover pictures go into `attachmentFolder`; files left there by an earlier run are removed.
    RipNotifications(NotificationServer &server, QString attachmentFolder, QObject *parent = nullptr);
    ~RipNotifications() override;

    // The application's notifications, over the session bus's server, with the pictures in the
    // "notifications" folder of the cache folder.
    static RipNotifications &shared();
    static QString defaultAttachmentFolder();

    // Asks whether the desktop shows notifications; the answer is not used (no server = refused).
    QCoro::Task<> requestAuthorization();
    // Asks first, then adds the notification.
    QCoro::Task<> post(NotificationRequest request);
    // Adds the notification without asking.
    QCoro::Task<> add(NotificationRequest request);

    // Posts "Couldn’t Rip “title”" for a failed track; returns at once.
    void notifyTrackFailed(const QString &trackTitle, const AlbumInfo &album, const QString &message);
    // Adds the end-of-rip notification, with the cover (at most 400 pixels, scaled on a worker
    // thread) when it decodes; returns at once. The summary gives the counts and the time taken.
    void notifyRipFinished(const RipSession::Summary &summary, const AlbumInfo &album,
                           const std::optional<QByteArray> &coverData);
    void notifyRipFinished(qint64 succeeded, qint64 failed, double elapsed, const AlbumInfo &album,
                           const std::optional<QByteArray> &coverData);

    // The catalogue.
    static NotificationRequest trackFailed(const QString &trackTitle, const AlbumInfo &album, const QString &message);
    static NotificationRequest ripFinished(qint64 succeeded, qint64 failed, double elapsed, const AlbumInfo &album);
    static NotificationRequest playFailed(const QString &itemTitle);
    static NotificationRequest discUnreadable(const QString &message);

    // What the desktop is sent for the request. Names and messages come from discs, services and
    // files: each text is made one plain line of at most its length (the title and subtitle
    // `maxTitleLength`, the body `maxBodyLength`), then escaped when the server reads markup.
    static DesktopNotification desktopNotification(const NotificationRequest &request, bool serverReadsMarkup);
    static constexpr qsizetype maxTitleLength = 200;
    static constexpr qsizetype maxBodyLength = 1000;

    // Writes the picture to a new file of its own (owner-only) in the attachment folder.
    std::optional<QString> writeAttachment(const QByteArray &jpeg);
    // The pictures of notifications still on screen.
    QList<QString> attachmentsInUse() const { return m_attachments.values(); }

    static constexpr int coverPixelSize = 400;

private:
    // Scales the cover for the finished notification off the main thread, then adds it.
    QCoro::Task<> addWithCover(NotificationRequest request, QByteArray coverData);
    void onClosed(uint id);

    NotificationServer &m_server;
    QString m_attachmentFolder;
    QHash<uint, QString> m_attachments;
};

} // namespace ripwell
