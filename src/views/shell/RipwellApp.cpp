#include "views/shell/RipwellApp.h"

#include "app/AppModel.h"
#include "app/MainTask.h"
#include "engine/AppName.h"
#include "librarymove/MoveLibrarySession.h"
#include "platform/SingleInstance.h"
#include "playback/PlayerModel.h"
#include "views/kit/access/AccessibleWindow.h"
#include "views/kit/focus/StepFocus.h"
#include "views/kit/text/PlainWidgets.h"
#include "views/shell/AppDelegate.h"
#include "views/shell/MainWindow.h"
#include "views/shell/ShellActions.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace ripwell {

namespace {

// How long the end waits for a stopped library move to take back its copies. A move on working
// drives takes back thousands of files in a few seconds.
constexpr std::chrono::seconds kLongestMoveEnd{30};

// Calls `ended` once the stopped `move` has ended (taken back its copies, or gone), and at the
// latest after kLongestMoveEnd, for as long as `context` lives: a copy held up by a share that
// went away must not keep the program from ending. `ended` may be called more than once.
void whenMoveEnds(MoveLibrarySession *move, QObject *context, const std::function<void()> &ended)
{
    QObject::connect(move, &MoveLibrarySession::stepChanged, context, [move, ended] {
        if (!move->isRunning())
            ended();
    });
    QObject::connect(move, &QObject::destroyed, context, ended);
    QTimer::singleShot(kLongestMoveEnd, context, ended);
}

} // namespace

RipwellApp::RipwellApp(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_actions(std::make_unique<ShellActions>()),
      m_delegate(std::make_unique<AppDelegate>())
{
    if (!m_options.quit) {
        // The event loop ends whatever the windows say. Qt's own quit asks every window to close
        // first and gives up when one refuses, and during a rip the main window refuses (it
        // minimises instead, without a tray): the user's "Quit" would close the question and
        // leave the program running.
        m_options.quit = [] { QCoreApplication::exit(0); };
    }
    m_quit = std::make_unique<QuitController>(
        [this] { return m_delegate->quitState(); },
        QuitController::askThrough(m_options.alerts ? *m_options.alerts : m_ownAlerts), [this] { endApplication(); });

    // The actions that need no model work before it exists.
    connect(m_actions->quit, &QAction::triggered, this, &RipwellApp::requestQuit);
    connect(m_actions->about, &QAction::triggered, this, &RipwellApp::showAbout);
    connect(m_actions->settings, &QAction::triggered, this, &RipwellApp::showSettings);

    if (m_options.tray) {
        QPointer<RipwellApp> self(this);
        m_delegate->attachTray(m_options.tray,
                               {[self] {
                                    if (self)
                                        self->showMainWindow();
                                },
                                [self] {
                                    if (self)
                                        self->requestQuit();
                                }});
        connect(m_options.tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                showMainWindow();
        });
    }
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                m_delegate->applicationDidBecomeActive();
        });
    }
}

RipwellApp::~RipwellApp()
{
    // Windows first: they read the model while they go.
    delete m_about;
    delete m_settings;
    m_window.reset();
}

AppModel &RipwellApp::model()
{
    if (!m_model) {
        m_model = m_options.makeModel ? m_options.makeModel() : std::make_unique<AppModel>();
        bindCommands();
    }
    return *m_model;
}

MainWindow &RipwellApp::mainWindow()
{
    if (!m_window) {
        m_window = std::make_unique<MainWindow>(model(), *m_actions, m_options.screens);
        connect(m_window.get(), &MainWindow::shown, this, [this] { m_delegate->setModel(m_model.get()); });
        m_window->setCloseHandler([this] { return windowClosing(m_window.get()); });
    }
    return *m_window;
}

void RipwellApp::showMainWindow()
{
    MainWindow &window = mainWindow();
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    window.activateWindow();
}

void RipwellApp::showAbout()
{
    if (!m_about) {
        QWidget *content = m_options.screens.aboutView();
        content->setAttribute(Qt::WA_DeleteOnClose, false);
        content->setWindowTitle(QCoreApplication::translate("Menus", "About %1").arg(appDisplayName()));
        content->setWindowFlag(Qt::Window);
        announceAsDialog(content);
        content->installEventFilter(this);
        addCloseShortcuts(content);
        // Quit is the application's, so its key works in every window.
        content->addAction(m_actions->quit);
        m_about = content;
        content->adjustSize();
        content->show();
        // First shown centred on the screen; afterwards where the user left it.
        if (QScreen *screen = content->screen())
            content->move(screen->availableGeometry().center() - content->rect().center());
    } else {
        m_about->show();
    }
    m_about->raise();
    m_about->activateWindow();
}

void RipwellApp::showSettings()
{
    if (!m_settings) {
        QWidget *content = m_options.screens.settingsView(model());
        content->setWindowFlag(Qt::Window);
        if (content->windowTitle().isEmpty())
            content->setWindowTitle(QCoreApplication::translate("Menus", "Settings"));
        announceAsDialog(content);
        content->installEventFilter(this);
        addCloseShortcuts(content);
        content->addAction(m_actions->quit);
        m_settings = content;
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void RipwellApp::requestQuit()
{
    m_quit->requestQuit();
}

void RipwellApp::quitWithoutAsking()
{
    endApplication();
}

void RipwellApp::endApplication()
{
    if (m_ending)
        return;
    m_ending = true;
    // Everything that runs gets the stop before the program goes: a rip discards the track it was
    // writing (the finished ones are kept), a library move takes back what it had copied (the
    // library stays whole in its folder), a scan lets go of the library folder.
    MoveLibrarySession *move = nullptr;
    if (m_model) {
        m_model->stopWork();
        if (m_model->moveSession() && m_model->moveSession()->isRunning())
            move = m_model->moveSession();
    }
    if (!move) {
        m_options.quit();
        return;
    }
    // The move ends on its own, with the event loop still running: it takes back its copies and
    // hands the album statistics it held back to the library folder. Then the program ends.
    auto quitOnce = std::make_shared<std::function<void()>>(m_options.quit);
    const auto ended = [quitOnce] {
        if (auto quit = std::exchange(*quitOnce, nullptr))
            quit();
    };
    whenMoveEnds(move, this, ended);
}

void RipwellApp::endWork()
{
    if (m_model) {
        m_model->stopWork();
        // An end that came another way (the desktop session's) finds a stopped move still taking
        // back its copies: it gets the event loop it needs to finish as after "Quit".
        MoveLibrarySession *move = m_model->moveSession();
        if (move && move->isRunning()) {
            QEventLoop ending;
            whenMoveEnds(move, &ending, [&ending] { ending.quit(); });
            ending.exec();
        }
    }
    AppModel::joinWorkers();
}

bool RipwellApp::publishMediaControls()
{
    if (model().player().publishRemoteControls())
        return true;
    qWarning("Ripwell: the media controls could not be published on the session bus (no bus, or the "
             "name is taken); media keys and the desktop's player controls won't reach Ripwell.");
    return false;
}

void RipwellApp::activate(const QByteArray &activationToken)
{
    SingleInstance::adoptActivationToken(activationToken);
    showMainWindow();
}

CommandState RipwellApp::commandState(const AppModel &model)
{
    CommandState state;
    state.hasDisc = model.disc().has_value();
    state.hasIncludedTracks = !model.includedTracks().isEmpty();
    state.ripRunning = model.rip().isRunning();
    state.movingLibrary = model.isMovingLibrary();
    state.hasMoveSession = model.moveSession() != nullptr;
    state.lookupOpen = model.lookup() != nullptr;
    const PlayerModel &player = model.player();
    state.hasCurrentItem = player.currentItem().has_value();
    state.isPlaying = player.isPlaying();
    state.hasNext = player.hasNext();
    return state;
}

void RipwellApp::bindCommands()
{
    AppModel *model = m_model.get();
    PlayerModel *player = &model->player();
    ShellActions &a = *m_actions;

    connect(a.openAudioCD, &QAction::triggered, model, [model] { model->requestDiscAccess(); });
    connect(a.moveLibrary, &QAction::triggered, model, [model] { model->beginMoveLibrary(); });
    connect(a.showDisc, &QAction::triggered, model, [model] { showSection(*model, AppSection::disc); });
    connect(a.showLibrary, &QAction::triggered, model, [model] { showSection(*model, AppSection::library); });
    connect(a.ripCD, &QAction::triggered, model, [model] { model->openLookup(true); });
    connect(a.albumInfo, &QAction::triggered, model, [model] { model->openLookup(false); });
    connect(a.cancelRip, &QAction::triggered, model, [model] {
        if (MainTaskHandle task = model->rip().task())
            task->cancel();
    });
    connect(a.eject, &QAction::triggered, model, [model] { startEject(*model); });
    connect(a.playPause, &QAction::triggered, player, &PlayerModel::togglePlayPause);
    connect(a.nextTrack, &QAction::triggered, player, &PlayerModel::next);
    connect(a.previousTrack, &QAction::triggered, player, &PlayerModel::previous);
    // The check mark may lag a click; the player's own value decides.
    connect(a.shuffle, &QAction::triggered, player, [player] { player->setShuffled(!player->isShuffled()); });
    connect(&a, &ShellActions::repeatModeChosen, player, &PlayerModel::setRepeatMode);
    // The desktop's media controls may ask for the window.
    QPointer<RipwellApp> self(this);
    player->onRaise = [self] {
        if (self)
            self->showMainWindow();
    };

    for (auto signal : {&AppModel::discChanged, &AppModel::includedTracksChanged, &AppModel::lookupChanged})
        connect(model, signal, this, &RipwellApp::refreshCommands);
    connect(model, &AppModel::moveSessionChanged, this, &RipwellApp::followMoveSession);
    connect(&model->rip(), &RipSession::isRunningChanged, this, &RipwellApp::refreshCommands);
    connect(player, &PlayerModel::queueChanged, this, &RipwellApp::refreshCommands);
    connect(player, &PlayerModel::indexChanged, this, &RipwellApp::refreshCommands);
    connect(player, &PlayerModel::isPlayingChanged, this, &RipwellApp::refreshCommands);
    connect(player, &PlayerModel::isShuffledChanged, this, &RipwellApp::refreshCommands);
    connect(player, &PlayerModel::repeatModeChanged, this, &RipwellApp::refreshCommands);
    followMoveSession();
}

void RipwellApp::followMoveSession()
{
    disconnect(m_moveStep);
    MoveLibrarySession *session = m_model->moveSession();
    if (session)
        m_moveStep = connect(session, &MoveLibrarySession::stepChanged, this, &RipwellApp::refreshCommands);
    // The move's sheet belongs to the main window: a move begun from Settings brings the window
    // forward, even when it was closed, before the sheet opens on it.
    if (session && session != m_shownMoveSession)
        showMainWindow();
    m_shownMoveSession = session;
    refreshCommands();
}

void RipwellApp::refreshCommands()
{
    if (!m_model)
        return;
    m_actions->apply(commandState(*m_model));
    m_actions->showShuffled(m_model->player().isShuffled());
    m_actions->showRepeatMode(m_model->player().repeatMode());
}

bool RipwellApp::hasTray() const
{
    return m_options.hasTray ? m_options.hasTray() : QSystemTrayIcon::isSystemTrayAvailable();
}

bool RipwellApp::anyOtherWindowVisible(QWidget *closing) const
{
    for (QWidget *window : {static_cast<QWidget *>(m_window.get()), m_about.data(), m_settings.data()}) {
        if (window && window != closing && window->isVisible() && !window->isMinimized())
            return true;
    }
    return false;
}

bool RipwellApp::windowClosing(QWidget *window)
{
    if (anyOtherWindowVisible(window))
        return true;
    switch (QuitRules::lastWindowAction(m_delegate->quitState(), hasTray())) {
    case LastWindowAction::quit:
        // Nothing runs, so nothing is asked: the application ends.
        requestQuit();
        return true;
    case LastWindowAction::hide:
        return true;
    case LastWindowAction::minimize:
        window->showMinimized();
        return false;
    }
    return true;
}

bool RipwellApp::eventFilter(QObject *watched, QEvent *event)
{
    // The main window decides through its close handler; About and Settings come here.
    if (event->type() == QEvent::Close && (watched == m_about.data() || watched == m_settings.data())) {
        if (!windowClosing(static_cast<QWidget *>(watched))) {
            event->ignore();
            return true;
        }
    }
    // A desktop that activates nothing when a window closes (no window manager, or one that
    // leaves it to the program) would leave the keyboard nowhere: the main window takes it back,
    // where it was, once no other window has it.
    if (event->type() == QEvent::Hide && !event->spontaneous()
        && (watched == m_about.data() || watched == m_settings.data())) {
        QTimer::singleShot(0, this, [this] {
            if (!m_ending && m_window && m_window->isVisible() && !m_window->isMinimized()
                && !QApplication::activeWindow())
                returnFocus(m_window.get(), m_window->focusWidget());
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ripwell
