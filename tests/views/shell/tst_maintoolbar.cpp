// The toolbar and the window content: what shows for a state, and the section switch that says
// nothing when the shown section is chosen again.

#include "app/AppModel.h"
#include "views/shell/MainToolbar.h"
#include "views/shell/RootView.h"
#include "support/TabOrder.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QToolButton>
#include <QtTest>

using namespace ripwell;

// Lets WindowState be a column of test data, which is stored and fetched by its metatype. The
// macro has to stand outside any namespace and before the first use, hence the full name.
Q_DECLARE_METATYPE(ripwell::WindowState)

class MainToolbarTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheState_data();
    void showsTheState();
    void choosingTheShownSegmentSaysNothing();
    void everyWayOfChoosingTheOtherSegment_data();
    void everyWayOfChoosingTheOtherSegment();
    void tabLandsOnTheChosenSegment_data();
    void tabLandsOnTheChosenSegment();
    void screenItemsAreTabStopsWhereTheyStand_data();
    void screenItemsAreTabStopsWhereTheyStand();
    void everyControlHasAName();
    void switchStaysInTheMiddle();
    void narrowBarKeepsEveryItemAndTheMiddle_data();
    void narrowBarKeepsEveryItemAndTheMiddle();
    void contentLimitsAndPanel();
    void toolbarSitsOnTheWindowOverOneHairline();
};

// The first flag is the section, with true for the disc; the row names show that the third goes
// with a disc and the fourth with a rip under way.
void MainToolbarTest::showsTheState_data()
{
    QTest::addColumn<WindowState>("state");
    QTest::addColumn<QString>("expected"); // visible buttons; "-" marks a disabled one

    QTest::newRow("disc section, no disc") << WindowState{true, true, false, false} << QStringLiteral("Rip Options");
    QTest::newRow("disc section, disc") << WindowState{true, true, true, false} << QStringLiteral("Eject,Rip Options");
    QTest::newRow("library, disc") << WindowState{false, true, true, false} << QStringLiteral("Eject,Move Library…");
    QTest::newRow("library, no disc") << WindowState{false, true, false, false} << QStringLiteral("Move Library…");
    QTest::newRow("disc section, ripping")
        << WindowState{true, true, true, true} << QStringLiteral("-Eject,Rip Options");
    // A rip disables Eject and Move Library but keeps them on the bar, so both are expected with a
    // "-" and not left out.
    QTest::newRow("library, ripping") << WindowState{false, true, true, true}
                                      << QStringLiteral("-Eject,-Move Library…");
}

void MainToolbarTest::showsTheState()
{
    QFETCH(WindowState, state);
    QFETCH(QString, expected);

    QMainWindow window;
    auto *toolbar = new MainToolbar(&window);
    window.addToolBar(toolbar);
    window.show();
    // Applied after the window is shown, so the buttons have to change on a bar that is already on
    // screen.
    toolbar->apply(state);

    QStringList shown;
    for (QAction *action : {toolbar->ejectAction(), toolbar->ripOptionsAction(), toolbar->moveLibraryAction()}) {
        if (!action->isVisible())
            continue;
        // A visible action is not enough: its button may still be hidden when the bar lacks room,
        // so the widget itself is checked.
        QWidget *button = toolbar->widgetForAction(action);
        QVERIFY(button && button->isVisible());
        // A disabled Eject beside an enabled Rip Options gives "-Eject,Rip Options". The order is
        // that of the list above, not of the bar.
        shown << (action->isEnabled() ? QString() : QStringLiteral("-")) + action->text();
    }
    QCOMPARE(shown.join(QLatin1Char(',')), expected);
    // Exactly one segment is checked, whichever section is shown.
    QCOMPARE(toolbar->discSegment()->isChecked(), state.discSection);
    QCOMPARE(toolbar->librarySegment()->isChecked(), !state.discSection);
}

void MainToolbarTest::choosingTheShownSegmentSaysNothing()
{
    MainToolbar toolbar;
    toolbar.show();
    // Listens before the first apply(), so a signal sent by showing a state would be counted as
    // well and fail the check for 0.
    QSignalSpy chosen(&toolbar, &MainToolbar::sectionChosen);
    toolbar.apply(WindowState{true, true, false, false});

    QTest::mouseClick(toolbar.discSegment(), Qt::LeftButton);
    QCOMPARE(chosen.size(), 0);
    QVERIFY(toolbar.discSegment()->isChecked());

    // A click only asks for the other section: the signal goes out with false for the library, and
    // the checked segment changes when apply() brings the new state.
    QTest::mouseClick(toolbar.librarySegment(), Qt::LeftButton);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen[0][0].toBool(), false);
    // Until the model says so, the disc section stays shown.
    QVERIFY(toolbar.discSegment()->isChecked());
    toolbar.apply(WindowState{false, true, false, false});
    QVERIFY(toolbar.librarySegment()->isChecked());
}

// The second word of a row picks the branch in the test; a word that is neither "mouse", "key" nor
// "toggle" ends up as a press.
void MainToolbarTest::everyWayOfChoosingTheOtherSegment_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("mouse") << QStringLiteral("mouse");
    QTest::newRow("space key") << QStringLiteral("key");
    QTest::newRow("accessibility toggle") << QStringLiteral("toggle");
    QTest::newRow("accessibility press") << QStringLiteral("press");
}

// The mouse, the keyboard and an assistive tool's actions choose the section alike.
void MainToolbarTest::everyWayOfChoosingTheOtherSegment()
{
    QFETCH(QString, way);
    MainToolbar toolbar;
    toolbar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
    toolbar.apply(WindowState{true, true, false, false});
    // Made after apply(), so it counts only what the chosen way of pressing causes.
    QSignalSpy chosen(&toolbar, &MainToolbar::sectionChosen);

    QToolButton *library = toolbar.librarySegment();
    if (way == QLatin1String("mouse")) {
        QTest::mouseClick(library, Qt::LeftButton);
    } else if (way == QLatin1String("key")) {
        library->setFocus();
        QTest::keyClick(library, Qt::Key_Space);
    } else {
        // These actions reach the button without any mouse or key event, so they would show a
        // switch that listens to those events alone.
        QAccessibleInterface *segment = QAccessible::queryAccessibleInterface(library);
        QVERIFY(segment && segment->actionInterface());
        const QString action = way == QLatin1String("toggle") ? QAccessibleActionInterface::toggleAction()
                                                              : QAccessibleActionInterface::pressAction();
        segment->actionInterface()->doAction(action);
    }
    // Runs the event loop until the signal comes, because a press through accessibility may end in
    // a click that is carried out later.
    QTRY_COMPARE(chosen.size(), 1);
    QCOMPARE(chosen[0][0].toBool(), false);
    // The model has not answered: the shown section stays checked.
    QVERIFY(toolbar.discSegment()->isChecked());
    // Checked together with the line above: a refused choice must leave neither both segments
    // checked nor none.
    QVERIFY(!library->isChecked());
}

void MainToolbarTest::tabLandsOnTheChosenSegment_data()
{
    QTest::addColumn<bool>("disc");
    QTest::newRow("disc section") << true;
    QTest::newRow("library") << false;
}

// The switch is one stop, at the section shown, as a group of radio buttons is: Space there
// changes nothing, an arrow key chooses the other section.
void MainToolbarTest::tabLandsOnTheChosenSegment()
{
    QFETCH(bool, disc);
    QMainWindow window;
    auto *toolbar = new MainToolbar(&window);
    window.addToolBar(toolbar);
    // Gives the window a Tab stop outside the toolbar, so the walk has somewhere to go beyond the
    // bar.
    window.setCentralWidget(new QLineEdit);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    toolbar->apply(WindowState{disc, true, false, false});
    QSignalSpy chosen(toolbar, &MainToolbar::sectionChosen);
    QToolButton *shown = disc ? toolbar->discSegment() : toolbar->librarySegment();
    QToolButton *other = disc ? toolbar->librarySegment() : toolbar->discSegment();

    // Walks the stops after apply(), because which segment is a stop depends on the section shown.
    const QList<QPointer<QWidget>> stops = testsupport::tabStops(&window);
    QVERIFY(stops.contains(QPointer<QWidget>(shown)));
    QVERIFY(!stops.contains(QPointer<QWidget>(other)));

    shown->setFocus(Qt::TabFocusReason);
    QTest::keyClick(shown, Qt::Key_Space);
    QCOMPARE(chosen.size(), 0);
    // The library stands to the right of the disc: Right leaves the disc segment and Left leaves
    // the library one.
    QTest::keyClick(shown, disc ? Qt::Key_Right : Qt::Key_Left);
    QCOMPARE(chosen.size(), 1);
    // Asks for the section not shown: with the disc shown the signal carries false, with the
    // library shown it carries true.
    QCOMPARE(chosen[0][0].toBool(), !disc);
    // Once the model shows the other section, the keyboard is at its segment.
    toolbar->apply(WindowState{!disc, true, false, false});
    // The focus was on the segment that has just stopped being a Tab stop. If it did not move
    // along, the keyboard would be left at a place Tab can't come back to.
    QVERIFY(other->hasFocus());
}

// Each expected row is the leading items, the switch as one stop under the name of the shown
// segment, the primary items, the trailing buttons and the content. An item in the wrong group
// would change places with the switch.
void MainToolbarTest::screenItemsAreTabStopsWhereTheyStand_data()
{
    QTest::addColumn<QStringList>("leading");
    QTest::addColumn<QStringList>("primary");
    QTest::addColumn<QStringList>("expected"); // the Tab stops in order; "*" is the content
    const QString back = QStringLiteral("Back to Library");
    const QString edit = QStringLiteral("Edit Tags");
    const QString library = QStringLiteral("Library");
    const QString eject = QStringLiteral("Eject");
    const QString move = QStringLiteral("Move Library…");
    const QString content = QStringLiteral("*");
    QTest::newRow("album page") << QStringList{back} << QStringList{edit}
                                << QStringList{back, library, edit, eject, move, content};
    QTest::newRow("leading items only") << QStringList{back, QStringLiteral("Other")} << QStringList{}
                                        << QStringList{back, QStringLiteral("Other"), library, eject, move, content};
    QTest::newRow("primary items only") << QStringList{} << QStringList{edit, QStringLiteral("Other")}
                                        << QStringList{library, edit, QStringLiteral("Other"), eject, move, content};
}

// The screen's items come after the window's content was made; Tab still meets them where they
// stand on the bar: the leading ones first, then the switch, the trailing ones, the content.
void MainToolbarTest::screenItemsAreTabStopsWhereTheyStand()
{
    QFETCH(QStringList, leading);
    QFETCH(QStringList, primary);
    QFETCH(QStringList, expected);
    QMainWindow window;
    window.resize(900, 300);
    auto *toolbar = new MainToolbar(&window);
    window.addToolBar(toolbar);
    auto *content = new QLineEdit;
    // The walk is compared by accessible names, so the content needs one to be recognised.
    content->setAccessibleName(QStringLiteral("*"));
    window.setCentralWidget(content);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The library with a disc in the drive: Eject and Move Library are on the bar and Rip Options
    // is not, which is why it is missing from the expected stops.
    toolbar->apply(WindowState{false, true, true, false});
    QList<QAction *> actions;
    QList<QAction *> primaryActions;
    // The first list handed to the toolbar holds all the screen's actions and the second names
    // those among them that go after the switch. They are told apart by text, so one row must not
    // use the same text in both columns.
    for (const QString &text : leading + primary) {
        auto *action = new QAction(text, &window);
        actions.append(action);
        if (primary.contains(text))
            primaryActions.append(action);
    }
    // Set twice, as a screen that comes back does: the new buttons find their places again.
    toolbar->setScreenActions(actions, primaryActions);
    // Taking the items away and putting them back makes the toolbar fit them into a Tab order that
    // already exists, not just into a fresh one.
    toolbar->setScreenActions({});
    toolbar->setScreenActions(actions, primaryActions);
    // Lets events posted by the changes above, such as layout requests, be handled before the
    // walk.
    QCoreApplication::processEvents();

    QStringList walked;
    // A stop may be deleted while the walk goes on; its pointer is then null and shows up in the
    // comparison as "(deleted)".
    for (const QPointer<QWidget> &stop : testsupport::tabStops(&window))
        walked.append(stop ? stop->accessibleName() : QStringLiteral("(deleted)"));
    // The walk starts wherever the window's Tab order begins; compare from the first item on.
    const qsizetype start = walked.indexOf(expected.constFirst());
    QVERIFY2(start >= 0, qPrintable(walked.join(QStringLiteral(", "))));
    // Turns the ring so that it begins at the first expected item: a walk of Eject, Move, *, Back,
    // Library, Edit has `start` 3 and becomes Back, Library, Edit, Eject, Move, *.
    const QStringList fromFirst = walked.mid(start) + walked.mid(0, start);
    QCOMPARE(fromFirst, expected);
    const QString fault = testsupport::tabOrderFault(&window);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void MainToolbarTest::everyControlHasAName()
{
    MainToolbar toolbar;
    toolbar.show();
    toolbar.apply(WindowState{true, true, true, false});
    // Found by object name: this is the group around the two segments, which needs a name of its
    // own beside theirs.
    QWidget *page = toolbar.findChild<QWidget *>(QStringLiteral("page"));
    QVERIFY(page);
    QCOMPARE(page->accessibleName(), QStringLiteral("Page"));
    QCOMPARE(toolbar.ejectAction()->toolTip(), QStringLiteral("Eject the disc"));
    QCOMPARE(toolbar.ripOptionsAction()->toolTip(), QStringLiteral("Show or hide the rip options"));
    QCOMPARE(toolbar.moveLibraryAction()->toolTip(), QStringLiteral("Move your library to another folder or drive"));
    for (QToolButton *button : toolbar.findChildren<QToolButton *>()) {
        // The button with this object name is Qt's own for the overflow menu and not one of the
        // toolbar's items, so it is left out. Hidden buttons are not read out and are skipped too.
        if (button->isVisible() && button->objectName() != QLatin1String("qt_toolbar_ext_button"))
            QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->text()));
    }
    // Without an icon a button would be blank once a narrow bar shows the symbols alone.
    for (QAction *action : {toolbar.ejectAction(), toolbar.ripOptionsAction(), toolbar.moveLibraryAction()})
        QVERIFY(!action->icon().isNull());
}

// Whatever stands at either end, the section switch keeps its place in the middle of the bar.
void MainToolbarTest::switchStaysInTheMiddle()
{
    QMainWindow window;
    auto *toolbar = new MainToolbar(&window);
    window.addToolBar(toolbar);
    window.resize(1120, 200);
    window.show();
    QAction back(QStringLiteral("Back to Library"));
    QAction tags(QStringLiteral("Edit Tags"));
    // Measures the widget around both segments, not one segment, and in the toolbar's coordinates,
    // so that it can be compared with half the bar's width.
    const auto switchCentre = [&] {
        QWidget *page = toolbar->discSegment()->parentWidget();
        return page->mapTo(toolbar, page->rect().center()).x();
    };
    // Taken once, because the window keeps its size while the items at the ends change.
    const int middle = toolbar->width() / 2;

    toolbar->apply(WindowState{true, true, true, false});
    // Waits for the new layout. Two pixels are allowed because halving odd widths rounds.
    QTRY_VERIFY(qAbs(switchCentre() - middle) <= 2);
    // Eject goes and other buttons come, so the two ends get new widths; a switch merely placed
    // between them would shift.
    toolbar->apply(WindowState{false, true, false, false});
    QTRY_VERIFY(qAbs(switchCentre() - middle) <= 2);
    // Puts one item on each side: "Back to Library" before the switch and "Edit Tags", being
    // primary, after it.
    toolbar->setScreenActions({&back, &tags}, {&tags});
    QTRY_VERIFY(qAbs(switchCentre() - middle) <= 2);
    toolbar->setScreenActions({});
    QTRY_VERIFY(qAbs(switchCentre() - middle) <= 2);
}

// At the narrowest window no item goes into the overflow menu and the switch stays in the
// middle: the items show their symbols alone there, their texts beside them again once there is
// room.
void MainToolbarTest::narrowBarKeepsEveryItemAndTheMiddle_data()
{
    // `texts` says whether the buttons show their text beside the symbol at this width.
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("texts");
    QTest::newRow("narrowest") << 480 << false;
    QTest::newRow("usual") << 1120 << true;
}

void MainToolbarTest::narrowBarKeepsEveryItemAndTheMiddle()
{
    QFETCH(int, width);
    QFETCH(bool, texts);
    QMainWindow window;
    auto *toolbar = new MainToolbar(&window);
    window.addToolBar(toolbar);
    window.setCentralWidget(new QWidget);
    window.resize(width, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The actions get a symbol of their own, since the narrow row shows nothing but symbols.
    QPixmap symbol(16, 16);
    symbol.fill(Qt::darkGray);
    QAction back(QIcon(symbol), QStringLiteral("Back to Library"));
    QAction tags(QIcon(symbol), QStringLiteral("Edit Tags"));
    toolbar->apply(WindowState{false, true, false, false});
    toolbar->setScreenActions({&back, &tags}, {&tags});
    QWidget *page = toolbar->discSegment()->parentWidget();
    const auto switchCentre = [&] { return page->mapTo(toolbar, page->rect().center()).x(); };
    // Half the width is worked out anew at each try, so a bar that is still being laid out is
    // measured against its present size.
    QTRY_VERIFY2(qAbs(switchCentre() - toolbar->width() / 2) <= 2,
                 qPrintable(QStringLiteral("%1 of %2").arg(switchCentre()).arg(toolbar->width())));
    for (QAction *action : toolbar->actions()) {
        if (!action->isVisible() || action->isSeparator())
            continue;
        // Actions whose widget is not a tool button, such as the one that holds the switch, have
        // no button style to check.
        auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(action));
        if (!button)
            continue;
        QVERIFY2(button->isVisible(), qPrintable(action->text() + QStringLiteral(" went into the overflow menu")));
        // Compares both ways: at 480 no button may have its text beside the symbol, and at 1120
        // each one must.
        QCOMPARE(button->toolButtonStyle() == Qt::ToolButtonTextBesideIcon, texts);
        // The name has to stay when the text is no longer drawn, or a screen reader would lose the
        // button in a narrow window.
        QCOMPARE(button->accessibleName(), action->text());
    }
}

void MainToolbarTest::contentLimitsAndPanel()
{
    RootView root;
    // Plain labels do for the screens, the panel and the bar: only the limits and the visibility
    // that RootView gives them are checked.
    root.setScreens(new QLabel(QStringLiteral("disc")), new QLabel(QStringLiteral("library")));
    root.setOptionsPanel(new QLabel(QStringLiteral("options")));
    root.setPlayerBar(new QLabel(QStringLiteral("bar")));
    root.show();

    root.setOptionsPanelShown(false);
    // The width must be exact, as nothing but the column counts while the panel is hidden; the
    // height may be more than the column's.
    QCOMPARE(root.minimumSizeHint().width(), RootView::columnMinimumWidth);
    QVERIFY(root.minimumSizeHint().height() >= RootView::columnMinimumHeight);
    QVERIFY(!root.optionsPanel()->isVisible());

    root.setOptionsPanelShown(true);
    QVERIFY(root.optionsPanel()->isVisible());
    // The fixed width belongs to the widget around the panel, so the parent is measured and not
    // the panel itself.
    QCOMPARE(root.optionsPanel()->parentWidget()->width(), RootView::optionsPanelWidth);
    // The panel and its divider add to the narrowest width.
    QVERIFY(root.minimumSizeHint().width() > RootView::columnMinimumWidth + RootView::optionsPanelWidth);

    // Showing one section has to hide the other, so both screens are checked.
    root.showSection(AppSection::library);
    QVERIFY(root.libraryScreen()->isVisible());
    QVERIFY(!root.discScreen()->isVisible());

    // The root is on screen by now, so the bar is hidden of itself and not for want of a visible
    // window.
    QVERIFY(!root.playerBar()->isVisible());
    root.setPlayerBarShown(true);
    QVERIFY(root.playerBar()->isVisible());
}

// The toolbar draws no background of its own: between the window's top and the content, a column
// of the bar where no item sits shows the window's colour but for one hairline.
void MainToolbarTest::toolbarSitsOnTheWindowOverOneHairline()
{
    QMainWindow window;
    auto *toolbar = new MainToolbar(&window);
    window.addToolBar(toolbar);
    // Left without screens, so the strip of content looked at below is plain background.
    auto *root = new RootView(&window);
    window.setCentralWidget(root);
    window.resize(800, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    toolbar->apply(WindowState{true, false, false, false});
    QCoreApplication::processEvents();

    const QImage picture = window.grab().toImage();
    // The picture is in device pixels while widget positions are not, so every coordinate below is
    // multiplied by this ratio.
    const qreal ratio = picture.devicePixelRatio();
    const QColor background = window.palette().color(QPalette::Window);
    // A column of the toolbar that no button or switch covers.
    int column = -1;
    // Goes from the right end to the first free column at half height. A child counts as free if
    // it is no button and holds none, so an empty spacer is fine but the group around the segments
    // is not.
    for (int x = toolbar->width() - 1; x >= 0 && column < 0; --x) {
        QWidget *item = toolbar->childAt(x, toolbar->height() / 2);
        if (!item || (!qobject_cast<QAbstractButton *>(item) && item->findChildren<QAbstractButton *>().isEmpty()))
            column = x;
    }
    QVERIFY(column >= 0);
    // At a ratio of 2, column 700 of a toolbar at the window's left edge is pixel 1400.
    const int x = int(toolbar->mapTo(&window, QPoint(column, 0)).x() * ratio);
    // Goes 8 pixels into the content, so the line is found whether the toolbar or the content
    // draws it.
    const int bottom = int((root->mapTo(&window, QPoint(0, 0)).y() + 8) * ratio);
    int marked = 0;
    for (int y = int(toolbar->mapTo(&window, QPoint(0, 0)).y() * ratio); y < bottom; ++y) {
        // Counts rows of any other colour, so a toolbar that filled its own background would mark
        // nearly its whole height.
        if (QColor(picture.pixel(x, y)) != background)
            ++marked;
    }
    // One line is one row at a ratio of 1 and two rows at 2; none at all fails just as a thicker
    // one does.
    QCOMPARE(marked, int(std::lround(ratio)));
}

QTEST_MAIN(MainToolbarTest)
#include "tst_maintoolbar.moc"
