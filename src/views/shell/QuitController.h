#pragma once

#include "platform/Alerts.h"
#include "views/shell/ShellRules.h"

#include <QObject>

#include <functional>

class QMessageBox;

namespace ripwell {

// The one way to quit: the Quit command, the tray's Quit, closing the last window while idle and
// the end of the desktop session all come here. While a rip or a library move runs it asks first;
// the answer comes later, so nothing here blocks except the session end, which must answer at once.
class QuitController : public QObject {
    Q_OBJECT

public:
    // Shows the question and calls back with true when the user chose to quit.
    using Ask = std::function<void(const QuitAlertText &text, std::function<void(bool quit)> answer)>;

    QuitController(std::function<QuitState()> state, Ask ask, std::function<void()> quit, QObject *parent = nullptr);

    // Quits at once when nothing runs, else asks. A request while the question shows is ignored.
    void requestQuit();

    // Whether the desktop session should be kept from ending: only when work runs, the session
    // lets us ask (`allowsInteraction` is asked only then), and the user chose to keep it going.
    // Waits for the answer.
    bool shouldCancelSessionEnd(const std::function<bool()> &allowsInteraction);

    bool isAsking() const { return m_asking; }

    // Asks through `alerts`: the buttons in the order keep, quit; the second one quits.
    static Ask askThrough(Alerts &alerts);

private:
    std::function<QuitState()> m_state;
    Ask m_ask;
    std::function<void()> m_quit;
    bool m_asking = false;
};

// Alerts that hold the whole application until answered, not only one window: a quit question
// concerns every window, and may come while none shows.
class ApplicationModalAlerts : public Alerts {
public:
    void show(const Alert &alert, Answer answer = {}) override;

    // The message box of `alert`, not yet shown; each button carries its index in the
    // property "alertButton".
    static QMessageBox *makeBox(const Alert &alert);
};

} // namespace ripwell
