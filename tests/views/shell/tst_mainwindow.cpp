// The shell over a real application model on stand-in services: the menus follow the models, the
// section switch, the window title, the sheets, coming back to the application, the windows and
// closing the last one.

#include "app/AppTestSupport.h"
#include "engine/EncodingSettings.h"
#include "engine/RipReport.h"
#include "support/CDVolumeFixture.h"
#include "support/LibraryFixture.h"
#include "support/Pixels.h"
#include "support/TabOrder.h"
#include "views/kit/text/ElidedLabel.h"
#include "views/kit/focus/FocusInView.h"
#include "app/Preferences.h"
#include "views/kit/SheetPresenter.h"
#include "views/desktop/QtFileDialogs.h"
#include "views/library/AboutView.h"
#include "views/library/AlbumGrid.h"
#include "views/library/LibraryAlbumView.h"
#include "views/library/LibraryView.h"
#include "views/disc/RipOptionsView.h"
#include "views/library/PlayerBar.h"
#include "views/shell/AppDelegate.h"
#include "views/shell/MainToolbar.h"
#include "views/shell/MainWindow.h"
#include "views/shell/RipwellApp.h"
#include "views/shell/RootView.h"
#include "views/shell/ShellActions.h"

#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QTableView>
#include <QScopeGuard>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace ripwell;
using namespace apptest;

namespace {

PlayableItem item(const QString &name)
{
    PlayableItem item;
    item.url = QUrl::fromLocalFile(QStringLiteral("/music/%1.mp3").arg(name));
    item.title = name;
    item.artist = QStringLiteral("Someone");
    item.duration = 60;
    return item;
}

// The shell over the harness's model, quitting into a counter.
struct Shell {
    Harness harness;
    int quits = 0;
    bool tray = false;
    std::unique_ptr<RipwellApp> app;

    explicit Shell(bool withDisc = false)
    {
        if (withDisc)
            harness.cdVolume = testsupport::writeCDVolume(harness.dir.filePath(QStringLiteral("Disc")),
                                                          testsupport::makeDisc(testsupport::DiscLayout::plainAudio))
                                   .url;
        harness.make();
        RipwellApp::Options options;
        options.makeModel = [this] { return std::move(harness.model); };
        options.alerts = &harness.alerts;
        options.quit = [this] { ++quits; };
        options.hasTray = [this] { return tray; };
        app = std::make_unique<RipwellApp>(std::move(options));
    }
    ~Shell() { app.reset(); }

    AppModel &model() { return app->model(); }
    ShellActions &actions() { return app->actions(); }

    // Makes the library one album, "Artist/Album", of `tracks` tracks and loads it; gives the
    // album's folder, or nothing if the load did not end.
    QString libraryWithOneAlbum(int tracks)
    {
        const QString root = harness.libraryPath();
        const QString folder = testsupport::LibraryFixture::makeAlbum(root, QStringLiteral("Artist/Album"), tracks,
                                                                      QStringLiteral("Album"));
        model().preferences().setShowsOtherMusic(true);
        model().preferences().setDestination(QUrl::fromLocalFile(root));
        model().reloadLibrary();
        return waitFor([&] { return !model().library().isLoading(); }) ? folder : QString();
    }
};

// Opens one of the program's windows or sheets: "main", "settings", "about", "license" (a licence
// sheet over About), "lookup" (needs a shell with a disc), "report" or "move".
QWidget *openWindow(Shell &shell, const QString &window)
{
    shell.app->showMainWindow();
    QWidget *shown = &shell.app->mainWindow();
    SheetPresenter *sheets = shell.app->mainWindow().sheets();
    if (window == QLatin1String("settings")) {
        shell.app->showSettings();
        shown = shell.app->settingsWindow();
    } else if (window == QLatin1String("about") || window == QLatin1String("license")) {
        shell.app->showAbout();
        shown = shell.app->aboutWindow();
        auto *about = qobject_cast<AboutView *>(shown);
        if (window == QLatin1String("license") && about && !BundledLicense::all().isEmpty()) {
            about->showLicense(BundledLicense::all().constFirst());
            shown = about->licenseSheet();
        }
    } else if (window == QLatin1String("lookup")) {
        if (!waitFor([&] { return shell.model().disc().has_value(); }, 10s))
            return nullptr;
        shell.actions().albumInfo->trigger();
        shown = sheets->currentSheet() == int(MainWindow::lookupSheet) ? sheets->currentDialog() : nullptr;
    } else if (window == QLatin1String("report")) {
        shell.model().setPresentedReport(RipReport{});
        shown = sheets->currentDialog();
    } else if (window == QLatin1String("move")) {
        shell.model().beginMoveLibrary();
        shown = sheets->currentDialog();
    }
    return shown;
}

// The name assistive tools read for `widget`.
QString readName(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The shown control of `root` named `name` (the name read or its object name), if any.
QWidget *shownControl(QWidget *root, const QString &name)
{
    if (!root)
        return nullptr;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if ((readName(widget) == name || widget->objectName() == name) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Closes the modal file chooser once it is up, as Esc would.
void cancelChooserWhenShown(QObject *context)
{
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !dialog->inherits("ripwell::ListingChooser"))
            return;
        timer->stop();
        timer->deleteLater();
        dialog->reject();
    });
    timer->start();
}

// A dark colour scheme as desktops ship them, with a light accent.
QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x2a, 0x2e, 0x32);
    const QColor text(0xfc, 0xfc, 0xfc);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
    palette.setColor(QPalette::AlternateBase, QColor(0x23, 0x26, 0x29));
    palette.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    palette.setColor(QPalette::HighlightedText, text);
    return palette;
}

// The light scheme with a light accent, which on white reads at only 2.5:1.
QPalette lightPalette()
{
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void commandsFollowTheModel();
    void sectionSwitchIsSilent();
    void windowTitle();
    void libraryScreenShowsTheLibrary();
    void optionsPanelFollowsTheDisc();
    void sheetsFollowTheModel();
    void becomingActiveReloadsOnce();
    void oneMainWindowOneAboutWindow();
    void closingTheLastWindowWhileIdleQuits();
    void trayMenuFollowsThePlayer();
    void moveFromSettingsBringsTheMainWindow();
    void settingsAndAboutCloseFromTheKeyboard_data();
    void settingsAndAboutCloseFromTheKeyboard();
    void mediaControlsRaiseTheMainWindow();
    void everyWindowReadsAsAWindowByItsTitle_data();
    void everyWindowReadsAsAWindowByItsTitle();
    void tabFollowsTheReadingOrder_data();
    void tabFollowsTheReadingOrder();
    void everyFocusedControlShowsAMark_data();
    void everyFocusedControlShowsAMark();
    void ripOptionsWithoutAMouse_data();
    void ripOptionsWithoutAMouse();
    void focusLandsOnAShownControl_data();
    void focusLandsOnAShownControl();
    void tabIntoAScrolledPanelShowsWhereItLands();
    void valuesReadWithTheirTitles_data();
    void valuesReadWithTheirTitles();
};

void MainWindowTest::commandsFollowTheModel()
{
    Shell shell(true);
    AppModel &model = shell.model();
    ShellActions &actions = shell.actions();
    QVERIFY(waitFor([&] { return model.disc().has_value(); }, 10s));

    QVERIFY(actions.openAudioCD->isEnabled());
    QVERIFY(actions.ripCD->isEnabled());
    QVERIFY(actions.albumInfo->isEnabled());
    QVERIFY(actions.eject->isEnabled());
    QVERIFY(!actions.cancelRip->isEnabled());
    QVERIFY(!actions.playPause->isEnabled());

    // No track chosen: nothing to rip.
    model.setIncludedTracks({});
    QVERIFY(!actions.ripCD->isEnabled());
    QVERIFY(actions.albumInfo->isEnabled());

    // The title follows playback at once.
    model.player().play({item(QStringLiteral("A")), item(QStringLiteral("B"))}, 0);
    QVERIFY(actions.playPause->isEnabled());
    QCOMPARE(actions.playPause->text(), QStringLiteral("Pause"));
    QVERIFY(actions.nextTrack->isEnabled());
    model.player().togglePlayPause();
    QCOMPARE(actions.playPause->text(), QStringLiteral("Play"));
    model.player().next();
    QVERIFY(!actions.nextTrack->isEnabled()); // the last place, repeat off
    actions.repeatAction(RepeatMode::all)->trigger();
    QCOMPARE(model.player().repeatMode(), RepeatMode::all);
    QVERIFY(actions.nextTrack->isEnabled());

    // A move sheet in its first step is enough to keep a second move from starting.
    QVERIFY(actions.moveLibrary->isEnabled());
    actions.moveLibrary->trigger();
    QVERIFY(model.moveSession());
    QVERIFY(!actions.moveLibrary->isEnabled());
    model.setMoveSession(nullptr);
    QVERIFY(actions.moveLibrary->isEnabled());
}

void MainWindowTest::sectionSwitchIsSilent()
{
    Shell shell;
    AppModel &model = shell.model();
    MainWindow &window = shell.app->mainWindow();
    window.show();
    QCOMPARE(model.section(), AppSection::disc);
    QSignalSpy changes(&model, &AppModel::sectionChanged);

    shell.actions().showDisc->trigger();
    QTest::mouseClick(window.toolbar()->discSegment(), Qt::LeftButton);
    QCOMPARE(changes.size(), 0);

    shell.actions().showLibrary->trigger();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(model.section(), AppSection::library);
    QVERIFY(window.toolbar()->librarySegment()->isChecked());
    QVERIFY(window.rootView()->libraryScreen()->isVisible());
    QTest::mouseClick(window.toolbar()->librarySegment(), Qt::LeftButton);
    QCOMPARE(changes.size(), 1);

    // The panel shows only in the disc section, and is back without a click when it returns.
    QVERIFY(model.showsOptions());
    QVERIFY(!window.rootView()->isOptionsPanelShown());
    QTest::mouseClick(window.toolbar()->discSegment(), Qt::LeftButton);
    QCOMPARE(changes.size(), 2);
    QVERIFY(window.rootView()->isOptionsPanelShown());

    window.toolbar()->ripOptionsAction()->trigger();
    QVERIFY(!model.showsOptions());
    QVERIFY(!window.rootView()->isOptionsPanelShown());
}

void MainWindowTest::windowTitle()
{
    Shell shell;
    AppModel &model = shell.model();
    MainWindow &window = shell.app->mainWindow();
    QCOMPARE(window.windowTitle(), QStringLiteral("Unknown Album"));
    AlbumInfo album = model.album();
    album.title = QStringLiteral("Harbour Lights");
    model.setAlbum(album);
    QCOMPARE(window.windowTitle(), QStringLiteral("Harbour Lights"));
    model.setSection(AppSection::library);
    QCOMPARE(window.windowTitle(), QStringLiteral("Library"));
}

// The Library section is the library screen over the application model, the player bar plays
// the model's player, and the album page's toolbar items show while the page and its section do.
void MainWindowTest::libraryScreenShowsTheLibrary()
{
    Shell shell;
    AppModel &model = shell.model();
    MainWindow &window = shell.app->mainWindow();
    window.show();
    const QString folder = shell.libraryWithOneAlbum(2);
    QVERIFY(!folder.isEmpty());

    auto *library = qobject_cast<LibraryView *>(window.rootView()->libraryScreen());
    QVERIFY(library);
    auto *bar = qobject_cast<PlayerBar *>(window.rootView()->playerBar());
    QVERIFY(bar);
    shell.actions().showLibrary->trigger();
    QVERIFY(library->isVisible());
    QCOMPARE(library->content(), LibraryContent::grid);
    QCOMPARE(library->grid()->model()->rowCount(), 1);
    QVERIFY(window.toolbar()->screenActions().isEmpty());

    model.openAlbum(QUrl::fromLocalFile(folder));
    QCOMPARE(library->content(), LibraryContent::album);
    QVERIFY(library->albumPage() && library->albumPage()->isVisible());
    QStringList labels;
    for (QAction *action : window.toolbar()->screenActions())
        labels.append(action->text());
    QCOMPARE(labels, (QStringList{QStringLiteral("Back to Library"), QStringLiteral("Edit Tags")}));
    // "Back" stands at the leading end; "Edit Tags" with the window's own actions at the other,
    // before "Move Library…".
    MainToolbar *toolbar = window.toolbar();
    const auto leftOf = [toolbar](QAction *action) {
        QWidget *button = toolbar->widgetForAction(action);
        return button && button->isVisible() ? button->mapTo(toolbar, QPoint(0, 0)).x() : -1;
    };
    // Measured once the bar has laid every item out.
    QTRY_VERIFY(leftOf(toolbar->screenActions().at(0)) >= 0 && leftOf(toolbar->screenActions().at(1)) >= 0
                && leftOf(toolbar->moveLibraryAction()) >= 0);
    QWidget *page = toolbar->discSegment()->parentWidget();
    const int switchLeft = page->mapTo(toolbar, QPoint(0, 0)).x();
    QVERIFY(leftOf(toolbar->screenActions().at(0)) < switchLeft);
    QVERIFY2(leftOf(toolbar->screenActions().at(1)) > switchLeft + page->width(), "Edit Tags stands beside Back");
    QVERIFY(leftOf(toolbar->screenActions().at(1)) < leftOf(toolbar->moveLibraryAction()));

    // Not in the disc section, back with the library section.
    shell.actions().showDisc->trigger();
    QVERIFY(window.toolbar()->screenActions().isEmpty());
    shell.actions().showLibrary->trigger();
    QCOMPARE(window.toolbar()->screenActions().size(), 2);

    // Playing from the page brings up the bar.
    library->albumPage()->play(QUrl::fromLocalFile(folder + QStringLiteral("/01 Track 1.mp3")));
    QVERIFY(window.rootView()->isPlayerBarShown());

    window.toolbar()->screenActions().constFirst()->trigger();
    QCOMPARE(model.openAlbumID(), std::nullopt);
    QCOMPARE(library->content(), LibraryContent::grid);
    QVERIFY(window.toolbar()->screenActions().isEmpty());
}

// The options panel estimates the size of the tracks chosen on the disc that is shown.
void MainWindowTest::optionsPanelFollowsTheDisc()
{
    Shell shell;
    AppModel &model = shell.model();
    MainWindow &window = shell.app->mainWindow();
    window.show();
    auto *options = qobject_cast<RipOptionsView *>(window.rootView()->optionsPanel());
    QVERIFY(options);
    QCOMPARE(options->estimatedBytes(), 0);

    model.applyLoadedDisc(discWithTracks(4));
    const qint64 all = options->estimatedBytes();
    QVERIFY(all > 0);
    model.setIncludedTracks({1, 2});
    QVERIFY(options->estimatedBytes() > 0);
    QVERIFY(options->estimatedBytes() < all);
    model.setIncludedTracks({});
    QCOMPARE(options->estimatedBytes(), 0);
}

void MainWindowTest::sheetsFollowTheModel()
{
    Shell shell;
    AppModel &model = shell.model();
    MainWindow &window = shell.app->mainWindow();
    window.show();
    SheetPresenter *sheets = window.sheets();

    model.setPresentedReport(RipReport{});
    QCOMPARE(sheets->currentSheet(), int(MainWindow::reportSheet));
    QDialog *dialog = sheets->currentDialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);

    // The model closes it by emptying the property.
    model.setPresentedReport(std::nullopt);
    QCOMPARE(sheets->currentSheet(), -1);

    // A move asked for while the report shows waits for it; Escape closes the report and empties it.
    model.setPresentedReport(RipReport{});
    model.beginMoveLibrary();
    QCOMPARE(sheets->currentSheet(), int(MainWindow::reportSheet));
    QCOMPARE(sheets->waitingSheets(), QList<int>{MainWindow::moveSheet});
    QTest::keyClick(sheets->currentDialog(), Qt::Key_Escape);
    QVERIFY(!model.presentedReport());
    QCOMPARE(sheets->currentSheet(), int(MainWindow::moveSheet));

    // A new report of another identity replaces nothing while the move sheet shows; clearing the
    // session closes its sheet and the report comes up.
    model.setPresentedReport(RipReport{});
    model.setMoveSession(nullptr);
    QCOMPARE(sheets->currentSheet(), int(MainWindow::reportSheet));
}

void MainWindowTest::becomingActiveReloadsOnce()
{
    Shell shell;
    AppModel &model = shell.model();
    shell.app->mainWindow().show(); // links the delegate to the model
    AppDelegate &delegate = shell.app->delegate();
    QCOMPARE(delegate.model(), &model);
    QVERIFY(waitFor([&] { return !model.library().isLoading(); }));

    int loads = 0;
    connect(&model.library(), &LibraryModel::isLoadingChanged, &model, [&] {
        if (model.library().isLoading())
            ++loads;
    });

    delegate.applicationDidBecomeActive();
    QCOMPARE(loads, 0); // nothing was out for editing

    model.setHasTracksOutForEditing(true);
    delegate.applicationDidBecomeActive();
    QVERIFY(!model.hasTracksOutForEditing());
    QVERIFY(waitFor([&] { return loads == 1 && !model.library().isLoading(); }));
    delegate.applicationDidBecomeActive();
    QCOMPARE(loads, 1);
}

void MainWindowTest::oneMainWindowOneAboutWindow()
{
    Shell shell;
    QVERIFY(!shell.app->hasModel()); // made only when something needs it
    MainWindow *window = &shell.app->mainWindow();
    QVERIFY(shell.app->hasModel());
    // The usual size, within the screen (the test screen is smaller than the usual size).
    const QSize available = window->screen()->availableSize();
    QCOMPARE(window->size(), QSize(MainWindow::defaultWidth, MainWindow::defaultHeight).boundedTo(available));
    QVERIFY2(available.width() < MainWindow::defaultWidth || available.height() < MainWindow::defaultHeight,
             "the screen must be smaller than the usual size for this check to mean anything");
    shell.app->showMainWindow();
    QVERIFY2(window->width() <= available.width() && window->height() <= available.height(),
             qPrintable(QStringLiteral("%1x%2 on %3x%4")
                            .arg(window->width())
                            .arg(window->height())
                            .arg(available.width())
                            .arg(available.height())));
    shell.app->showMainWindow();
    QCOMPARE(&shell.app->mainWindow(), window);

    shell.actions().about->trigger();
    QWidget *about = shell.app->aboutWindow();
    QVERIFY(about && about->isVisible());
    QCOMPARE(about->windowTitle(), QStringLiteral("About Ripwell"));
    about->close();
    shell.actions().about->trigger();
    QCOMPARE(shell.app->aboutWindow(), about);
    QVERIFY(about->isVisible());
    QCOMPARE(shell.quits, 0); // the main window was open all along
}

void MainWindowTest::closingTheLastWindowWhileIdleQuits()
{
    Shell shell;
    shell.app->showMainWindow();
    shell.app->mainWindow().close();
    QCOMPARE(shell.quits, 1);
    QVERIFY(shell.harness.alerts.shown.isEmpty());
}

void MainWindowTest::trayMenuFollowsThePlayer()
{
    Shell shell;
    shell.app->mainWindow().show();
    // The delegate's menu is the one the tray shows; build a copy over the same player.
    shell.app->delegate().attachTray(nullptr, {});
    QMenu *tray = shell.app->delegate().trayMenu();
    QVERIFY(tray);
    emit tray->aboutToShow();
    QCOMPARE(tray->actions().size(), 2); // "Show Ripwell", "Quit"
    shell.model().player().play({item(QStringLiteral("A"))}, 0);
    emit tray->aboutToShow();
    QCOMPARE(tray->actions().first()->text(), QStringLiteral("A"));
}

void MainWindowTest::moveFromSettingsBringsTheMainWindow()
{
    // Settings stays open after the main window was closed.
    Shell shell;
    shell.app->showMainWindow();
    shell.actions().settings->trigger();
    QWidget *settings = shell.app->settingsWindow();
    QVERIFY(settings && settings->isVisible());
    shell.app->mainWindow().close();
    QVERIFY(!shell.app->mainWindow().isVisible());
    QPushButton *move = nullptr;
    for (QPushButton *button : settings->findChildren<QPushButton *>()) {
        if (button->accessibleName() == QStringLiteral("Move Library…"))
            move = button;
    }
    QVERIFY(move);
    QTest::mouseClick(move, Qt::LeftButton);

    QVERIFY(shell.model().moveSession());
    QVERIFY(!settings->isVisible());
    QVERIFY(shell.app->mainWindow().isVisible());
    QCOMPARE(shell.quits, 0);
}

void MainWindowTest::everyWindowReadsAsAWindowByItsTitle_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("role");
    // Empty: the window's title.
    QTest::addColumn<QString>("name");
    QTest::newRow("main window") << QStringLiteral("main") << int(QAccessible::Window) << QString();
    QTest::newRow("Settings") << QStringLiteral("settings") << int(QAccessible::Dialog) << QStringLiteral("Settings");
    QTest::newRow("About") << QStringLiteral("about") << int(QAccessible::Dialog) << QStringLiteral("About Ripwell");
    QTest::newRow("licence sheet") << QStringLiteral("license") << int(QAccessible::Dialog) << QString();
    // The sheet's title is the command that opened it; it reads as what it is.
    QTest::newRow("lookup sheet") << QStringLiteral("lookup") << int(QAccessible::Dialog)
                                  << QStringLiteral("Album Lookup");
    QTest::newRow("report sheet") << QStringLiteral("report") << int(QAccessible::Dialog) << QString();
    QTest::newRow("move sheet") << QStringLiteral("move") << int(QAccessible::Dialog) << QStringLiteral("Move Library");
}

// A screen reader announces each window and sheet as one, by its title.
void MainWindowTest::everyWindowReadsAsAWindowByItsTitle()
{
    QFETCH(QString, window);
    QFETCH(int, role);
    QFETCH(QString, name);
    Shell shell(window == QLatin1String("lookup"));
    QWidget *shown = openWindow(shell, window);
    QVERIFY(shown && shown->isVisible() && shown->isWindow());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(shown);
    QVERIFY(accessible);
    QCOMPARE(int(accessible->role()), role);
    QVERIFY(!shown->windowTitle().isEmpty());
    QCOMPARE(accessible->text(QAccessible::Name), name.isEmpty() ? shown->windowTitle() : name);
}

void MainWindowTest::tabFollowsTheReadingOrder_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("then");
    QTest::newRow("main window, disc") << QStringLiteral("main") << QString();
    QTest::newRow("main window, library") << QStringLiteral("library") << QString();
    QTest::newRow("main window, album page") << QStringLiteral("library") << QStringLiteral("album");
    QTest::newRow("rip options panel, MP3") << QStringLiteral("main") << QStringLiteral("mp3");
    QTest::newRow("rip options panel, AAC") << QStringLiteral("main") << QStringLiteral("aac");
    QTest::newRow("rip options panel, FLAC") << QStringLiteral("main") << QStringLiteral("flac");
    QTest::newRow("Settings") << QStringLiteral("settings") << QString();
    QTest::newRow("About") << QStringLiteral("about") << QString();
    QTest::newRow("licence sheet") << QStringLiteral("license") << QString();
    QTest::newRow("lookup sheet") << QStringLiteral("lookup") << QString();
    // Tiles and rows made after the sheet opened are reached before its footer.
    QTest::newRow("lookup sheet, covers") << QStringLiteral("lookup") << QStringLiteral("covers");
    QTest::newRow("lookup sheet, confirm") << QStringLiteral("lookup") << QStringLiteral("confirm");
    QTest::newRow("report sheet") << QStringLiteral("report") << QString();
    QTest::newRow("move sheet") << QStringLiteral("move") << QString();
}

// Tab walks every control of a window or sheet, top to bottom and left to right as they show.
void MainWindowTest::tabFollowsTheReadingOrder()
{
    QFETCH(QString, window);
    QFETCH(QString, then);
    Shell shell(window == QLatin1String("lookup") || window == QLatin1String("main"));
    AppModel &model = shell.model();
    QString folder;
    if (then == QLatin1String("album")) {
        folder = shell.libraryWithOneAlbum(3);
        QVERIFY(!folder.isEmpty());
    }
    QWidget *shown = openWindow(shell, window == QLatin1String("library") ? QStringLiteral("main") : window);
    QVERIFY(shown);
    if (window == QLatin1String("library"))
        shell.actions().showLibrary->trigger();
    if (window == QLatin1String("main"))
        QVERIFY(waitFor([&] { return model.disc().has_value(); }, 10s));
    // Search results replace the sheet's rows: Tab is walked once they are in.
    if (window == QLatin1String("lookup"))
        QVERIFY(waitFor([&] { return model.lookup() && !model.lookup()->isSearching(); }, 10s));
    if (then == QLatin1String("album")) {
        model.openAlbum(QUrl::fromLocalFile(folder));
        auto *library = qobject_cast<LibraryView *>(shell.app->mainWindow().rootView()->libraryScreen());
        QVERIFY(library && library->albumPage() && library->albumPage()->isVisible());
    }
    const QHash<QString, AudioFormat> formats{{QStringLiteral("mp3"), AudioFormat::mp3},
                                              {QStringLiteral("aac"), AudioFormat::aac},
                                              {QStringLiteral("flac"), AudioFormat::flac}};
    if (formats.contains(then)) {
        EncodingSettings settings = model.preferences().encoding();
        settings.format = formats.value(then);
        model.preferences().setEncoding(settings);
        QVERIFY(shell.app->mainWindow().rootView()->isOptionsPanelShown());
    }
    // The steps after the first change what they show while open: a cover of the user's own
    // comes in, the chosen tracks change.
    if (then == QLatin1String("covers") || then == QLatin1String("confirm")) {
        LookupModel *lookup = model.lookup();
        QVERIFY(lookup);
        if (then == QLatin1String("covers")) {
            lookup->showCovers();
            QCoreApplication::processEvents();
            lookup->setCustomCover(QByteArray("not a picture, still a tile"));
        } else {
            lookup->setStep(LookupModel::Step::confirm);
            QCoreApplication::processEvents();
            model.setIncludedTracks({1, 2});
        }
        // A layout shows the widgets it was given once the event loop runs.
        QCoreApplication::processEvents();
        QCOMPARE(lookup->step(),
                 then == QLatin1String("covers") ? LookupModel::Step::cover : LookupModel::Step::confirm);
    }
    shown->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(shown));
    const QString fault = testsupport::tabOrderFault(shown);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void MainWindowTest::everyFocusedControlShowsAMark_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("dark");
    for (const bool dark : {false, true}) {
        for (const char *control :
             {"track table", "Disc segment", "Rip CD", "album grid", "album page's Play", "album page's tracks"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(control), dark ? "dark" : "light")))
                << QString::fromLatin1(control) << dark;
    }
}

// Tab to a control changes what shows by at least 3:1 against what was there, in light and
// dark: a focus ring, a frame, an outlined row.
void MainWindowTest::everyFocusedControlShowsAMark()
{
    QFETCH(QString, control);
    QFETCH(bool, dark);
    const QPalette before = QApplication::palette();
    QApplication::setPalette(dark ? darkPalette() : lightPalette());
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    const bool library = control.startsWith(QLatin1String("album"));
    Shell shell(!library);
    AppModel &model = shell.model();
    QString folder;
    if (library) {
        folder = shell.libraryWithOneAlbum(3);
        QVERIFY(!folder.isEmpty());
    }
    MainWindow &window = shell.app->mainWindow();
    shell.app->showMainWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    if (!library)
        QVERIFY(waitFor([&] { return model.disc().has_value(); }, 10s));
    auto *libraryView = qobject_cast<LibraryView *>(window.rootView()->libraryScreen());
    QVERIFY(libraryView);
    if (library)
        shell.actions().showLibrary->trigger();
    if (control.startsWith(QLatin1String("album page"))) {
        model.openAlbum(QUrl::fromLocalFile(folder));
        QVERIFY(libraryView->albumPage() && libraryView->albumPage()->isVisible());
    }
    QCoreApplication::processEvents();

    QWidget *focused = nullptr;
    QWidget *drawn = nullptr;
    const auto buttonReading = [&](QWidget *within, const QString &text) -> QPushButton * {
        for (QPushButton *button : within->findChildren<QPushButton *>()) {
            if (button->text() == text && button->isVisible())
                return button;
        }
        return nullptr;
    };
    if (control == QLatin1String("track table")) {
        focused = window.findChild<QTableView *>(QStringLiteral("trackTable"));
    } else if (control == QLatin1String("Disc segment")) {
        focused = window.findChild<MainToolbar *>()->discSegment();
        QVERIFY(qobject_cast<QAbstractButton *>(focused)->isChecked());
    } else if (control == QLatin1String("Rip CD")) {
        focused = buttonReading(&window, QStringLiteral("Rip CD"));
    } else if (control == QLatin1String("album grid")) {
        focused = libraryView->grid();
    } else if (control == QLatin1String("album page's Play")) {
        focused = buttonReading(libraryView->albumPage(), QStringLiteral("Play"));
    } else {
        focused = libraryView->albumPage()->table();
    }
    QVERIFY(focused && focused->isVisible() && focused->isEnabled());
    // A ring round a button lies partly outside it.
    drawn = qobject_cast<QAbstractButton *>(focused) ? focused->parentWidget() : focused;
    const int mark = testsupport::focusMarkPixels(drawn, focused, 3.0);
    QVERIFY2(mark >= 100,
             qPrintable(QStringLiteral("%1 pixels change by 3:1 when %2 takes the focus").arg(mark).arg(control)));
}

void MainWindowTest::ripOptionsWithoutAMouse_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("View menu's shortcut") << QStringLiteral("shortcut");
    QTest::newRow("toolbar button, Tab and Space") << QStringLiteral("button");
}

// The rip options panel opens and closes from the keyboard, and its button reads as pressed
// while it shows.
void MainWindowTest::ripOptionsWithoutAMouse()
{
    QFETCH(QString, way);
    Shell shell;
    shell.app->showMainWindow();
    MainWindow &window = shell.app->mainWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *toolbar = window.findChild<MainToolbar *>();
    QVERIFY(toolbar);
    QWidget *button = toolbar->widgetForAction(toolbar->ripOptionsAction());
    QVERIFY(button);
    QAction *entry = nullptr;
    for (QAction *menu : window.menuBar()->actions()) {
        if (menu->text() != QLatin1String("&View") || !menu->menu())
            continue;
        for (QAction *action : menu->menu()->actions()) {
            if (action->text() == QLatin1String("Rip Options"))
                entry = action;
        }
    }
    QVERIFY2(entry, "the View menu has no Rip Options");
    QVERIFY(!entry->shortcut().isEmpty());
    QVERIFY2(testsupport::takesTab(button, &window), "Tab passes the toolbar's Rip Options by");
    QVERIFY(window.rootView()->isOptionsPanelShown());
    for (const bool shown : {false, true}) {
        if (way == QLatin1String("shortcut")) {
            QTest::keySequence(&window, entry->shortcut());
        } else {
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
        }
        QCOMPARE(window.rootView()->isOptionsPanelShown(), shown);
        QCOMPARE(entry->isChecked(), shown);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        QVERIFY(accessible->state().checkable);
        QCOMPARE(bool(accessible->state().checked), shown);
    }
}

void MainWindowTest::focusLandsOnAShownControl_data()
{
    QTest::addColumn<QString>("place");    // where the user starts: "disc", "album", "settings", a sheet
    QTest::addColumn<QString>("opener");   // the named control the user presses (Space) or a command
    QTest::addColumn<QString>("expected"); // the control that has the focus then; "*" any shown one
    const QString same = QStringLiteral("=");
    const QString any = QStringLiteral("*");
    // A file chooser closes: the control that opened it has the keyboard again.
    QTest::newRow("rip options, folder") << QStringLiteral("disc") << QStringLiteral("folder") << same;
    QTest::newRow("Settings, library folder") << QStringLiteral("settings") << QStringLiteral("Choose…") << same;
    QTest::newRow("move sheet, destination") << QStringLiteral("move") << QStringLiteral("Choose Folder…") << same;
    QTest::newRow("lookup sheet, cover file") << QStringLiteral("covers") << QStringLiteral("Choose File…") << same;
    QTest::newRow("lookup sheet, folder") << QStringLiteral("confirm") << QStringLiteral("folder") << same;
    // The screen that held the focus goes away.
    QTest::newRow("album page, Disc command") << QStringLiteral("album") << QStringLiteral("Ctrl+1") << any;
    QTest::newRow("album page, Back to Library")
        << QStringLiteral("album") << QStringLiteral("Back to Library") << QStringLiteral("Albums");
    QTest::newRow("disc screen, Library command") << QStringLiteral("disc") << QStringLiteral("Ctrl+2") << any;
    // A sheet closes.
    QTest::newRow("lookup sheet, Cancel") << QStringLiteral("lookup") << QStringLiteral("Cancel") << any;
    QTest::newRow("move sheet, Cancel") << QStringLiteral("move") << QStringLiteral("Cancel") << any;
}

// Wherever the keyboard was, once a chooser or a sheet closed or the screen changed it is at a
// named control that shows, never nowhere: Tab and Space would do nothing and a screen reader
// would say nothing.
void MainWindowTest::focusLandsOnAShownControl()
{
    QFETCH(QString, place);
    QFETCH(QString, opener);
    QFETCH(QString, expected);
    const bool lookup =
        place == QLatin1String("lookup") || place == QLatin1String("covers") || place == QLatin1String("confirm");
    Shell shell(lookup || place == QLatin1String("disc"));
    AppModel &model = shell.model();
    QtFileDialogs choosers;
    shell.harness.dialogs.shown = &choosers;
    QString folder;
    if (place == QLatin1String("album")) {
        folder = shell.libraryWithOneAlbum(2);
        QVERIFY(!folder.isEmpty());
    }
    QString window = place;
    if (lookup)
        window = QStringLiteral("lookup");
    else if (place == QLatin1String("album") || place == QLatin1String("disc"))
        window = QStringLiteral("main");
    QWidget *shown = openWindow(shell, window);
    QVERIFY(shown);
    MainWindow &main = shell.app->mainWindow();
    if (place == QLatin1String("disc")) {
        QVERIFY(waitFor([&] { return model.disc().has_value(); }, 10s));
        model.setShowsOptions(true);
    }
    if (lookup)
        QVERIFY(waitFor([&] { return model.lookup() && !model.lookup()->isSearching(); }, 10s));
    if (place == QLatin1String("covers"))
        model.lookup()->showCovers();
    if (place == QLatin1String("confirm"))
        model.lookup()->setStep(LookupModel::Step::confirm);
    if (place == QLatin1String("album")) {
        model.openAlbum(QUrl::fromLocalFile(folder));
        auto *library = qobject_cast<LibraryView *>(main.rootView()->libraryScreen());
        QVERIFY(library && library->albumPage() && library->albumPage()->isVisible());
    }
    QCoreApplication::processEvents();
    shown->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(shown));

    QWidget *pressed = nullptr;
    if (opener.startsWith(QLatin1String("Ctrl+"))) {
        // The command comes while a control of the screen that goes has the keyboard.
        QWidget *screen = place == QLatin1String("album")
            ? static_cast<QWidget *>(qobject_cast<LibraryView *>(main.rootView()->libraryScreen())->albumPage())
            : main.rootView()->discScreen();
        QWidget *inside = nullptr;
        for (QWidget *w = screen->nextInFocusChain(); w != screen; w = w->nextInFocusChain()) {
            if (screen->isAncestorOf(w) && testsupport::takesTab(w, &main)) {
                inside = w;
                break;
            }
        }
        QVERIFY(inside);
        inside->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), inside);
        QTest::keySequence(&main, QKeySequence(opener));
    } else {
        QWidget *root = shown;
        if (shown == &main && !shownControl(root, opener))
            root = main.findChild<MainToolbar *>();
        pressed = shownControl(root, opener);
        QVERIFY2(pressed, qPrintable(opener));
        if (opener != QLatin1String("Cancel") && opener != QLatin1String("Back to Library"))
            cancelChooserWhenShown(this);
        pressed->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), pressed);
        QTest::keyClick(pressed, Qt::Key_Space);
    }
    QVERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == shown);

    QWidget *const stays = opener == QLatin1String("Cancel") ? &main : shown;
    QTRY_VERIFY(QApplication::focusWidget());
    QWidget *focused = QApplication::focusWidget();
    const QString where = testsupport::describeStop(focused, focused->window());
    QVERIFY2(focused->window() == stays, qPrintable(where));
    QVERIFY2(focused->isVisible() && !testsupport::shownPart(focused).isEmpty(), qPrintable(where));
    QVERIFY2(!readName(focused).trimmed().isEmpty(), qPrintable(where));
    if (expected == QLatin1String("="))
        QCOMPARE(focused, pressed);
    else if (expected != QLatin1String("*"))
        QCOMPARE(readName(focused), expected);
    // Back at the grid, the keyboard is at the album whose page closed.
    if (auto *grid = qobject_cast<AlbumGridView *>(focused))
        QCOMPARE(grid->currentIndex().data(AlbumGridModel::AlbumIdRole).toString(), QDir(folder).absolutePath());
}

// Tab from the track table into the rip options, scrolled to their end, lands on a control the
// panel has scrolled into its view, not on one above its edge.
void MainWindowTest::tabIntoAScrolledPanelShowsWhereItLands()
{
    keepFocusInView();
    Shell shell(true);
    AppModel &model = shell.model();
    model.setShowsOptions(true);
    MainWindow &main = shell.app->mainWindow();
    shell.app->showMainWindow();
    main.resize(main.width(), 420);
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QVERIFY(waitFor([&] { return model.disc().has_value(); }, 10s));
    QCoreApplication::processEvents();
    QWidget *panel = main.rootView()->optionsPanel();
    QVERIFY(panel && panel->isVisible());
    QScrollArea *scroll = panel->findChild<QScrollArea *>();
    QVERIFY(scroll);
    QScrollBar *bar = scroll->verticalScrollBar();
    QVERIFY2(bar->maximum() > 0, "the rip options fit: nothing to scroll");
    bar->setValue(bar->maximum());
    auto *table = main.findChild<QTableView *>(QStringLiteral("trackTable"));
    QVERIFY(table);
    table->setFocus(Qt::TabFocusReason);
    QWidget *landed = nullptr;
    for (int press = 0; press < 20 && !landed; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (scroll->isAncestorOf(QApplication::focusWidget()))
            landed = QApplication::focusWidget();
    }
    QVERIFY2(landed, "Tab never reaches the rip options");
    QVERIFY2(isInView(landed), qPrintable(testsupport::describeStop(landed, &main)));
}

void MainWindowTest::valuesReadWithTheirTitles_data()
{
    QTest::addColumn<QString>("window"); // as openWindow() names them; "confirm" the lookup's last step
    QTest::addColumn<QString>("value");  // the object name of the value shown
    QTest::addColumn<QString>("title");  // the title beside it
    QTest::addColumn<QString>("change"); // what changes the value: "folder", "format", or nothing
    QTest::newRow("rip options, size") << QStringLiteral("main") << QStringLiteral("estimatedSize")
                                       << QStringLiteral("Size") << QStringLiteral("format");
    QTest::newRow("rip options, lossless audio")
        << QStringLiteral("main") << QStringLiteral("losslessAudio") << QStringLiteral("Audio") << QString();
    QTest::newRow("rip options, folder") << QStringLiteral("main") << QStringLiteral("folder")
                                         << QStringLiteral("Folder") << QStringLiteral("folder");
    QTest::newRow("confirm step, folder") << QStringLiteral("confirm") << QStringLiteral("folder")
                                          << QStringLiteral("Folder") << QStringLiteral("folder");
    QTest::newRow("confirm step, format") << QStringLiteral("confirm") << QStringLiteral("format")
                                          << QStringLiteral("Format") << QStringLiteral("format");
    QTest::newRow("Settings, library folder") << QStringLiteral("settings") << QStringLiteral("libraryFolder")
                                              << QStringLiteral("Save music to") << QStringLiteral("folder");
    QTest::newRow("move sheet, current folder")
        << QStringLiteral("move") << QStringLiteral("currentFolder") << QStringLiteral("Current folder") << QString();
}

// A value shown beside its title reads as both, as the eye reads them, "Size: ≈ 57 MB", and
// keeps doing so when it changes: named by its title alone, a screen reader never says it.
void MainWindowTest::valuesReadWithTheirTitles()
{
    QFETCH(QString, window);
    QFETCH(QString, value);
    QFETCH(QString, title);
    QFETCH(QString, change);
    const bool confirm = window == QLatin1String("confirm");
    Shell shell(confirm || window == QLatin1String("main"));
    AppModel &model = shell.model();
    Preferences &preferences = model.preferences();
    // Lossless, where the audio row shows.
    EncodingSettings settings = preferences.encoding();
    settings.format = AudioFormat::flac;
    preferences.setEncoding(settings);
    QWidget *shown = openWindow(shell, confirm ? QStringLiteral("lookup") : window);
    QVERIFY(shown);
    if (confirm || window == QLatin1String("main"))
        QVERIFY(waitFor([&] { return model.disc().has_value(); }, 10s));
    if (confirm) {
        QVERIFY(waitFor([&] { return model.lookup() && !model.lookup()->isSearching(); }, 10s));
        model.lookup()->setStep(LookupModel::Step::confirm);
    }
    QCoreApplication::processEvents();

    QWidget *widget = nullptr;
    for (QWidget *candidate : shown->findChildren<QWidget *>(value)) {
        if (candidate->isVisible())
            widget = candidate;
    }
    QVERIFY2(widget, qPrintable(value));
    const auto text = [widget]() -> QString {
        if (auto *label = qobject_cast<QLabel *>(widget))
            return label->text();
        if (auto *elided = qobject_cast<ElidedLabel *>(widget))
            return elided->text();
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            return button->text();
        return {};
    };
    const auto check = [&] {
        QVERIFY2(!text().isEmpty(), qPrintable(value));
        QCOMPARE(readName(widget), title + QStringLiteral(": ") + text());
    };
    check();
    if (change.isEmpty())
        return;
    const QString before = text();
    if (change == QLatin1String("folder")) {
        const QString other = shell.harness.dir.filePath(QStringLiteral("Elsewhere"));
        QVERIFY(QDir().mkpath(other));
        preferences.setDestination(QUrl::fromLocalFile(other));
    } else {
        settings.format = AudioFormat::mp3;
        preferences.setEncoding(settings);
    }
    QCoreApplication::processEvents();
    QTRY_VERIFY(text() != before);
    check();
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"

void MainWindowTest::settingsAndAboutCloseFromTheKeyboard_data()
{
    QTest::addColumn<bool>("settings");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Settings, Esc") << true << QKeySequence(Qt::Key_Escape);
    QTest::newRow("Settings, Ctrl+W") << true << QKeySequence(Qt::CTRL | Qt::Key_W);
    QTest::newRow("About, Esc") << false << QKeySequence(Qt::Key_Escape);
    QTest::newRow("About, Ctrl+W") << false << QKeySequence(Qt::CTRL | Qt::Key_W);
}

void MainWindowTest::settingsAndAboutCloseFromTheKeyboard()
{
    QFETCH(bool, settings);
    QFETCH(QKeySequence, keys);
    Shell shell;
    shell.app->showMainWindow();
    if (settings)
        shell.app->showSettings();
    else
        shell.app->showAbout();
    QWidget *window = settings ? shell.app->settingsWindow() : shell.app->aboutWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keySequence(window, keys);
    QVERIFY(!window->isVisible());
    QVERIFY(shell.app->mainWindow().isVisible());
    QCOMPARE(shell.quits, 0);
}

// The desktop's media controls ask for the window: it comes back, also after it was closed.
void MainWindowTest::mediaControlsRaiseTheMainWindow()
{
    Shell shell;
    shell.tray = true;
    MainWindow &window = shell.app->mainWindow();
    QVERIFY(!window.isVisible());
    emit shell.model().player().mediaControls().raiseRequested();
    QVERIFY(window.isVisible());
    window.close();
    QVERIFY(!window.isVisible());
    emit shell.model().player().mediaControls().raiseRequested();
    QVERIFY(window.isVisible());
}
