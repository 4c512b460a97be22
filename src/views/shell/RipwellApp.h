#pragma once

#include "views/shell/QuitController.h"
#include "views/shell/ShellRules.h"
#include "views/shell/HostedScreens.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace ripwell {

class AppDelegate;
class AppModel;
class MainWindow;
class ShellActions;

// The top of the program: the one application model (made the first time something needs it),
// the one main window, the About and Settings windows, the menu commands, the tray menu and the
// one way of quitting.
class RipwellApp : public QObject {
    Q_OBJECT

public:
    struct Options {
        // Makes the model; none: the application's own services.
        std::function<std::unique_ptr<AppModel>()> makeModel;
        HostedScreens screens = HostedScreens::standard();
        // Where the quit questions go; none: application-modal message boxes.
        Alerts *alerts = nullptr;
        // Ends the application once quitting is decided (a running rip already stopped); none:
        // the event loop's end, without asking the windows.
        std::function<void()> quit;
        // Whether a tray icon can hold the application while no window shows; none: the desktop's answer.
        std::function<bool()> hasTray;
        // The tray icon that gets the track menu, if any.
        QSystemTrayIcon *tray = nullptr;
    };

    explicit RipwellApp(Options options, QObject *parent = nullptr);
    ~RipwellApp() override;

    AppModel &model();
    bool hasModel() const { return m_model != nullptr; }

    // The one main window, made on first use.
    MainWindow &mainWindow();
    // Shows, restores and raises the main window.
    void showMainWindow();
    void showAbout();
    void showSettings();
    QWidget *aboutWindow() const { return m_about; }
    QWidget *settingsWindow() const { return m_settings; }

    ShellActions &actions() const { return *m_actions; }
    AppDelegate &delegate() const { return *m_delegate; }
    QuitController &quitController() const { return *m_quit; }

    // Every way of quitting ends here.
    void requestQuit();
    // The system asks the program to end (SIGTERM): it ends as after "Quit" in the question,
    // what runs stopped first.
    void quitWithoutAsking();
    // Once the event loop has ended, whichever way: stops what still runs and waits for every
    // worker thread, so that none outlives the program's objects and libraries.
    void endWork();

    // Publishes the player to the desktop's media controls (media keys, panel applets). A bus that
    // refuses is logged once; the program runs on without them. False then.
    bool publishMediaControls();

    // Another start of the program asked to bring it forward, with its activation token.
    void activate(const QByteArray &activationToken);

    // The menu commands' view of the models.
    static CommandState commandState(const AppModel &model);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindCommands();
    void refreshCommands();
    void followMoveSession();
    bool hasTray() const;
    // Quitting was decided: stops the work that runs and ends the application, once a stopped
    // library move has taken back what it copied.
    void endApplication();
    bool anyOtherWindowVisible(QWidget *closing) const;
    // A window of ours is closing; false keeps it open.
    bool windowClosing(QWidget *window);

    Options m_options;
    ApplicationModalAlerts m_ownAlerts;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<ShellActions> m_actions;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QuitController> m_quit;
    std::unique_ptr<MainWindow> m_window;
    QPointer<QWidget> m_about;
    QPointer<QWidget> m_settings;
    QMetaObject::Connection m_moveStep;
    QPointer<MoveLibrarySession> m_shownMoveSession;
    bool m_ending = false;
};

} // namespace ripwell
