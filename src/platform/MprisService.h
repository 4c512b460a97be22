#pragma once

#include "platform/MediaControls.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

namespace ripwell {

// Publishes a MediaControls on the session bus as an MPRIS2 media player, the interface through
// which Linux desktops route media keys and show what plays (panel applets, playerctl). The
// desktop's calls are answered at once; what they ask for reaches the controls' request signals
// from a queued call on this object's thread. Every change of the controls is announced with
// PropertiesChanged; the position is read only when asked for.
class MprisService : public QObject {
    Q_OBJECT

public:
    static constexpr const char *serviceName = "org.mpris.MediaPlayer2.ripwell";
    static constexpr const char *objectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char *rootInterface = "org.mpris.MediaPlayer2";
    static constexpr const char *playerInterface = "org.mpris.MediaPlayer2.Player";

    // `identity` is the program's name as the desktop shows it, `desktopEntry` the base name of its
    // desktop file.
    MprisService(MediaControls &controls, QString identity, QString desktopEntry, QObject *parent = nullptr);
    ~MprisService() override;

    // Registers the object and the service name; false when there is no such bus or the name is
    // taken by another program.
    bool registerOn(QDBusConnection connection);
    bool registerOnSessionBus() { return registerOn(QDBusConnection::sessionBus()); }

    // The object path that names the loaded item `itemNumber` in the metadata.
    static QDBusObjectPath trackPath(quint64 itemNumber);

    // --- What the adaptors publish ---
    MediaControls &controls() const { return *m_controls; }
    const QString &identity() const { return m_identity; }
    const QString &desktopEntry() const { return m_desktopEntry; }
    QString playbackStatus() const;
    QString loopStatus() const;
    QVariantMap metadata() const;
    qlonglong positionMicroseconds() const;
    // Every player property that is announced when it changes.
    QVariantMap playerProperties() const;

    // --- What the adaptors were asked ---
    void request(void (MediaControls::*signal)());
    void requestSeek(qlonglong offsetMicroseconds);
    void requestPosition(const QDBusObjectPath &track, qlonglong positionMicroseconds);
    void requestLoopStatus(const QString &status);
    void requestShuffle(bool shuffle);
    void requestVolume(double volume);
    void replyNotSupported(const QDBusMessage &message, const QString &text);

private:
    void scheduleAnnouncement();
    void announceChanges();

    QPointer<MediaControls> m_controls;
    QString m_identity;
    QString m_desktopEntry;
    QDBusConnection m_connection;
    bool m_registered = false;
    bool m_announcementPending = false;
    QVariantMap m_announced;
};

} // namespace ripwell
