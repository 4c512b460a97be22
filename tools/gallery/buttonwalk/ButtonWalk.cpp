// Presses every button of every state of the screen gallery, and of each kind of alert the program
// shows, from the keyboard: the button gets the focus as Tab gives it, then Return, the keypad's
// Enter and Space each must do what a click does, which is the button's clicked() once and no
// other button's. A check box or a radio button is switched by Space alone; Return and Enter on
// it go on to the window's default button, if it has one, and never switch it.
//
// A press that changes the state (a sheet goes on to its next step, a window opens or closes)
// makes the state anew before the next press, so that every button is pressed in the state it
// belongs to. Prints each fault and fails when there is one, and when it found no button to press.

#include "Gallery.h"
#include "GalleryLook.h"
#include "StateWalk.h"

#include "platform/Alerts.h"
#include "support/RecordingWorkspace.h"
#include "views/desktop/MessageBoxAlerts.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {

using ripwell::gallery::Screen;

using ripwell::gallery::settle;
using ripwell::gallery::settleAfter;

// The alerts of the program, by the kinds of buttons they have, over a window of their own as
// they come: one "OK"; an action and Cancel. The quit questions are states of the gallery.
class AlertOverWindow : public QWidget {
public:
    explicit AlertOverWindow(const QStringList &buttons)
    {
        setWindowTitle(QStringLiteral("Ripwell"));
        resize(480, 320);
        show();
        activateWindow();
        QApplication::setActiveWindow(this);
        m_alerts.show({QStringLiteral("The Cover Couldn’t Be Downloaded"),
                       QStringLiteral("The album keeps the cover it had. Try again later."), buttons});
    }

private:
    ripwell::MessageBoxAlerts m_alerts;
};

std::vector<Screen> alertStates()
{
    std::vector<Screen> states;
    states.push_back({QStringLiteral("alert/message-ok"),
                      [] { return std::make_unique<AlertOverWindow>(QStringList{ripwell::okButtonTitle()}); },
                      {}});
    states.push_back({QStringLiteral("alert/message-action-or-cancel"),
                      [] {
                          return std::make_unique<AlertOverWindow>(
                              QStringList{QStringLiteral("Get the Tag Editor"), ripwell::cancelButtonTitle()});
                      },
                      {}});
    return states;
}

bool isToggle(const QAbstractButton *button)
{
    return qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button);
}

// The menu that a click on `button` opens instead of clicking it, if any.
const QMenu *menuOf(const QAbstractButton *button)
{
    if (const auto *tool = qobject_cast<const QToolButton *>(button);
        tool && tool->popupMode() == QToolButton::InstantPopup)
        return tool->menu();
    if (const auto *push = qobject_cast<const QPushButton *>(button))
        return push->menu();
    return nullptr;
}

QString describe(QAbstractButton *button)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    const QString name = accessible ? accessible->text(QAccessible::Name) : button->text();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(button->metaObject()->className()), name);
}

// The buttons of `window` that the keyboard reaches, in the order they were made.
QList<QPointer<QAbstractButton>> reachableButtons(QWidget *window)
{
    QList<QPointer<QAbstractButton>> buttons;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->isEnabled() && (button->focusPolicy() & Qt::TabFocus) == Qt::TabFocus
            && !button->focusProxy())
            buttons.append(button);
    }
    return buttons;
}

// A menu or a pop-up that a press opened runs until it closes: it is closed on the next turn of
// the event loop, so that the walk goes on.
class PopupCloser : public QObject {
public:
    bool armed = false;
    // What showed while armed.
    QList<const QWidget *> shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (armed && event->type() == QEvent::Show) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->isWindow() && widget->windowType() == Qt::Popup) {
                shown.append(widget);
                QTimer::singleShot(0, widget, &QWidget::close);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Key {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const Key keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                    {"Enter", Qt::Key_Enter, Qt::KeypadModifier},
                    {"Space", Qt::Key_Space, Qt::NoModifier}};

// One state on screen: the widget that shows it, the window whose buttons are pressed (an
// alert's own box when one came up over it) and those buttons as they were when it was made.
struct Shown {
    std::unique_ptr<QWidget> widget;
    QPointer<QWidget> window;
    QList<QPointer<QAbstractButton>> buttons;
    QList<QWidget *> windowsBefore;

    // Whether the state is still as it was made: the same window active, the same buttons.
    bool intact() const
    {
        return window && window->isVisible() && QApplication::activeWindow() == window
            && reachableButtons(window) == buttons;
    }

    void close()
    {
        widget.reset();
        // Windows that presses opened (a sheet, an alert) go with the state.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!windowsBefore.contains(window) && window->isVisible()) {
                window->close();
                window->deleteLater();
            }
        }
        settle();
    }
};

struct Walk : ripwell::gallery::WalkFaults {
    explicit Walk(QTextStream &stream) : WalkFaults{stream} { }

    int presses = 0;
    PopupCloser popups;

    // Makes the state and brings its window to the front; false when it can't be walked.
    bool show(const Screen &screen, Shown &shown)
    {
        shown.windowsBefore = QApplication::topLevelWidgets();
        shown.widget = showReady(screen);
        if (!shown.widget)
            return false;
        QWidget *modal = QApplication::activeModalWidget();
        shown.window = modal ? modal : shown.widget->window();
        shown.window->activateWindow();
        QApplication::setActiveWindow(shown.window);
        settle();
        if (QApplication::activeWindow() != shown.window) {
            fault(screen.name, QStringLiteral("the window can't be made active"));
            return false;
        }
        shown.buttons = reachableButtons(shown.window);
        return true;
    }

    void run(const Screen &screen)
    {
        Shown shown;
        if (!show(screen, shown))
            return;
        // Each button by its place among the buttons of the state; when the state made anew has
        // others beside them (Qt's file dialog enables its history buttons as it likes), by
        // what it reads. A press may change what a button reads, and the player keeps its
        // modes in its settings for the next state.
        QStringList names;
        for (QAbstractButton *button : std::as_const(shown.buttons))
            names << describe(button);
        for (qsizetype index = 0; index < names.size(); ++index) {
            const qsizetype occurrence = names.first(index).count(names.at(index));
            for (const Key &key : keys) {
                if (!shown.intact()) {
                    shown.close();
                    if (!show(screen, shown))
                        return;
                }
                QAbstractButton *button = nullptr;
                if (shown.buttons.size() == names.size()) {
                    button = shown.buttons.at(index);
                } else {
                    qsizetype seen = 0;
                    for (QAbstractButton *candidate : std::as_const(shown.buttons)) {
                        if (describe(candidate) == names.at(index) && seen++ == occurrence)
                            button = candidate;
                    }
                }
                if (!button) {
                    fault(screen.name, QStringLiteral("made anew, the state has no %1").arg(names.at(index)));
                    continue;
                }
                press(screen.name, shown, button, key);
            }
        }
        shown.close();
    }

    void press(const QString &state, const Shown &shown, QAbstractButton *button, const Key &key)
    {
        const QString who = describe(button);
        button->setFocus(Qt::TabFocusReason);
        settle();
        if (QApplication::focusWidget() != button) {
            fault(state, QStringLiteral("%1 doesn't take the focus").arg(who));
            return;
        }
        // Every button of every window: a key must press this one alone. A press may close the
        // window and take its buttons with it, so each is known by what it was before.
        struct Watched {
            const QAbstractButton *button;
            QString name;
            std::unique_ptr<QSignalSpy> clicks;
        };
        std::vector<Watched> watched;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            for (QAbstractButton *each : window->findChildren<QAbstractButton *>())
                watched.push_back(
                    {each, describe(each), std::make_unique<QSignalSpy>(each, &QAbstractButton::clicked)});
        }
        const bool toggle = isToggle(button);
        // The window's default button, which Return on a check box goes on to.
        const QPushButton *fallback = nullptr;
        for (QPushButton *candidate : shown.window->findChildren<QPushButton *>()) {
            if (candidate->isDefault() && candidate->isVisible())
                fallback = candidate;
        }

        const QMenu *menu = menuOf(button);

        popups.shown.clear();
        popups.armed = true;
        // What the press started (a disc check on a worker) shows its outcome before the next
        // button is tried.
        if (!settleAfter([&] { QTest::keyClick(button, key.key, key.modifiers); }))
            fault(state, QStringLiteral("%1: what its press started never ended").arg(who));
        popups.armed = false;
        ++presses;

        // A button with a menu opens it, once, as a click opens it, and clicks nothing.
        if (menu) {
            if (popups.shown.count(menu) != 1)
                fault(state,
                      QStringLiteral("%1 on %2 opened its menu %3 times, once wanted")
                          .arg(key.name, who)
                          .arg(popups.shown.count(menu)));
            QStringList clicked;
            for (const Watched &each : watched) {
                if (!each.clicks->isEmpty())
                    clicked << each.name;
            }
            if (!clicked.isEmpty())
                fault(state,
                      QStringLiteral("%1 on %2 pressed %3").arg(key.name, who, clicked.join(QStringLiteral(", "))));
            return;
        }

        const bool byClick = !toggle || key.key == Qt::Key_Space;
        QStringList others;
        int own = 0;
        for (const Watched &each : watched) {
            if (each.clicks->isEmpty())
                continue;
            if (each.button == button) {
                own = int(each.clicks->count());
                continue;
            }
            if (!byClick && each.button == fallback && each.clicks->count() == 1)
                continue;
            others << each.name;
        }
        if (own != (byClick ? 1 : 0))
            fault(state,
                  QStringLiteral("%1 on %2: %3 clicks, %4 wanted").arg(key.name, who).arg(own).arg(byClick ? 1 : 0));
        if (!others.isEmpty())
            fault(state,
                  QStringLiteral("%1 on %2 pressed %3 too").arg(key.name, who, others.join(QStringLiteral(", "))));
    }
};

} // namespace

int main(int argc, char *argv[])
{
    ripwell::gallery::drawOffscreenUnlessAsked();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ripwell-gallery"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption onlyOption = ripwell::gallery::onlyOption();
    parser.addOption(onlyOption);
    parser.process(app);

    // The keys as the program answers them (fixLook installs the program's hooks).
    ripwell::gallery::fixLook(false);
    // "Show in Folder", "Add to Music Player" and the links are recorded, not handed to the desktop.
    ripwell::testsupport::RecordingWorkspace workspace;

    QTextStream err(stderr);
    Walk walk(err);
    app.installEventFilter(&walk.popups);
    std::vector<Screen> states = ripwell::gallery::screens();
    for (Screen &alert : alertStates())
        states.push_back(std::move(alert));
    const int walked =
        ripwell::gallery::walkStates(states, parser.value(onlyOption), [&](const Screen &screen) { walk.run(screen); });
    err << walked << " states walked, " << walk.presses << " presses, " << walk.faults << " faults\n";
    // A walk that pressed nothing proves nothing.
    if (walked == 0 || walk.presses == 0)
        return 2;
    return walk.faults == 0 ? 0 : 1;
}
