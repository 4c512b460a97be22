#include "app/NotificationDelegate.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

namespace ripwell {

namespace {

QWidget *firstMainWindow()
{
    QWidget *fallback = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(widget))
            return widget;
        if (!fallback && widget->isWindow() && widget->windowType() == Qt::Window)
            fallback = widget;
    }
    return fallback;
}

} // namespace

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
    const QString token = m_tokens.take(id);
    if (actionKey != QLatin1String("default"))
        return;
    QWidget *window = m_mainWindow ? m_mainWindow() : firstMainWindow();
    if (!window)
        return;
    // On Wayland a window may only take the focus with the token the server handed over.
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace ripwell
