/*
 * Turns a click on a notification into a visible, active main window. The server's signals fill a
 * table of activation tokens by notification id; a response takes its token out, and closing a
 * notification drops one left unused.
 */
#include "app/NotificationDelegate.h"

#include <QWindow>

namespace ripwell {

NotificationDelegate::NotificationDelegate(NotificationServer &server, WindowFinder mainWindow, QObject *parent)
    : QObject(parent), m_mainWindow(std::move(mainWindow))
{
    connect(&server, &NotificationServer::activationToken, this,
            [this](uint id, const QString &token) { m_tokens.insert(id, token); });
    connect(&server, &NotificationServer::actionInvoked, this, &NotificationDelegate::didReceiveResponse);
    connect(&server, &NotificationServer::closed, this, [this](uint id, uint) { m_tokens.remove(id); });
}

void NotificationDelegate::didReceiveResponse(uint id, const QString &actionKey)
{
    // Taken before the action is checked, so a response with another action uses up its token as
    // well.
    const QString token = m_tokens.take(id);
    if (actionKey != QLatin1String("default"))
        return;
    QWindow *window = m_mainWindow ? m_mainWindow() : nullptr;
    if (!window)
        return;
    // On Wayland a window may only take the focus with the token the server handed over.
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    // Clears only the minimised flag, so a window that was also maximised comes back maximised.
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

} // namespace ripwell
