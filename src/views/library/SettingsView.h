#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QPushButton;

namespace ripwell {

class ElidedLabel;
class NotificationServer;
class Preferences;

// The Settings window's content: the library folder, the library's scope, notifications, ejecting
// after a rip and the tray icon's animation, and the way into a library move. Every switch writes
// its preference at once.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // What the view asks of the application around it.
    struct Actions {
        // Whether a library move may start now.
        std::function<bool()> canMoveLibrary;
        // Brings the main window up (opening it when it is closed) and starts the move there.
        std::function<void()> moveLibrary;
        // Scans the library again after its scope changed.
        std::function<void()> reloadLibrary;
    };

    // Whether notifications are refused is asked of `notifications` each time the view shows, and
    // followed while it is open (a post that fails asks again); without it nothing is asked.
    SettingsView(Preferences &preferences, Actions actions, NotificationServer *notifications = nullptr,
                 QWidget *parent = nullptr);

    // Asks canMoveLibrary again; connect whatever it depends on.
    void refreshMoveLibrary();

    bool notificationsDenied() const { return m_notificationsDenied; }

    static constexpr int kWidth = 500;
    static constexpr int kHeight = 425;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool canMoveLibrary() const;
    void setNotificationsDenied(bool denied);
    void fitToContent();
    void moveLibrary();

    Preferences &m_preferences;
    Actions m_actions;
    QPointer<NotificationServer> m_notifications;
    bool m_notificationsDenied = false;

    ElidedLabel *m_folder = nullptr;
    QPushButton *m_moveLibrary = nullptr;
    QCheckBox *m_showsOtherMusic = nullptr;
    QCheckBox *m_notify = nullptr;
    QWidget *m_deniedRow = nullptr;
    QCheckBox *m_eject = nullptr;
    QCheckBox *m_spin = nullptr;
};

} // namespace ripwell
