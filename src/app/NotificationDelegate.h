#pragma once

#include "platform/NotificationServer.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QWindow;

namespace ripwell {

// Brings the application forward when the user clicks one of its notifications.
class NotificationDelegate : public QObject {
    Q_OBJECT
public:
    using WindowFinder = std::function<QWindow *()>;

    // `mainWindow` finds the window to raise (none: nothing comes forward).
    explicit NotificationDelegate(NotificationServer &server, WindowFinder mainWindow, QObject *parent = nullptr);

    // A click on a notification: shows, raises and activates the main window.
    void didReceiveResponse(uint id, const QString &actionKey);

private:
    WindowFinder m_mainWindow;
    QHash<uint, QString> m_tokens;
};

} // namespace ripwell
