#pragma once

#include "app/AppModel.h"
#include "views/shell/ShellRules.h"
#include "views/shell/TrayMenu.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace ripwell {

class DockStatus;

// Connects the application's own events to the model: coming back to the application tidies the
// tray/launcher status and reloads a library whose tracks were out for tag editing, the tray menu
// shows what plays, and quitting or closing the last window asks the model what runs. It never
// owns the model: the link is set each time the main window shows.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    void setModel(AppModel *model);
    AppModel *model() const { return m_model.data(); }

    QuitState quitState() const;
    ActivationState activationState() const;

    // The application came to the front.
    void applicationDidBecomeActive();

    // Gives `tray` the menu of the current track, rebuilt each time it opens.
    void attachTray(QSystemTrayIcon *tray, TrayMenu::Commands commands);
    QMenu *trayMenu() const { return m_trayMenu.get(); }

private:
    // The status reset on activation: the model's, or the shared one before there is a model.
    DockStatus *dockStatus() const;

    QPointer<AppModel> m_model;
    std::unique_ptr<QMenu> m_trayMenu;
};

} // namespace ripwell
