// Return and the keypad's Enter on a focused button press it in any window, as Space does; a
// toggle and a field leave Return to the window's default button; a command's key with a
// modifier, a held key's repeats and a window's own shortcut on Return don't press it.

#include "views/kit/focus/ButtonKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace ripwell;

namespace {

// A window of the given kind with a tool button, a push button, a check box, a field and, in a
// dialog, a default button ("Done"); and a tool button that opens a menu.
struct Window {
    std::unique_ptr<QWidget> window;
    QToolButton *tool = nullptr;
    QPushButton *push = nullptr;
    QCheckBox *toggle = nullptr;
    QLineEdit *field = nullptr;
    QPushButton *done = nullptr;
    QToolButton *menuButton = nullptr;
    QMenu *menu = nullptr;

    explicit Window(bool dialog)
    {
        window = dialog ? std::make_unique<QDialog>() : std::make_unique<QWidget>();
        auto *row = new QHBoxLayout(window.get());
        tool = new QToolButton(window.get());
        tool->setText(QStringLiteral("Next"));
        tool->setFocusPolicy(Qt::StrongFocus);
        push = new QPushButton(QStringLiteral("Show in Folder"), window.get());
        toggle = new QCheckBox(QStringLiteral("Eject when done"), window.get());
        field = new QLineEdit(window.get());
        menuButton = new QToolButton(window.get());
        menuButton->setText(QStringLiteral("Shuffle and Repeat"));
        menuButton->setFocusPolicy(Qt::StrongFocus);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menu = new QMenu(menuButton);
        menu->addAction(QStringLiteral("Shuffle"));
        menuButton->setMenu(menu);
        // A menu runs until it closes: it closes as soon as it shows.
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this] { QTimer::singleShot(0, menu, &QMenu::close); });
        for (QWidget *widget :
             {static_cast<QWidget *>(tool), static_cast<QWidget *>(push), static_cast<QWidget *>(toggle),
              static_cast<QWidget *>(field), static_cast<QWidget *>(menuButton)})
            row->addWidget(widget);
        if (dialog) {
            done = new QPushButton(QStringLiteral("Done"), window.get());
            done->setDefault(true);
            row->addWidget(done);
        }
    }

    QWidget *control(const QString &name) const
    {
        if (name == QLatin1String("tool button"))
            return tool;
        if (name == QLatin1String("push button"))
            return push;
        if (name == QLatin1String("check box"))
            return toggle;
        if (name == QLatin1String("field"))
            return field;
        return menuButton;
    }
};

bool activate(QWidget *window)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

} // namespace

class TestButtonKeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        installButtonKeys();
        // Installed once: a second call adds no second press.
        installButtonKeys();
    }

    // What a key on a focused control presses: "focused" the control itself, "default" the
    // dialog's default button, "menu" the control's menu opened, "nothing".
    void keyOnFocusedControl_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("presses");

        const int ret = Qt::Key_Return;
        const int enter = Qt::Key_Enter;
        const int none = Qt::NoModifier;
        const int keypad = Qt::KeypadModifier;
        for (const bool dialog : {false, true}) {
            const char *kind = dialog ? "dialog" : "window";
            QTest::addRow("%s: Return on a tool button", kind) << dialog << "tool button" << ret << none << "focused";
            QTest::addRow("%s: Enter on a tool button", kind)
                << dialog << "tool button" << enter << keypad << "focused";
            QTest::addRow("%s: Return on a push button", kind) << dialog << "push button" << ret << none << "focused";
            QTest::addRow("%s: Ctrl+Return on a tool button", kind)
                << dialog << "tool button" << ret << int(Qt::ControlModifier) << "nothing";
            QTest::addRow("%s: Return on a menu button", kind) << dialog << "menu button" << ret << none << "menu";
            QTest::addRow("%s: Return on a check box", kind)
                << dialog << "check box" << ret << none << (dialog ? "default" : "nothing");
            QTest::addRow("%s: Return in a field", kind)
                << dialog << "field" << ret << none << (dialog ? "default" : "nothing");
        }
        QTest::newRow("window: Space on a check box")
            << false << "check box" << int(Qt::Key_Space) << none << "focused";
    }

    void keyOnFocusedControl()
    {
        QFETCH(bool, dialog);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, presses);

        Window w(dialog);
        QVERIFY(activate(w.window.get()));
        QWidget *control = w.control(focus);
        control->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), control);

        std::vector<std::pair<QAbstractButton *, std::unique_ptr<QSignalSpy>>> buttons;
        for (QAbstractButton *button : w.window->findChildren<QAbstractButton *>())
            buttons.emplace_back(button, std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked));
        QSignalSpy menu(w.menu, &QMenu::aboutToShow);
        QTest::keyClick(control, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        QStringList pressed;
        for (const auto &[button, clicks] : buttons) {
            for (qsizetype click = 0; click < clicks->count(); ++click)
                pressed << (button == control      ? QStringLiteral("focused")
                                : button == w.done ? QStringLiteral("default")
                                                   : button->text());
        }
        if (!menu.isEmpty())
            pressed << QStringLiteral("menu");
        QCOMPARE(pressed.isEmpty() ? QStringLiteral("nothing") : pressed.join(QLatin1Char(',')), presses);
    }

    // A held Return presses once: its repeats press nothing.
    void heldReturnPressesOnce()
    {
        Window w(false);
        QVERIFY(activate(w.window.get()));
        w.tool->setFocus(Qt::TabFocusReason);
        QSignalSpy clicked(w.tool, &QAbstractButton::clicked);
        QKeyEvent first(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(w.tool, &first);
        for (int repeat = 0; repeat < 3; ++repeat) {
            QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(w.tool, &again);
        }
        QCOMPARE(clicked.count(), 1);
    }

    // A window's own shortcut on Return doesn't take the key from the focused button.
    void buttonBeforeTheWindowsShortcut()
    {
        Window w(false);
        QShortcut shortcut(QKeySequence(Qt::Key_Return), w.window.get());
        QSignalSpy shortcutUsed(&shortcut, &QShortcut::activated);
        QVERIFY(activate(w.window.get()));
        w.push->setFocus(Qt::TabFocusReason);
        QSignalSpy clicked(w.push, &QAbstractButton::clicked);
        QTest::keyClick(w.push, Qt::Key_Return);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(shortcutUsed.count(), 0);
        // In the field the shortcut has the key.
        w.field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.field, Qt::Key_Return);
        QCOMPARE(shortcutUsed.count(), 1);
        QCOMPARE(clicked.count(), 1);
    }
};

QTEST_MAIN(TestButtonKeys)
#include "tst_buttonkeys.moc"
