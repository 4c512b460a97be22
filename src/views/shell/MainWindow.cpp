#include "views/shell/MainWindow.h"

#include "app/AppModel.h"
#include "app/MainTask.h"
#include "playback/PlayerModel.h"
#include "views/kit/look/Animations.h"
#include "views/kit/SheetPresenter.h"
#include "views/library/LibraryView.h"
#include "views/shell/MainToolbar.h"
#include "views/shell/RootView.h"
#include "views/shell/ShellActions.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

namespace ripwell {

void showSection(AppModel &model, AppSection section)
{
    if (model.section() == section)
        return;
    const bool animated = Animations::enabled();
    Animations::setEnabled(false);
    model.setSection(section);
    Animations::setEnabled(animated);
}

void startEject(AppModel &model)
{
    QPointer<AppModel> weak(&model);
    startMainTask([weak](MainTaskHandle task) -> QCoro::Task<> {
        if (weak) {
            QCoro::Task<> ejecting = weak->ejectDisc();
            co_await std::move(ejecting);
        }
        task->markFinished();
    });
}

MainWindow::MainWindow(AppModel &model, ShellActions &actions, const HostedScreens &screens, QWidget *parent)
    : QMainWindow(parent), m_model(model)
{
    setObjectName(QStringLiteral("mainWindow"));
    // The usual size, within the screen's free area where that is smaller: a small screen, or a
    // large default font (a font DPI of 144 scales the whole window by half again).
    const QSize usual(defaultWidth, defaultHeight);
    resize(screen() ? usual.boundedTo(screen()->availableSize()) : usual);

    actions.fillMenuBar(menuBar());

    m_toolbar = new MainToolbar(this);
    addToolBar(Qt::TopToolBarArea, m_toolbar);

    m_root = new RootView(this);
    setCentralWidget(m_root);
    m_root->setScreens(screens.discScreen(model, m_root), screens.libraryScreen(model, m_root));
    m_root->setOptionsPanel(screens.optionsPanel(model, m_root));
    m_root->setPlayerBar(screens.playerBar(model, m_root));
    // The library screen's own toolbar items (the album page's) show while its section does.
    if (auto *library = qobject_cast<LibraryView *>(m_root->libraryScreen()))
        connect(library, &LibraryView::toolbarActionsChanged, this, &MainWindow::refresh);

    connect(m_toolbar, &MainToolbar::sectionChosen, this,
            [this](bool disc) { chooseSection(disc ? AppSection::disc : AppSection::library); });
    connect(m_toolbar->ejectAction(), &QAction::triggered, this, [this] { startEject(m_model); });
    // The toolbar's button and the View menu's entry are both checked while the panel shows;
    // either one's new check state is what the user asked for.
    m_ripOptions = actions.ripOptions;
    for (QAction *ripOptions : {m_toolbar->ripOptionsAction(), m_ripOptions.data()})
        connect(ripOptions, &QAction::triggered, this, [this](bool shown) { m_model.setShowsOptions(shown); });
    connect(m_toolbar->moveLibraryAction(), &QAction::triggered, this, [this] { m_model.beginMoveLibrary(); });

    m_quit = actions.quit;
    m_sheets = new SheetPresenter(this);
    connect(m_sheets, &SheetPresenter::sheetOpened, this, [this](int, QDialog *sheet) { reachFromSheet(sheet); });
    QPointer<AppModel> weak(&model);
    m_sheets->addSheet(
        {[weak]() -> QVariant {
             if (!weak || !weak->lookup())
                 return {};
             return QVariant::fromValue(quintptr(weak->lookup()));
         },
         [weak] {
             if (weak)
                 weak->setLookup(nullptr);
         },
         [weak, make = screens.lookupSheet](QWidget *window) { return make(*weak, *weak->lookup(), window); }});
    m_sheets->addSheet({[weak]() -> QVariant {
                            if (!weak || !weak->presentedReport())
                                return {};
                            return weak->presentedReport()->id;
                        },
                        [weak] {
                            if (weak)
                                weak->setPresentedReport(std::nullopt);
                        },
                        [weak, make = screens.reportSheet](QWidget *window) {
                            // The sheet keeps its own copy: the model may drop the report while it closes.
                            const RipReport report = *weak->presentedReport();
                            return make(*weak, report, window);
                        }});
    m_sheets->addSheet(
        {[weak]() -> QVariant {
             if (!weak || !weak->moveSession())
                 return {};
             return weak->moveSession()->id();
         },
         [weak] {
             if (weak)
                 weak->setMoveSession(nullptr);
         },
         [weak, make = screens.moveSheet](QWidget *window) { return make(*weak, *weak->moveSession(), window); }});
    connect(&model, &AppModel::lookupChanged, m_sheets, &SheetPresenter::sync);
    connect(&model, &AppModel::presentedReportChanged, m_sheets, &SheetPresenter::sync);
    connect(&model, &AppModel::moveSessionChanged, m_sheets, &SheetPresenter::sync);

    for (auto signal : {&AppModel::sectionChanged, &AppModel::showsOptionsChanged, &AppModel::albumChanged,
                        &AppModel::discChanged, &AppModel::lookupChanged, &AppModel::moveSessionChanged})
        connect(&model, signal, this, &MainWindow::refresh);
    connect(&model.rip(), &RipSession::isRunningChanged, this, &MainWindow::refresh);
    connect(&model.player(), &PlayerModel::queueChanged, this, &MainWindow::refreshPlayerBar);
    connect(&model.player(), &PlayerModel::indexChanged, this, &MainWindow::refreshPlayerBar);

    refresh();
    refreshPlayerBar();
}

MainWindow::~MainWindow() = default;

WindowState MainWindow::windowState() const
{
    WindowState state;
    state.discSection = m_model.section() == AppSection::disc;
    state.showsOptions = m_model.showsOptions();
    state.hasDisc = m_model.disc().has_value();
    state.ripRunning = m_model.rip().isRunning();
    state.lookupOpen = m_model.lookup() != nullptr;
    state.hasMoveSession = m_model.moveSession() != nullptr;
    return state;
}

void MainWindow::refresh()
{
    const WindowState state = windowState();
    m_toolbar->apply(state);
    if (m_ripOptions) {
        m_ripOptions->setEnabled(WindowRules::showsRipOptions(state));
        m_ripOptions->setChecked(WindowRules::showsOptionsPanel(state));
    }
    auto *library = qobject_cast<LibraryView *>(m_root->libraryScreen());
    if (!state.discSection && library)
        m_toolbar->setScreenActions(library->toolbarActions(), library->primaryToolbarActions());
    else
        m_toolbar->setScreenActions({});
    m_root->showSection(m_model.section());
    m_root->setOptionsPanelShown(WindowRules::showsOptionsPanel(state));
    setWindowTitle(WindowRules::windowTitle(state.discSection, m_model.album()));
}

void MainWindow::refreshPlayerBar()
{
    m_root->setPlayerBarShown(m_model.player().currentItem().has_value());
}

void MainWindow::chooseSection(AppSection section)
{
    showSection(m_model, section);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        emit shown();
    m_sheets->sync();
    // The sheet that went with the window comes back with it.
    if (QDialog *sheet = m_sheets->currentDialog(); sheet && !sheet->isVisible())
        sheet->open();
}

void MainWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // A sheet is a part of its window: hidden with it (to the tray), not left on the desktop.
    if (!event->spontaneous()) {
        if (QDialog *sheet = m_sheets->currentDialog())
            sheet->hide();
    }
}

void MainWindow::reachFromSheet(QDialog *sheet)
{
    // A sheet holds the keyboard of the whole window, its menu bar and shortcuts included, and
    // the window system's close goes to the sheet. Quitting stays within reach from the sheet:
    // Ctrl+Q, and each menu by its key (Alt+F, then the command), opened from the sheet itself,
    // with the very commands of the menu bar, so that they are enabled as they are there.
    if (m_quit)
        sheet->addAction(m_quit);
    for (QAction *entry : menuBar()->actions()) {
        QMenu *menu = entry->menu();
        const QKeySequence key = menu ? QKeySequence::mnemonic(menu->title()) : QKeySequence();
        if (key.isEmpty())
            continue;
        auto *open = new QAction(sheet);
        open->setShortcut(key);
        open->setShortcutContext(Qt::WindowShortcut);
        connect(open, &QAction::triggered, sheet, [sheet, menu = QPointer<QMenu>(menu)] {
            if (!menu)
                return;
            auto *shown = new QMenu(menu->title(), sheet);
            shown->setAttribute(Qt::WA_DeleteOnClose);
            shown->addActions(menu->actions());
            shown->popup(sheet->mapToGlobal(QPoint(0, 0)));
        });
        sheet->addAction(open);
    }
    sheet->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The window system's close (Alt+F4) of a sheet that can't be closed now (a move that copies)
    // is the person closing the window the sheet belongs to, whose own close the sheet blocks: the
    // window closes as it would without the sheet, the work going on. The sheets' own ways out
    // (their buttons, Escape) reject them and never come here.
    if (event->type() == QEvent::Close && watched == m_sheets->currentDialog()) {
        auto *sheet = static_cast<QDialog *>(watched);
        sheet->removeEventFilter(this);
        QCoreApplication::sendEvent(sheet, event);
        sheet->installEventFilter(this);
        if (!event->isAccepted())
            QTimer::singleShot(0, this, [this] { close(); });
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closeHandler || m_closeHandler())
        event->accept();
    else
        event->ignore();
}

} // namespace ripwell
