#include "app/AppModel.h"
#include "app/NotificationDelegate.h"
#include "engine/AppName.h"
#include "platform/AudioBackend.h"
#include "platform/DesktopSettings.h"
#include "platform/NotificationServer.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationRequest.h"
#include "views/desktop/DesktopAdapters.h"
#include "views/desktop/MessageBoxAlerts.h"
#include "views/kit/look/Animations.h"
#include "views/kit/ProgramHooks.h"
#include "views/shell/IdleReport.h"
#include "views/shell/MainWindow.h"
#include "views/shell/QuitController.h"
#include "views/shell/RipwellApp.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QWindow>

#include <future>

int main(int argc, char *argv[])
{
    // Qt is made on this thread before any other thread touches it: Qt takes the first thread
    // that uses it for the main one.
    QApplication app(argc, argv);
    // One instance per user: two would write the same library index, statistics and settings.
    // The lock file is taken (and synced to the disk) while the rest of Qt is set up; the answer
    // is awaited below, before anything of the user's is read or any window shown.
    std::future<ripwell::SingleInstance::LockAttempt> lockAttempt = ripwell::SingleInstance::startLockAttempt();
    // No organisation: the settings, caches and data live in folders named after the program
    // itself (~/.config/ripwell, ~/.cache/ripwell).
    QApplication::setOrganizationName(QString());
    QApplication::setApplicationName(QStringLiteral("ripwell"));
    QApplication::setApplicationDisplayName(ripwell::appDisplayName());
    QApplication::setApplicationVersion(QStringLiteral(RIPWELL_VERSION));
    QApplication::setDesktopFileName(ripwell::appDesktopId());
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("ripwell"), QIcon(QStringLiteral(":/ripwell.svg"))));
    // The shell decides what closing the last window does: a rip or a move keeps the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // The desktop's style, with focus marks everyone can see and room around button titles that
    // grows with the font, and what every window does with the keys, the focus and a screen reader.
    ripwell::installProgramHooks();

    // A later start hands its activation token to the running one, which comes forward.
    ripwell::SingleInstance instance;
    if (!instance.claim(std::move(lockAttempt))) {
        if (instance.isHeldByInstance()
            && instance.activateRunning(ripwell::SingleInstance::activationTokenFromEnvironment()))
            return 0;
        // Whoever started the program sees why it doesn't open, not only its terminal.
        const ripwell::Alert alert = instance.cantStartAlert();
        qWarning("%s %s", qPrintable(alert.title), qPrintable(alert.message));
        ripwell::MessageBoxAlerts alerts;
        QEventLoop answered;
        alerts.show(alert, [&answered](int) { answered.quit(); });
        answered.exec();
        return 1;
    }

    // The views' transitions follow the desktop's choice of fewer animations, now and later.
    ripwell::DesktopSettings &desktop = ripwell::DesktopSettings::shared();
    const auto followDesktop = [&desktop] { ripwell::Animations::setEnabled(!desktop.reducesAnimations()); };
    followDesktop();
    QObject::connect(&desktop, &ripwell::DesktopSettings::changed, &app, followDesktop);

    // Alerts, file dialogs, the disc chooser and the tray icon, before the model that uses them.
    ripwell::DesktopAdapters desktopAdapters;

    ripwell::RipwellApp::Options options;
    options.makeModel = [] {
        ripwell::AppModel::Services services;
        services.defaults = &ripwell::SettingsStore::application();
        // The library shows its index at once; checking its folder waits for the first screen.
        services.holdFirstFolderCheck = std::chrono::milliseconds(2000);
        return std::make_unique<ripwell::AppModel>(std::move(services));
    };
    if (QSystemTrayIcon::isSystemTrayAvailable())
        options.tray = desktopAdapters.tile().trayIcon();
    ripwell::RipwellApp shell(std::move(options));

    // A click on one of our notifications brings the main window forward.
    ripwell::NotificationDelegate notifications(ripwell::NotificationServer::shared(),
                                                [&shell] { return shell.mainWindow().windowHandle(); });

    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [&shell](QSessionManager &manager) {
        if (shell.quitController().shouldCancelSessionEnd([&manager] { return manager.allowsInteraction(); }))
            manager.cancel();
        manager.release();
    });

    QObject::connect(&instance, &ripwell::SingleInstance::activationRequested, &shell, &ripwell::RipwellApp::activate);

    // SIGTERM (`kill`, the end of the session) ends the program as "Quit" does, without asking:
    // the work that runs is stopped first, instead of the process being cut off in the middle.
    ripwell::TerminationRequest termination;
    QObject::connect(&termination, &ripwell::TerminationRequest::requested, &shell,
                     &ripwell::RipwellApp::quitWithoutAsking);

    // Media keys and the desktop's player controls work from the first moment the window shows.
    shell.publishMediaControls();
    shell.showMainWindow();
    // Once the first screen is drawn and idle, the library's folder is checked against what the
    // index showed; a benchmark that starts the program learns when each of these happens.
    const std::unique_ptr<ripwell::IdleReport> idleReport =
        ripwell::IdleReport::forApplication(shell.mainWindow(), shell.model());
    const int status = app.exec();
    // However the event loop ended, no worker thread outlives what it uses: they are stopped and
    // joined here, while every object of the program is still in place, and the settings written.
    shell.endWork();
    return status;
}
